// The arm64 program with the gpiochip EAPI library on a real kernel: each
// case boots the board, runs servers and one-shot runs on it, sends
// commands over QEMU's user network and reads the pins through QEMU's trace
// of the PL061 GPIO controller (see board.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/board/board.h"
#include "tests/support/case_name.h"

namespace {

constexpr Milliseconds CommandLimit{30000};
// The kernel is up in seconds under TCG; a busy machine may make that many.
constexpr Milliseconds BootLimit{180000};
// How long a pin change may follow the step that causes it: the reset
// deadline's comes a second later.
constexpr Milliseconds ChangeLimit{10000};
// The retry of a line held by another process lasts a second.
constexpr Milliseconds HeldRetry{900};

BoardFiles files;
bool prepared = false;
std::string problem = "the board files were not made";
std::string root;

// Makes the board's files once. What fails here fails every case: a failure
// of the environment itself would make GoogleTest list them as skipped.
class BoardEnvironment : public ::testing::Environment {
public:
	void SetUp(void) override
	{
		std::string base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
		std::string pattern = base + "/tamborixel-board.XXXXXX";
		if (mkdtemp(pattern.data()) == nullptr) {
			problem = "cannot make a directory in " + base;
			return;
		}
		root = pattern;
		prepared = PrepareBoard(root, files, problem);
		if (!prepared)
			return;
		std::printf("board: kernel %s, %s\n", files.kernelRelease.c_str(),
		            files.library ? "gpiochip library" : "NO EAPI library");
	}

	void TearDown(void) override
	{
		if (root.empty())
			return;
		if (::testing::UnitTest::GetInstance()->Passed())
			std::filesystem::remove_all(root);
		else
			std::printf("board files kept in %s\n", root.c_str());
	}
};

[[maybe_unused]] const auto *environment = ::testing::AddGlobalTestEnvironment(new BoardEnvironment);

// One step of a case: a command on the board's shell, or a datagram from the
// host and the reply it gets; and the pin changes the probe sees meanwhile.
struct Action {
	bool onBoard;
	std::string text;
	std::string reply;
	std::vector<PinChange> changes;
};

Action Shell(std::string command, std::vector<PinChange> changes = {})
{
	return {true, std::move(command), {}, std::move(changes)};
}

Action Datagram(std::string line, std::string reply, std::vector<PinChange> changes = {})
{
	return {false, std::move(line), std::move(reply), std::move(changes)};
}

// The shell command that writes a configuration file on the board.
Action Config(const std::string &path, const std::vector<std::string> &lines)
{
	std::string text;
	for (const std::string &line : lines)
		text += line + "\\n";
	return Shell("printf '" + text + "' >" + path);
}

class BoardTest : public ::testing::Test {
protected:
	void SetUp(void) override
	{
		ASSERT_TRUE(prepared) << problem;
		const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string(test->test_suite_name()) + "." + test->name();
		for (char &c : name)
			if (c == '/')
				c = '_';
		folder = root + "/" + name;
		std::filesystem::create_directories(folder);

		// QEMU of an earlier case may still be letting go of the port.
		const Clock::time_point end = Clock::now() + Milliseconds(5000);
		while (!CommandPortFree() && Clock::now() < end)
			std::this_thread::sleep_for(Milliseconds(20));
		ASSERT_TRUE(CommandPortFree()) << "UDP port 3110 is in use by another program";
		ASSERT_TRUE(replies.Bind("127.0.0.1", ReplyPort, SO_REUSEADDR)) << "cannot bind 127.0.0.1:3111";
		ASSERT_TRUE(client.Bind("127.0.0.1", 0));
		std::string failure;
		ASSERT_TRUE(board.Boot(BoardMachine(files), folder, BootLimit, failure)) << failure;
	}

	void TearDown(void) override
	{
		if (prepared && HasFailure()) {
			const std::optional<GuestResult> errors = board.Run("tail -n 5 /tmp/*.err", CommandLimit);
			if (errors)
				std::printf("standard error of the programs on the board:\n%s\n", errors->output.c_str());
			std::printf("serial console:\n%s\n", board.SerialLog().c_str());
		}
		board.PowerOff();
	}

	void RequireLibrary(void)
	{
		const char *library = std::getenv("TAMBORIXEL_BOARD_LIBRARY");
		ASSERT_TRUE(files.library) << "no gpiochip library at " << (library != nullptr ? library : "(unset)")
		                           << ": build the linux-arm64 preset";
	}

