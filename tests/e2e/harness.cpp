/*
 * Helpers and the fixture shared by the end-to-end tests. Each test gets a fresh temporary root, a
 * free command port and two bound UDP stations, one for command replies and one for readiness
 * probes. Launch starts the launcher script in a numbered subfolder, turning LaunchOptions into
 * wrapper commands, launcher arguments and EAPI_SIM_ variables, and keeps the instance so TearDown
 * can kill it. Each EAPI call the simulated library makes becomes a line in a trace file; Trace
 * reads it back for comparison with sequences built by Switched and Join. Under Wine, a global
 * environment holds one window open from the first test to the last.
 */
#include "tests/e2e/harness.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

namespace {

// Replies to readiness probes go here, away from every test's receiver.
const char ReadyAddress[] = "127.0.0.9";

// Each instance writes this file in its own folder unless LaunchOptions names a shared trace; a
// shared file records several runs' library use in the order it happened.
const char TraceName[] = "eapi-trace.txt";

} // namespace

// Polls standard output every 20 ms until StartLimit or the helper's exit. The check after the
// wait tells a helper that quit early from one that became ready, and a failure carries its exit
// code and standard error.
testing::AssertionResult WaitWindowReady(Process &window)
{
	const auto ready = [&] { return window.Output().find("ready") != std::string::npos; };
	WaitUntil([&] { return ready() || !window.Running(); }, StartLimit, Milliseconds(20));
	if (ready())
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << "the window helper did not start (exit code " << window.ExitCode()
	                                   << "): " << window.Errors();
}

namespace {

// Under Wine every program is a client of the prefix's wineserver, which
// shuts the session down as soon as its last client ends. A program started
// between two tests, while that shutdown is under way, can be turned away
// before it runs. A window held from the first test to the last keeps one
// session up for the whole run.
class WineSession : public testing::Environment {
public:
	void SetUp(void) override
	{
		// On Linux nothing is started and dir stays empty, so TearDown removes nothing.
		if (Env("TAMBORIXEL_E2E_PLATFORM") != "windows")
			return;
		std::string problem;
		dir = TemporaryFolder("tamborixel-wine-session", problem);
		if (dir.empty()) {
			ADD_FAILURE() << problem;
			return;
		}
		const std::vector<std::string> argv = {Env("TAMBORIXEL_E2E_LAUNCHER"), dir, "--window",
		                                       "tamborixel-test-session", "86400"};
		if (!keeper.Start(argv, Inherited()))
			ADD_FAILURE() << "cannot start the window that keeps Wine's session up";
		else
			EXPECT_TRUE(WaitWindowReady(keeper)) << "(the window that keeps Wine's session up)";
	}

	void TearDown(void) override
	{
		// The keeper is ended before the folder it was started in is removed.
		keeper.Kill();
		if (!dir.empty())
			std::filesystem::remove_all(dir);
	}

private:
	Process keeper;
	std::string dir;
};

// Registered during static initialization, so gtest runs SetUp before the first test and TearDown
// after the last; gtest owns the object.
testing::Environment *const Session = testing::AddGlobalTestEnvironment(new WineSession);

} // namespace

// The two trace lines of one switch, direction first. Switched(1, 1) gives "EApiGPIOSetDirection 1
// 0xFFFFFFFF 0 -> 0x00000000" and then "EApiGPIOSetLevel 1 0xFFFFFFFF 1 -> 0x00000000".
std::vector<std::string> Switched(int gpio, int level)
{
	const std::string id = std::to_string(gpio);
	return {
		"EApiGPIOSetDirection " + id + " 0xFFFFFFFF 0 -> 0x00000000",
		"EApiGPIOSetLevel " + id + " 0xFFFFFFFF " + std::to_string(level) + " -> 0x00000000",
	};
}

