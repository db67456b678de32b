// The arm64 program with the gpiochip EAPI library on a real kernel: each
// case boots the board, runs servers and one-shot runs on it, sends
// commands over QEMU's user network and reads the pins through QEMU's trace
// of the PL061 GPIO controller (see tests/support/machine.h). The Raspberry Pi cases at the
// end boot QEMU's raspi3b instead, whose BCM2835 GPIO controller names its
// lines, and read its pins through the kernel's debugfs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/board/board.h"
#include "tests/support/case_name.h"

namespace {

constexpr Milliseconds CommandLimit{30000};
// The kernel is up in seconds under TCG; a busy machine may make that many.
constexpr Milliseconds BootLimit{180000};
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
		root = TemporaryFolder("tamborixel-board", problem);
		if (root.empty())
			return;
		prepared = PrepareBoard(root, files, problem);
		if (!prepared)
			return;
		std::printf("board: Debian %s's kernel %s, %s\n", files.release.c_str(), files.kernelRelease.c_str(),
		            files.library ? "gpiochip library" : "NO EAPI library");
	}

	void TearDown(void) override
	{
		RemoveUnlessFailed(root, !::testing::UnitTest::GetInstance()->Passed(), "board files");
	}
};

[[maybe_unused]] const auto *environment = ::testing::AddGlobalTestEnvironment(new BoardEnvironment);

// A shell line on the board, and the pin changes the probe sees meanwhile.
MachineStep Shell(std::string command, std::vector<PinChange> changes = {})
{
	return Guest(std::move(command), std::nullopt, std::move(changes));
}

// The board's shell command that writes the lines to a file.
std::string WriteFile(const std::string &path, const std::vector<std::string> &lines)
{
	std::string text;
	for (const std::string &line : lines)
		text += line + "\\n";
	return "printf '" + text + "' >" + path;
}

MachineStep Config(const std::string &path, const std::vector<std::string> &lines)
{
	return Shell(WriteFile(path, lines));
}

// A folder of the current case's own, for its console socket and logs.
std::string CaseFolder(void)
{
	const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
	std::string name = std::string(test->test_suite_name()) + "." + test->name();
	for (char &c : name)
		if (c == '/')
			c = '_';
	const std::string folder = root + "/" + name;
	std::filesystem::create_directories(folder);
	return folder;
}

class BoardTest : public MachineTest {
protected:
	BoardTest() : MachineTest(CommandLimit, ReplyLimit) {}