	// Runs a command on the board and expects exit status 0; its output.
	std::string OnBoard(const std::string &command)
	{
		const std::optional<GuestResult> result = board.Run(command, CommandLimit);
		EXPECT_TRUE(result.has_value()) << "no end of " << command << " on the board";
		if (!result)
			return {};
		EXPECT_EQ(result->status, 0) << command << " printed:\n" << result->output;
		return result->output;
	}

	// Sends the line with CR LF; the first reply, or nothing.
	std::optional<std::string> Command(const std::string &line)
	{
		EXPECT_TRUE(client.Send(line + "\r\n"));
		return replies.Receive(ReplyLimit);
	}

	void Perform(const std::vector<Action> &actions)
	{
		for (const Action &action : actions) {
			SCOPED_TRACE(action.onBoard ? "on the board: " + action.text : "datagram: " + action.text);
			board.Mark();
			if (action.onBoard) {
				OnBoard(action.text);
			} else {
				const std::optional<std::string> reply = Command(action.text);
				ASSERT_TRUE(reply.has_value()) << "no reply";
				EXPECT_EQ(*reply, action.reply + "\n");
			}
			// A reply comes after the switch it reports, and a command on
			// the board ends after the program it ran, so only what comes
			// later by design (the reset deadline) needs a wait.
			board.WaitChanges(action.changes.size(), ChangeLimit);
			EXPECT_EQ(board.Changes(), action.changes);
		}
	}