// Concatenates in order: Join({StartTrace, Switched(1, 1), {EndTrace}}) is StartTrace's lines, the
// two switch lines, then EndTrace.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
	std::vector<std::string> all;
	for (const std::vector<std::string> &part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

// Reads the file as it stands at that moment; a missing file yields an empty vector, which
// WaitTrace and NewServerSendsExit take as no call made yet.
std::vector<std::string> Trace(const Instance &instance)
{
	std::vector<std::string> lines;
	std::ifstream file(instance.trace);
	std::string line;
	while (std::getline(file, line))
		lines.push_back(line);
	return lines;
}

// The trailing colon keeps pid 12 from matching a mark of pid 123.
bool InstanceMarkListed(pid_t pid)
{
	// A listening socket whose abstract name begins "TAMBORIXEL:<pid>:".
	const std::string name = " @TAMBORIXEL:" + std::to_string(pid) + ":";
	std::ifstream table("/proc/net/unix");
	std::string line;
	while (std::getline(table, line))
		if (line.find(name) != std::string::npos)
			return true;
	return false;
}

bool TraceExists(const Instance &instance)
{
	return std::filesystem::exists(instance.trace);
}

bool InfoLogExists(const Instance &instance)
{
	return std::filesystem::exists(instance.dir + "/Info.log");
}

// A failed ASSERT here ends SetUp, and gtest then does not run the test body.
void E2e::SetUp(void)
{
	launcher = Env("TAMBORIXEL_E2E_LAUNCHER");
	ASSERT_FALSE(launcher.empty()) << "TAMBORIXEL_E2E_LAUNCHER names the launcher script";
	platform = Env("TAMBORIXEL_E2E_PLATFORM");
	ASSERT_TRUE(platform == "linux" || platform == "linux-arm64" || platform == "windows")
		<< "TAMBORIXEL_E2E_PLATFORM is linux, linux-arm64 or windows, not '" << platform << "'";

	std::string problem;
	root = TemporaryFolder("tamborixel-e2e", problem);
	ASSERT_FALSE(root.empty()) << problem;

	// A program of an earlier test may still be letting go of the port.
	ASSERT_TRUE(WaitUntil(CommandPortFree, Milliseconds(5000), Milliseconds(20)))
		<< "UDP port 3110 is in use by another program";

	// Probe replies arrive on readyReplies, so WaitReady's status requests never leave a "Status
	// OK" in the queue that ExpectReply reads.
	ASSERT_TRUE(BindStation(replies, client));
	ASSERT_TRUE(BindStation(readyReplies, readyClient, ReadyAddress));
}

void E2e::TearDown(void)
{
	// Any instance still running is killed so it cannot hold port 3110 into the next test; the
	// root folder is kept when the test failed.
	for (Instance &instance : instances)
		instance.process.Kill();
	instances.clear();
	RemoveUnlessFailed(root, HasFailure(), "working directories");
}

Instance &E2e::Launch(const LaunchOptions &options)
{
	Instance &instance = instances.emplace_back();
	// The number is the count after adding: the first launch uses root/1, the second root/2.
	instance.dir = root + "/" + std::to_string(instances.size());
	std::filesystem::create_directory(instance.dir);
	instance.trace = options.trace.empty() ? instance.dir + "/" + TraceName : options.trace;
	if (options.infoLog)
		std::ofstream(instance.dir + "/Info.log") << "left by an earlier run\n";

	std::vector<std::string> argv = {launcher, instance.dir};
	// Wrappers go in front of the launcher. With both options set, setpriv is inserted last at the
	// front, so it runs unshare, which runs the launcher.
	if (options.pidNamespace)
		argv.insert(argv.begin(), {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"});
	if (options.asNobody) {
		// Its folder is its own to write in, as a user's working directory.
		std::filesystem::permissions(root, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
		std::filesystem::permissions(instance.dir, std::filesystem::perms::all);
		argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
	}
	if (!options.after.empty())
		argv.insert(argv.end(), {"--after", options.after});
	if (options.noBoard)
		argv.push_back("--no-board");
	if (options.fileLimit != 0) {
		argv.push_back("--files");
		argv.push_back(std::to_string(options.fileLimit));
	}
	argv.insert(argv.end(), options.args.begin(), options.args.end());

	std::vector<std::string> environment = Inherited("EAPI_SIM_");
	// The simulated library learns its trace path here, and its failure setting only when one is
	// given.
	environment.push_back("EAPI_SIM_TRACE=" + instance.trace);
	if (!options.fail.empty())
		environment.push_back("EAPI_SIM_FAIL=" + options.fail);

	instance.started = Clock::now();
	EXPECT_TRUE(instance.process.Start(argv, environment)) << "cannot start " << launcher;
	return instance;
}

Instance &E2e::StartServer(const LaunchOptions &options)
{
	Instance &instance = Launch(options);
	EXPECT_TRUE(WaitReady(instance)) << "the server did not answer a status request";
	return instance;
}

bool E2e::WaitReady(Instance &instance)
{
	// Each round sends an empty command from readyClient and waits up to 100 ms; an exited process
	// ends the wait with false at once instead of after StartLimit.
	const Clock::time_point end = Clock::now() + StartLimit;
	while (Clock::now() < end) {
		if (!instance.process.Running())
			return false;
		readyClient.Send("\r\n");
		const std::optional<std::string> reply = readyReplies.Receive(Milliseconds(100));
		if (reply) {
			EXPECT_EQ(*reply, "Status OK\n");
			return true;
		}
	}
	return false;
}

bool E2e::NewServerSendsExit(Instance **server)
{
	// Holding port 3110 catches an EXIT the new server sends to a running instance. *server is set
	// even when this returns false.
	Udp commandPort;
	EXPECT_TRUE(commandPort.HoldCommandPort(ExitLimit)) << "port 3110 still held";
	*server = &Launch();
	std::optional<std::string> sent;
	// Stops at the first of a datagram on the port, a trace line, or the process's exit; the 20 ms
	// receive is the polling pause, so WaitUntil's own step is zero.
	const bool marked = WaitUntil(
		[&] {
			sent = commandPort.Receive(Milliseconds(20));
			return sent.has_value() || !Trace(**server).empty() || !(*server)->process.Running();
		},
		StartLimit, Milliseconds(0));
	EXPECT_TRUE(marked) << "the new server neither sent EXIT nor made an EAPI call";
	// An EXIT goes out before the first call: one sent just before the
	// trace was read is here by now.
	if (!sent)
		sent = commandPort.Receive(Milliseconds(50));
	// Released before returning so the new server can bind the port.
	commandPort.Close();
	if (sent) {
		EXPECT_EQ(*sent, "EXIT\r");
	}
	return sent.has_value();
}

void E2e::Send(std::string_view data)
{
	ASSERT_TRUE(client.Send(data));
}

void E2e::ExpectReply(const std::string &expected, Udp *receiver, Milliseconds limit)
{
	Udp &from = receiver != nullptr ? *receiver : replies;
	// A failed ASSERT returns only from this helper; the calling test goes on.
	const std::optional<std::string> reply = from.Receive(limit);
	ASSERT_TRUE(reply.has_value()) << "no reply, expected " << testing::PrintToString(expected);
	EXPECT_EQ(*reply, expected);
}

void E2e::SendSteps(const std::vector<Step> &steps)
{
	for (const Step &step : steps) {
		SCOPED_TRACE("datagram " + testing::PrintToString(step.datagram));
		Send(step.datagram);
		for (const std::string &reply : step.replies)
			ExpectReply(reply);
	}
}

void E2e::ExpectQuiet(Milliseconds time, Udp *receiver)
{
	Udp &from = receiver != nullptr ? *receiver : replies;
	const std::optional<std::string> reply = from.Receive(time);
	EXPECT_FALSE(reply.has_value()) << "unexpected reply " << testing::PrintToString(*reply);
}

void E2e::Barrier(void)
{
	// Waits until the server has answered a status request sent after everything the client sent
	// before.
	Send("\r\n");
	ExpectReply("Status OK\n");
}

bool E2e::WorkedOff(Milliseconds limit)
{
	const Clock::time_point end = Clock::now() + limit;
	// Markers are numbered ("SLEEP DONE1", "SLEEP DONE2", ...) and other replies are discarded, so
	// a late echo of marker 1 is not taken for marker 2. Each marker gets reads of up to 2 s each
	// until its echo or silence.
	for (int marker = 1; Clock::now() < end; marker++) {
		const std::string word = "SLEEP DONE" + std::to_string(marker);
		Send(word + "\r\n");
		while (const std::optional<std::string> reply = replies.Receive(Milliseconds(2000)))
			if (*reply == word + " OK\n")
				return true;
	}
	return false;
}

void E2e::ExpectCleanExit(Instance &instance, Milliseconds limit)
{
	const std::optional<int> status = instance.process.WaitExit(limit);
	ASSERT_TRUE(status.has_value()) << "still running after " << limit.count() << " ms";
	// A process ended by a signal fails here; its exit code is checked only after a normal exit.
	EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
	if (WIFEXITED(*status)) {
		EXPECT_EQ(WEXITSTATUS(*status), 0);
	}
	EXPECT_EQ(instance.process.Output(), "") << "the program printed on standard output";
}

void E2e::ExpectSaid(Instance &instance, const std::vector<std::string> &lines)
{
	// On Windows, standard error also carries the event log lines, so nothing is compared.
	if (Windows())
		return;
	std::string expected;
	for (const std::string &line : lines)
		expected += line + "\n";
	EXPECT_EQ(instance.process.Errors(), expected) << "on standard error";
}

bool E2e::WaitSaid(Instance &instance, const std::string &text, Milliseconds limit)
{
	return WaitUntil([&] { return instance.process.Errors().find(text) != std::string::npos; }, limit,
	                 Milliseconds(20));
}

std::string E2e::WaitingFor(const Instance &older)
{
	return "tamborixel: waiting for the running instance (pid " + std::to_string(older.process.Pid()) + ") to end";
}

void E2e::StopWithExit(Instance &instance, const std::vector<std::string> &said)
{
	Send("EXIT\r\n");
	ExpectReply("Exiting...\n");
	ExpectCleanExit(instance);
	const std::vector<std::string> trace = Trace(instance);
	ASSERT_FALSE(trace.empty());
	// The last trace line must be EndTrace, so the library was released on the way out.
	EXPECT_EQ(trace.back(), EndTrace);
	ExpectSaid(instance, said);
}

bool E2e::WaitTrace(const Instance &instance, std::size_t count, Milliseconds limit)
{
	// Rereads the whole file every 10 ms; more lines than count also succeed.
	return WaitUntil([&] { return Trace(instance).size() >= count; }, limit, Milliseconds(10));
}