	void SetUp(void) override
	{
		ASSERT_TRUE(prepared) << problem;
		// QEMU of an earlier case may still be letting go of the port.
		ASSERT_TRUE(WaitUntil(CommandPortFree, Milliseconds(5000), Milliseconds(20)))
			<< "UDP port 3110 is in use by another program";
		MachineTest::SetUp();
		if (HasFatalFailure())
			return;
		std::string failure;
		ASSERT_TRUE(board.Boot(Hardware(), CaseFolder(), BootLimit, failure)) << failure;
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

	// The machine that the case boots.
	virtual Machine Hardware(void) { return BoardMachine(files); }
	Board &Booted(void) override { return board; }

	void RequireLibrary(void)
	{
		ASSERT_TRUE(files.library) << "no gpiochip library at " << Env("TAMBORIXEL_BOARD_LIBRARY", "(unset)")
		                           << ": build the linux-arm64 preset";
	}

	Board board;
};

// --- The probe ----------------------------------------------------------------

// Every case that expects no change relies on the probe seeing changes: the
// board drives a pin through the kernel's sysfs interface, without the
// program, and the probe sees exactly that.
TEST_F(BoardTest, ProbeSeesWhatTheBoardDrives)
{
	const std::string base = InGuest("cat /sys/class/gpio/gpiochip*/base");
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

// The PL061's driver lets go of the chip and takes it again, as when a
// driver is unbound, or a module unloaded and loaded.
const std::string Unbind = "echo 9030000.pl061 >/sys/bus/amba/drivers/pl061_gpio/unbind";
const std::string Bind = "echo 9030000.pl061 >/sys/bus/amba/drivers/pl061_gpio/bind";

const Scenario<MachineStep> Scenarios[] = {
	{"EachSwitchChangesOnlyItsPin",
	 {
		 Shell("server main"),
		 // The first switch takes the line at the level it has.
		 Host("RED OFF", "RED OFF OK"),
		 Host("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Host("RED ON", "RED ON OK"),
		 Host("RED OFF", "RED OFF OK", {{RedLine, 0}}),
		 Host("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
		 Host("GREEN OFF", "GREEN OFF OK"),
	 }},
	{"ExpiredDeadlineSwitchesGreenThenRedOff",
	 {
		 Shell("server main"),
		 Host("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Host("CLEAR 1", "CLEAR 1 OK", {{GreenLine, 0}, {RedLine, 0}}),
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
		 Host("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Shell("server second"),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Host("RED ON", "RED ON OK"),
		 Shell("server third"),
		 Host("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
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
		 Host("RED ON SLEEP 5 GREEN ON", "RED ON OK", {{RedLine, 1}}),
		 Shell("tamborixel RED OFF GREEN OFF 2>/tmp/oneshot.err && server_ended",
		       {{GreenLine, 1}, {RedLine, 0}, {GreenLine, 0}}),
		 Shell("grep -q 'waiting for the running instance' /tmp/oneshot.err && ! grep held /tmp/oneshot.err"),
	 }},
	{"ActiveLowDrivesTheOnPinLow",
	 {
		 Config("/tmp/low.conf", {"0 gpiochip0 0 active-low", "1 gpiochip0 1"}),
		 Shell("server low EAPI_GPIO_CONFIG=/tmp/low.conf"),
		 Host("RED OFF", "RED OFF OK", {{RedLine, 1}}),
		 Host("RED ON", "RED ON OK", {{RedLine, 0}}),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Host("RED OFF", "RED OFF OK", {{RedLine, 1}}),
	 }},
	{"ChipByPathAndByLabel",
	 {
		 Config("/tmp/names.conf", {"# by path and by label", "0 /dev/gpiochip0 0", "1 9030000.pl061 1"}),
		 Shell("server names EAPI_GPIO_CONFIG=/tmp/names.conf"),
		 Host("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Host("RED OFF", "RED OFF OK", {{RedLine, 0}}),
	 }},

	// A chip that is not there when the server starts (its driver probes
	// late) is looked for again and used once it is there; its absence is
	// said once.
	{"ChipThatAppearsLateIsUsed",
	 {
		 Shell(Unbind),
		 Config("/tmp/late.conf", {"0 9030000.pl061 0", "1 9030000.pl061 1"}),
		 Shell("server late EAPI_GPIO_CONFIG=/tmp/late.conf"),
		 Host("RED ON", "Error"),
		 Host("GREEN ON", "Error"),
		 Shell(Bind),
		 Host("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Shell("cat /tmp/late.err; [ $(grep -c 'no GPIO chip' /tmp/late.err) = 1 ] && "
		       "grep -q 'found GPIO chip \"9030000.pl061\" as gpiochip0' /tmp/late.err"),
	 }},
	// The driver is unbound and bound again while the server holds the
	// lines: the chip comes back as another gpiochipN, found by its label,
	// and the first command takes both lines again at their levels.
	{"ChipThatComesBackIsTakenAgain",
	 {
		 Config("/tmp/label.conf", {"0 9030000.pl061 0", "1 9030000.pl061 1"}),
		 Shell("server label EAPI_GPIO_CONFIG=/tmp/label.conf"),
		 Host("RED ON", "RED ON OK", {{RedLine, 1}}),
		 Host("GREEN OFF", "GREEN OFF OK"),
		 Shell(Unbind + " && " + Bind + " && [ -e /dev/gpiochip1 ]"),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Shell("expect_held 'out hi,out hi'"),
		 // Gone while a command comes: Error, and back with the next one.
		 Shell(Unbind),
		 Host("RED OFF", "Error"),
		 Shell("expect_held ''"),
		 Shell(Bind),
		 Host("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
		 Shell("expect_held 'out hi,out lo'"),
		 Host("RED OFF", "RED OFF OK", {{RedLine, 0}}),
	 }},
	// A read of the kernel's view of the lines makes it forget that a
	// floating open-source line is an output; the level is still set.
	{"OpenSourceLineAfterDebugfsRead",
	 {
		 Config("/tmp/source.conf", {"0 gpiochip0 0", "1 gpiochip0 1 open-source"}),
		 Shell("server source EAPI_GPIO_CONFIG=/tmp/source.conf"),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Host("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
		 Shell("cat /sys/kernel/debug/gpio"),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		 Host("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
		 Shell("cat /sys/kernel/debug/gpio"),
		 Host("GREEN OFF", "GREEN OFF OK"),
		 Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
	 }},
};

class BoardScenario : public BoardTest, public ::testing::WithParamInterface<Scenario<MachineStep>> {
};

TEST_P(BoardScenario, Runs)
{
	RequireLibrary();
	Perform(GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Board, BoardScenario, ::testing::ValuesIn(Scenarios),
                         CaseName<Scenario<MachineStep>>);

// The kernel's sysfs interface holds RED, lit, as another program could (a
// tamborixel instance is waited for instead). The server retries the line
// for a second, answers Error, names the holder and changes nothing; GREEN
// works meanwhile, and RED once the line is free again.
TEST_F(BoardTest, LineHeldByAnotherProgram)
{
	RequireLibrary();
	const std::string base = InGuest("cat /sys/class/gpio/gpiochip*/base");
	const std::string red = std::to_string(std::atoi(base.c_str()) + RedLine);
	Perform({
		Shell("echo " + red + " >/sys/class/gpio/export"),
		Shell("echo high >/sys/class/gpio/gpio" + red + "/direction", {{RedLine, 1}}),
		Shell("server main"),
	});

	board.Mark();
	const Clock::time_point sent = Clock::now();
	const std::optional<std::string> reply = Command("RED ON");
	const Milliseconds took = Since(sent);
	ASSERT_TRUE(reply.has_value()) << "no reply to RED ON";
	EXPECT_EQ(*reply, "Error\n");
	EXPECT_GE(took, HeldRetry) << "RED ON gave up without retrying";
	EXPECT_EQ(board.Changes(), std::vector<PinChange>{});

	Perform({
		Shell("grep -q 'held by \"sysfs\"' /tmp/main.err"),
		Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		Shell("echo " + red + " >/sys/class/gpio/unexport"),
		Host("RED OFF", "RED OFF OK", {{RedLine, 0}}),
	});
}

// The lines that the library wrote on the program's standard error: the
// program says its own with "tamborixel: " in front.
std::vector<std::string> LibraryLines(const std::string &errors)
{
	std::vector<std::string> library;
	std::istringstream lines(errors);
	for (std::string line; std::getline(lines, line);)
		if (line.rfind("tamborixel: ", 0) != 0)
			library.push_back(line);
	return library;
}

// An unknown chip in the configuration: one message naming the file, the
// line and the word; the id on it answers Error and no pin changes, while
// the one on a chip that is there works, and the status is answered.
TEST_F(BoardTest, UnknownChip)
{
	RequireLibrary();
	Perform({
		Config("/tmp/unknown.conf", {"1 gpiochip0 1", "0 gpiochip9 0"}),
		Shell("server unknown EAPI_GPIO_CONFIG=/tmp/unknown.conf"),
		Host("RED ON", "Error"),
		Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		Host("RED ON", "Error"),
		Host("", "Status OK"),
	});
	const std::string errors = InGuest("cat /tmp/unknown.err");
	const std::vector<std::string> library = LibraryLines(errors);
	ASSERT_EQ(library.size(), 1u) << errors;
	EXPECT_EQ(library[0].rfind("/tmp/unknown.conf:2: ", 0), 0u) << library[0];
	EXPECT_NE(library[0].find("gpiochip9"), std::string::npos) << library[0];
}

// A mistake in the text (here a no-break space an editor pasted): one
// message naming the file, the line and the byte, and nothing is mapped.
TEST_F(BoardTest, MistakeInTheText)
{
	RequireLibrary();
	Perform({
		Shell("printf '0 gpiochip0 0\\n1 gpiochip0\\302\\2401\\n' >/tmp/mistake.conf"),
		Shell("server mistake EAPI_GPIO_CONFIG=/tmp/mistake.conf"),
		Host("RED ON", "Error"),
		Host("GREEN ON", "Error"),
		Host("", "Status OK"),
	});
	const std::string errors = InGuest("cat /tmp/mistake.err");
	const std::vector<std::string> library = LibraryLines(errors);
	ASSERT_EQ(library.size(), 1u) << errors;
	EXPECT_EQ(library[0], "/tmp/mistake.conf:2: byte 0xC2 in column 12 is not printable ASCII (a no-break space?)");
}

// --- The Raspberry Pi -----------------------------------------------------------

// The lines as a Raspberry Pi user names them: the chip by its label, the
// lines by their names.
const std::vector<std::string> PiLines = {"0 pinctrl-bcm2835 GPIO17", "1 pinctrl-bcm2835 GPIO27"};

// One step on the Raspberry Pi: a command on its shell, what it must print
// (when given), and the function and level of the pins 7, 17 and 27 after
// it (when given), as the board's pins function prints them. A step that
// reads what the library said expects what the booted kernel makes it say.
struct PiStep {
	std::string command;
	std::optional<std::string> output;
	std::string pins;
	bool library = false;
};

PiStep Pi(std::string command, std::string pins = {})
{
	return {std::move(command), std::nullopt, std::move(pins)};
}

// The local server's reply to a command line, through the board's own
// tamborixel-send: the machine has no network to the host.
PiStep PiSend(const std::string &line, const std::string &reply, std::string pins = {})
{
	return {"send " + line, reply + "\n", std::move(pins)};
}

// What the library wrote on the standard error of the program started as
// name (the server's own lines left out).
PiStep PiLibrarySaid(const std::string &name)
{
	return {"library_said " + name, std::nullopt, {}, true};
}

// What the library says at its start on a kernel that returns released
// lines to inputs: Debian 12's kernel has no parameter to keep them, Debian
// 13's has it, off by default; and nothing where the parameter is on.
std::string SaidOfRelease(bool keeping)
{
	if (keeping)
		return "";
	const std::string why = files.release == "12"
		? "kernel " + files.kernelRelease + " has no pinctrl_bcm2835.persist_gpio_outputs"
		: "pinctrl_bcm2835.persist_gpio_outputs=N";
	return "/etc/tamborixel/gpio.conf:1: GPIO chip \"pinctrl-bcm2835\" returns released lines to inputs: its lamps "
	       "go dark when the program ends (" + why + "); to keep them lit, put "
	       "pinctrl_bcm2835.persist_gpio_outputs=1 on the kernel command line (kernel 6.11 or later; Raspberry Pi "
	       "OS keeps lines by default)\n";
}

// The shell command that writes the installed configuration file.
PiStep PiConfig(const std::vector<std::string> &lines)
{
	return Pi(WriteFile("/etc/tamborixel/gpio.conf", lines));
}

// The pins' state: 7 is SPI_CE1_N, 17 RED, 27 GREEN.
std::string Pins(const char *seven, const char *seventeen, const char *twentySeven)
{
	return std::string("7:") + seven + " 17:" + seventeen + " 27:" + twentySeven;
}

// Debian's upstream BCM2835 driver returns a released line to an input; the
// model's level register keeps the last level written, so a released line
// reads "gpio_in hi" when it was lit.
const Scenario<PiStep> PiScenarios[] = {
	{"ByNameAndActiveLow",
	 {
		 Pi("", Pins("gpio_in lo", "gpio_in lo", "gpio_in lo")),
		 PiConfig(PiLines),
		 Pi("server names"),
		 PiSend("RED ON", "RED ON OK", Pins("gpio_in lo", "gpio_out hi", "gpio_in lo")),
		 PiSend("GREEN ON", "GREEN ON OK", Pins("gpio_in lo", "gpio_out hi", "gpio_out hi")),
		 PiSend("RED OFF", "RED OFF OK", Pins("gpio_in lo", "gpio_out lo", "gpio_out hi")),
		 // On this device tree GPIOnn is line nn: only a name that is not
		 // its number tells a lookup by name from reading the digits.
		 PiConfig({"0 pinctrl-bcm2835 SPI_CE1_N", "1 pinctrl-bcm2835 GPIO27 active-low"}),
		 Pi("server other", Pins("gpio_in lo", "gpio_in lo", "gpio_in hi")),
		 PiSend("RED ON", "RED ON OK", Pins("gpio_out hi", "gpio_in lo", "gpio_in hi")),
		 PiSend("GREEN ON", "GREEN ON OK", Pins("gpio_out hi", "gpio_in lo", "gpio_out lo")),
		 PiSend("GREEN OFF", "GREEN OFF OK", Pins("gpio_out hi", "gpio_in lo", "gpio_out hi")),
		 // A name the chip does not have: the server runs, that lamp
		 // answers Error and changes no pin, and the word is named.
		 PiConfig({"0 pinctrl-bcm2835 GPIO99", "1 pinctrl-bcm2835 GPIO27"}),
		 Pi("server unknown", Pins("gpio_in hi", "gpio_in lo", "gpio_in hi")),
		 PiSend("RED ON", "Error", Pins("gpio_in hi", "gpio_in lo", "gpio_in hi")),
		 PiSend("", "Status OK"),
		 Pi("grep -q 'no line \"GPIO99\" on GPIO chip \"pinctrl-bcm2835\"' /tmp/unknown.err"),
	 }},
	// A replacement and a one-shot run find the lit lamp released to an
	// input: dark until they switch it themselves.
	{"TakeOverAfterARelease",
	 {
		 PiConfig(PiLines),
		 Pi("server first"),
		 PiSend("RED ON", "RED ON OK", Pins("gpio_in lo", "gpio_out hi", "gpio_in lo")),
		 Pi("server second", Pins("gpio_in lo", "gpio_in hi", "gpio_in lo")),
		 PiSend("GREEN ON", "GREEN ON OK", Pins("gpio_in lo", "gpio_in hi", "gpio_out hi")),
		 PiSend("RED ON", "RED ON OK", Pins("gpio_in lo", "gpio_out hi", "gpio_out hi")),
		 Pi("tamborixel RED OFF && server_ended", Pins("gpio_in lo", "gpio_in lo", "gpio_in hi")),
		 Pi("tamborixel GREEN OFF", Pins("gpio_in lo", "gpio_in lo", "gpio_in lo")),
		 // After EXIT and after SIGKILL alike the lines are inputs.
		 Pi("server third"),
		 PiSend("RED ON", "RED ON OK", Pins("gpio_in lo", "gpio_out hi", "gpio_in lo")),
		 PiSend("EXIT", "Exiting..."),
		 Pi("server_ended", Pins("gpio_in lo", "gpio_in hi", "gpio_in lo")),
		 Pi("server fourth"),
		 PiSend("GREEN ON", "GREEN ON OK", Pins("gpio_in lo", "gpio_in hi", "gpio_out hi")),
		 Pi("kill -9 $server_pid && server_ended", Pins("gpio_in lo", "gpio_in hi", "gpio_in hi")),
		 // Every start says so, the one-shot run's too.
		 PiLibrarySaid("first"),
		 PiLibrarySaid("fourth"),
		 Pi("tamborixel GREEN ON 2>/tmp/oneshot.err", Pins("gpio_in lo", "gpio_in hi", "gpio_in hi")),
		 PiLibrarySaid("oneshot"),
	 }},
};

// With the kernel's parameter the BCM2835 driver keeps a released output as
// it is: a lit lamp stays lit however the program ends, and the library
// says nothing about it.
const Scenario<PiStep> PiKeepingScenarios[] = {
	{"LitLampStaysLit",
	 {
		 PiConfig(PiLines),
		 Pi("server first"),
		 PiSend("RED ON", "RED ON OK", Pins("gpio_in lo", "gpio_out hi", "gpio_in lo")),
		 PiLibrarySaid("first"),
		 PiSend("EXIT", "Exiting..."),
		 Pi("server_ended", Pins("gpio_in lo", "gpio_out hi", "gpio_in lo")),
		 Pi("server second"),
		 PiSend("GREEN ON", "GREEN ON OK", Pins("gpio_in lo", "gpio_out hi", "gpio_out hi")),
		 Pi("kill -9 $server_pid && server_ended", Pins("gpio_in lo", "gpio_out hi", "gpio_out hi")),
		 // A replacement: the third server ends when the fourth starts.
		 Pi("server third"),
		 PiSend("GREEN OFF", "GREEN OFF OK", Pins("gpio_in lo", "gpio_out hi", "gpio_out lo")),
		 Pi("server fourth", Pins("gpio_in lo", "gpio_out hi", "gpio_out lo")),
		 PiSend("EXIT", "Exiting..."),
		 Pi("server_ended", Pins("gpio_in lo", "gpio_out hi", "gpio_out lo")),
		 // A one-shot run with nothing else running: it switches GREEN on
		 // and ends, and both lamps stay as they are.
		 Pi("tamborixel GREEN ON 2>/tmp/oneshot.err", Pins("gpio_in lo", "gpio_out hi", "gpio_out hi")),
		 PiLibrarySaid("oneshot"),
	 }},
};

class PiTest : public BoardTest, public ::testing::WithParamInterface<Scenario<PiStep>> {
protected:
	void SetUp(void) override
	{
		ASSERT_TRUE(prepared) << problem;
		RequireLibrary();
		if (!HasFatalFailure())
			BoardTest::SetUp();
	}

	Machine Hardware(void) override { return RaspiMachine(files); }
	virtual bool KeepsLines(void) const { return false; }
};

class PiKeepingTest : public PiTest {
protected:
	Machine Hardware(void) override { return RaspiMachineKeepingLines(files); }
	bool KeepsLines(void) const override { return true; }
};

void RunPi(Board &board, const std::vector<PiStep> &steps, bool keeping)
{
	for (const PiStep &step : steps) {
		SCOPED_TRACE("on the board: " + step.command);
		if (!step.command.empty()) {
			const std::optional<GuestResult> result = board.Run(step.command, CommandLimit);
			ASSERT_TRUE(result.has_value()) << "no end of the command";
			EXPECT_EQ(result->status, 0) << result->output;
			if (step.library) {
				EXPECT_EQ(result->output, SaidOfRelease(keeping));
			} else if (step.output) {
				EXPECT_EQ(result->output, *step.output);
			}
		}
		if (!step.pins.empty()) {
			const std::optional<GuestResult> pins = board.Run("pins", CommandLimit);
			ASSERT_TRUE(pins.has_value()) << "no end of pins";
			EXPECT_EQ(pins->output, step.pins + "\n");
		}
	}
}

TEST_P(PiTest, Runs)
{
	RunPi(board, GetParam().steps, KeepsLines());
}

TEST_P(PiKeepingTest, Runs)
{
	RunPi(board, GetParam().steps, KeepsLines());
}

INSTANTIATE_TEST_SUITE_P(Raspi3b, PiTest, ::testing::ValuesIn(PiScenarios), CaseName<Scenario<PiStep>>);
// Only a kernel that has the parameter (Debian 13's) can keep the lines.
INSTANTIATE_TEST_SUITE_P(Raspi3bKeepingLines, PiKeepingTest, ::testing::ValuesIn(PiKeepingScenarios),
                         CaseName<Scenario<PiStep>>);

} // namespace