	Board board;
	Udp replies; // 127.0.0.1:3111
	Udp client;  // ephemeral port on 127.0.0.1

private:
	std::string folder;
};

// --- The probe ----------------------------------------------------------------

// Every case that expects no change relies on the probe seeing changes: the
// board drives a pin through the kernel's sysfs interface, without the
// program, and the probe sees exactly that.
TEST_F(BoardTest, ProbeSeesWhatTheBoardDrives)
{
	const std::string base = OnBoard("cat /sys/class/gpio/gpiochip*/base");
	const int green = std::atoi(base.c_str()) + GreenLine;
	const std::string pin = "/sys/class/gpio/gpio" + std::to_string(green);
	Perform({
		Shell("echo " + std::to_string(green) + " >/sys/class/gpio/export"),
		Shell("echo high >" + pin + "/direction", {{GreenLine, 1}}),
		Shell("echo 0 >" + pin + "/value", {{GreenLine, 0}}),
		Shell("echo 1 >" + pin + "/value", {{GreenLine, 1}}),
		// A pin that is no output reads as 0 in QEMU's model.
		Shell("echo in >" + pin + "/direction", {{GreenLine, 0}}),
	});
}

// --- The program on the board ----------------------------------------------------

struct Scenario {
	const char *name;
	std::vector<Action> actions;
};

void PrintTo(const Scenario &scenario, std::ostream *out)
{
	*out << scenario.name;
}

const Scenario Scenarios[] = {
	{"EachSwitchChangesOnlyItsPin",
	 {
		 Shell("server main"),
		 // The first switch takes the line at the level it has.
		 Datagram("RED OFF", "RED OFF OK"),
		 Datagram("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Datagram("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Datagram("RED ON", "RED ON OK"),
		 Datagram("RED OFF", "RED OFF OK", {{RedLine, 0}}),
		 Datagram("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
		 Datagram("GREEN OFF", "GREEN OFF OK"),
	 }},
	{"ExpiredDeadlineSwitchesGreenThenRedOff",
	 {
		 Shell("server main"),
		 Datagram("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Datagram("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Datagram("CLEAR 1", "CLEAR 1 OK", {{GreenLine, 0}, {RedLine, 0}}),
	 }},
	{"OneShotRunsLeaveTheLevel",
	 {
		 Shell("tamborixel RED ON", {{RedLine, 1}}),
		 Shell("tamborixel GREEN ON", {{GreenLine, 1}}),
		 Shell("tamborixel RED OFF", {{RedLine, 0}}),
		 Shell("tamborixel GREEN ON"),
	 }},
	// A new server and a one-shot run take lines that are lit already: a
	// library that takes a line as an output at some fixed level makes the
	// lamp flicker.
	{"NewProgramsChangeNoPinUnasked",
	 {
		 Shell("server first"),
		 Datagram("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Shell("server second"),
		 Datagram("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Datagram("RED ON", "RED ON OK"),
		 Shell("server third"),
		 Datagram("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
		 // The one-shot run stops the server, then takes RED, lit, and
		 // GREEN, which shows that it ran.
		 Shell("tamborixel RED ON GREEN ON && server_ended", {{GreenLine, 1}}),
		 Shell("tamborixel RED ON GREEN OFF", {{GreenLine, 0}}),
	 }},
	// A one-shot run started while the server sleeps waits until the server
	// has worked off its line and ended: then it takes the lines, and its
	// command is the last word.
	{"OneShotDuringSleepComesLast",
	 {
		 Shell("server main"),
		 // The reply to RED ON says that the SLEEP has begun.
		 Datagram("RED ON SLEEP 5 GREEN ON", "RED ON OK", {{RedLine, 1}}),
		 Shell("tamborixel RED OFF GREEN OFF 2>/tmp/oneshot.err && server_ended",
		       {{GreenLine, 1}, {RedLine, 0}, {GreenLine, 0}}),
		 Shell("grep -q 'waiting for the running instance' /tmp/oneshot.err && ! grep held /tmp/oneshot.err"),
	 }},
	{"ActiveLowDrivesTheOnPinLow",
	 {
		 Config("/tmp/low.conf", {"0 gpiochip0 0 active-low", "1 gpiochip0 1"}),
		 Shell("server low EAPI_GPIO_CONFIG=/tmp/low.conf"),
		 Datagram("RED OFF", "RED OFF OK", {{RedLine, 1}}),
		 Datagram("RED ON", "RED ON OK", {{RedLine, 0}}),
		 Datagram("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Datagram("RED OFF", "RED OFF OK", {{RedLine, 1}}),
	 }},
	{"ChipByPathAndByLabel",
	 {
		 Config("/tmp/names.conf", {"# by path and by label", "0 /dev/gpiochip0 0", "1 9030000.pl061 1"}),
		 Shell("server names EAPI_GPIO_CONFIG=/tmp/names.conf"),
		 Datagram("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Datagram("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Datagram("RED OFF", "RED OFF OK", {{RedLine, 0}}),
	 }},
};

class BoardScenario : public BoardTest, public ::testing::WithParamInterface<Scenario> {
};

TEST_P(BoardScenario, Runs)
{
	RequireLibrary();
	Perform(GetParam().actions);
}

INSTANTIATE_TEST_SUITE_P(Board, BoardScenario, ::testing::ValuesIn(Scenarios),
                         CaseName<Scenario>);

// A one-shot run holds RED through its SLEEP. The server retries the line for
// a second, answers Error and changes nothing; GREEN works meanwhile, and
// RED once the line is free again.
TEST_F(BoardTest, LineHeldByAnotherProcess)
{
	RequireLibrary();
	board.Mark();
	OnBoard("tamborixel RED ON SLEEP 10 2>/tmp/holder.err & holder=$!");
	ASSERT_TRUE(board.WaitChanges(1, ChangeLimit)) << "the one-shot run did not light RED";
	EXPECT_EQ(board.Changes(), (std::vector<PinChange>{{RedLine, 1}}));
	Perform({Shell("server main")});

	board.Mark();
	const Clock::time_point sent = Clock::now();
	const std::optional<std::string> reply = Command("RED ON");
	const Milliseconds took = Since(sent);
	ASSERT_TRUE(reply.has_value()) << "no reply to RED ON";
	EXPECT_EQ(*reply, "Error\n");
	EXPECT_GE(took, HeldRetry) << "RED ON gave up without retrying";
	EXPECT_EQ(board.Changes(), std::vector<PinChange>{});

	Perform({
		Datagram("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		Shell("wait $holder"),
		Datagram("RED OFF", "RED OFF OK", {{RedLine, 0}}),
	});
}

// An unknown chip in the configuration: one message naming the file, the
// line and the word; nothing is mapped, so both lamps answer Error and no
// pin changes; the status is answered.
TEST_F(BoardTest, UnknownChip)
{
	RequireLibrary();
	Perform({
		Config("/tmp/unknown.conf", {"1 gpiochip0 1", "0 gpiochip9 0"}),
		Shell("server unknown EAPI_GPIO_CONFIG=/tmp/unknown.conf"),
		Datagram("RED ON", "Error"),
		Datagram("GREEN ON", "Error"),
		Datagram("", "Status OK"),
	});
	// The program says on its own lines (tamborixel: ...) that the library
	// failed; the library's message is the one other line.
	std::vector<std::string> library;
	std::istringstream errors(OnBoard("cat /tmp/unknown.err"));
	for (std::string line; std::getline(errors, line);)
		if (line.rfind("tamborixel: ", 0) != 0)
			library.push_back(line);
	ASSERT_EQ(library.size(), 1u) << errors.str();
	EXPECT_EQ(library[0].rfind("/tmp/unknown.conf:2: ", 0), 0u) << library[0];
	EXPECT_NE(library[0].find("gpiochip9"), std::string::npos) << library[0];
}

} // namespace
