// How instances find each other and take each other's place, tried as a
// careless and as a hostile local user would: marks that another user
// forged, a flood of them, a predecessor without a listener, the same pid in
// two pid namespaces, and runs started back to back, which must never use
// the EAPI library at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

class Handover : public E2e {
protected:
	// Claims names through the mark holder, as nobody (uid 65534, no
	// groups) when asNobody, and waits until it holds them.
	void Hold(const std::vector<std::string> &args, bool asNobody)
	{
		std::vector<std::string> argv;
		if (asNobody)
			argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
		argv.push_back(Env("TAMBORIXEL_MARK_HOLDER"));
		argv.insert(argv.end(), args.begin(), args.end());
		Process &holder = holders.emplace_back();
		ASSERT_TRUE(holder.Start(argv, Inherited()));
		WaitUntil([&] { return holder.Output() == "ready\n" || !holder.Running(); }, StartLimit,
		          Milliseconds(10));
		ASSERT_EQ(holder.Output(), "ready\n") << holder.Errors();
	}

	// Another user and pid namespaces need root; marks that names can
	// forge are the Linux program's.
	bool RootOnLinux(void)
	{
		return !Windows() && geteuid() == 0;
	}

	std::deque<Process> holders;
};

const char IgnoredByNobody[] = " made by uid 65534 (nobody), ";

std::string IgnoredMark(const std::string &name)
{
	return "tamborixel: ignoring the instance mark " + name;
}

std::size_t Lines(const std::string &text)
{
	return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct ForgedCase {
	const char *name;
	std::vector<std::string> holder; // the mark holder's arguments
	bool said;                       // the mark is examined, and said to be ignored
};

void PrintTo(const ForgedCase &c, std::ostream *out)
{
	*out << c.name;
}

const ForgedCase ForgedCases[] = {
	{"NamedAfterItsPid", {"TAMBORIXEL:{pid}"}, true},
	{"AnsweringAsAnInstance", {"--answer", "TAMBORIXEL:{pid}:0"}, true},
	{"WhoseBinderEnded", {"--forked", "TAMBORIXEL:{pid}"}, true},
	// A name is read whole, from its start.
	{"EndingLikeAMark", {"x @TAMBORIXEL:{pid}"}, false},
	{"NotListening", {"--dgram", "TAMBORIXEL:{pid}"}, false},
};

class ForgedMark : public Handover, public testing::WithParamInterface<ForgedCase> {};

// A user without any rights claims the name of a running instance: a one-shot
// run, a server and the stop of that server go on at once, and each says
// once whose mark it ignored.
TEST_P(ForgedMark, MakesNobodyWait)
{
	if (!RootOnLinux())
		GTEST_SKIP() << "another user's marks need root and the Linux program";
	const ForgedCase &c = GetParam();
	Hold(c.holder, true);

	Instance &oneShot = Launch(WithArgs({"GREEN", "ON"}));
	ExpectCleanExit(oneShot);
	EXPECT_EQ(Trace(oneShot), Join({StartTrace, Switched(1, 1), {EndTrace}}));
	Instance &server = StartServer();
	Instance &stopper = Launch(WithArgs({"exit"}));
	ExpectReply("Exiting...\n");
	ExpectCleanExit(server);
	ExpectCleanExit(stopper);

	// The stop may find the server still ending on a busy machine, and say
	// after a second that it waits for it: that line names the server.
	const std::string waitingForServer =
		"tamborixel: waiting for the running instance (pid " + std::to_string(server.process.Pid()) + ") to end\n";
	for (Instance *instance : {&oneShot, &server, &stopper}) {
		std::string said = instance->process.Errors();
		if (instance == &stopper) {
			const std::size_t waiting = said.find(waitingForServer);
			if (waiting != std::string::npos)
				said.erase(waiting, waitingForServer.size());
		}
		if (!c.said) {
			EXPECT_EQ(said, "");
			continue;
		}
		EXPECT_EQ(said.rfind(IgnoredMark("TAMBORIXEL:"), 0), 0u) << said;
		EXPECT_NE(said.find(IgnoredByNobody), std::string::npos) << said;
		EXPECT_EQ(Lines(said), 1u) << said;
	}
}

INSTANTIATE_TEST_SUITE_P(Table, ForgedMark, testing::ValuesIn(ForgedCases), CaseName<ForgedCase>);

// Hundreds of forged marks hide no instance: a one-shot run during a
// server's SLEEP still waits for the server, whose RED OFF comes first.
TEST_F(Handover, AFloodOfForgedMarksHidesNoInstance)
{
	if (!RootOnLinux())
		GTEST_SKIP() << "another user's marks need root and the Linux program";
	Hold({"--count", "600", "TAMBORIXEL:x{i}"}, true);
	Instance &server = StartServer();
	Send("RED ON SLEEP 3 RED OFF\r\n");
	ExpectReply("RED ON OK\n");
	LaunchOptions options = WithArgs({"RED", "ON"});
	options.trace = server.trace;
	Instance &oneShot = Launch(options);
	ExpectReply("SLEEP 3 OK\n", nullptr, Milliseconds(20000));
	ExpectReply("RED OFF OK\n");
	ExpectReply("Exiting...\n");
	ExpectCleanExit(oneShot);
	ExpectCleanExit(server);
	EXPECT_EQ(Trace(server), Join({StartTrace, Switched(0, 1), Switched(0, 0), {EndTrace}, StartTrace,
	                               Switched(0, 1), {EndTrace}}));
	const std::string &said = oneShot.process.Errors();
	EXPECT_EQ(said.rfind(IgnoredMark("TAMBORIXEL:x"), 0), 0u) << said;
	EXPECT_NE(said.find(IgnoredByNobody), std::string::npos) << said;
}

// A user who may not replace the running server (not root, not its user,
// not in the group gpio) neither stops it nor runs beside it.
TEST_F(Handover, AnotherUserDoesNotReplaceTheServer)
{
	if (!RootOnLinux())
		GTEST_SKIP() << "another user needs root and the Linux program";
	Instance &server = StartServer();
	const std::string refused = "tamborixel: the running instance (pid " + std::to_string(server.process.Pid()) +
	                            ") belongs to uid 0 (root): only root, that user and members of the group gpio "
	                            "may replace it";
	struct {
		std::vector<std::string> args;
		int status;
	} const runs[] = {{{"GREEN", "ON"}, 1}, {{}, 0}};
	for (const auto &run : runs) {
		LaunchOptions options = WithArgs(run.args);
		options.asNobody = true;
		Instance &other = Launch(options);
		ASSERT_TRUE(other.process.WaitExit(StartLimit).has_value());
		EXPECT_EQ(other.process.ExitCode(), run.status);
		ExpectSaid(other, {refused});
		EXPECT_FALSE(TraceExists(other));
	}
	Barrier();
	EXPECT_EQ(Trace(server), StartTrace);
	StopWithExit(server);
}

struct OwnMarkCase {
	const char *name;
	std::vector<std::string> holder;
	std::vector<std::string> said;
};

void PrintTo(const OwnMarkCase &c, std::ostream *out)
{
	*out << c.name;
}

const OwnMarkCase OwnMarkCases[] = {
	{"LowerCase", {"tamborixel:{pid}"}, {}},
	{"NotListening", {"--dgram", "TAMBORIXEL:{pid}"}, {}},
	// Made by a permitted user, but it never says when it was made.
	{"Silent", {"TAMBORIXEL:{pid}"}, {"which does not answer as a running tamborixel"}},
};

class OwnMark : public Handover, public testing::WithParamInterface<OwnMarkCase> {};

// A name made by the same user is an instance only when it answers as one:
// only then does a new server send EXIT and wait.
TEST_P(OwnMark, NeedsARunningInstanceBehindIt)
{
	if (Windows())
		GTEST_SKIP() << "the mark of a running instance on Windows is its window";
	const OwnMarkCase &c = GetParam();
	Hold(c.holder, false);
	Instance *server = nullptr;
	EXPECT_FALSE(NewServerSendsExit(&server)) << "EXIT sent for a mark that is no instance";
	ASSERT_TRUE(WaitReady(*server));
	Send("EXIT\r\n");
	ExpectReply("Exiting...\n");
	ExpectCleanExit(*server);
	const std::string &said = server->process.Errors();
	EXPECT_EQ(Lines(said), c.said.size()) << said;
	for (const std::string &part : c.said)
		EXPECT_NE(said.find(part), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Table, OwnMark, testing::ValuesIn(OwnMarkCases), CaseName<OwnMarkCase>);

struct SuccessorCase {
	const char *name;
	std::vector<std::string> args;
	std::vector<std::string> trace; // what the successor does with the EAPI library
	bool server;
};

void PrintTo(const SuccessorCase &c, std::ostream *out)
{
	*out << c.name;
}

const SuccessorCase SuccessorCases[] = {
	{"OneShot", {"GREEN", "ON"}, Join({StartTrace, Switched(1, 1), {EndTrace}}), false},
	{"Stop", {"exit"}, {}, false},
	{"Server", {}, StartTrace, true},
};

class Successor : public Handover, public testing::WithParamInterface<SuccessorCase> {};

// A server whose listener cannot have the command port gets no EXIT: its
// successor asks it through its mark (on Windows, its window) to hand over,
// and it ends at once.
TEST_P(Successor, ReplacesAServerWithoutItsPort)
{
	const SuccessorCase &c = GetParam();
	Udp taken;
	ASSERT_TRUE(taken.HoldCommandPort(ExitLimit));
	Instance &old = Launch();
	ASSERT_TRUE(WaitTrace(old, StartTrace.size(), StartLimit));
	LaunchOptions options = WithArgs(c.args);
	options.trace = old.trace;
	Instance &successor = Launch(options);
	// The EXIT still goes out, to whatever holds the port.
	const std::optional<std::string> sent = taken.Receive(StartLimit);
	ASSERT_TRUE(sent.has_value()) << "no EXIT sent";
	EXPECT_EQ(*sent, "EXIT\r");
	ExpectCleanExit(old);
	if (c.server) {
		taken.Close();
		ASSERT_TRUE(WaitReady(successor));
	} else {
		ExpectCleanExit(successor);
		ExpectSaid(successor, {});
	}
	EXPECT_EQ(Trace(old), Join({StartTrace, {EndTrace}, c.trace}));
	if (c.server)
		StopWithExit(successor);
	ExpectSaid(old, {});
}

INSTANTIATE_TEST_SUITE_P(Table, Successor, testing::ValuesIn(SuccessorCases), CaseName<SuccessorCase>);

// A server left without descriptors can neither look for others, nor load
// the library, nor listen, yet its mark still answers, and a one-shot run
// replaces it.
TEST_F(Handover, ServerOutOfDescriptorsIsReplaced)
{
	if (!NativeLinux())
		GTEST_SKIP() << "ulimit -n applies to the Linux program run natively";
	LaunchOptions options;
	options.fileLimit = 9;
	Instance &old = Launch(options);
	ASSERT_TRUE(WaitSaid(old, "cannot listen on UDP port 3110: Too many open files", StartLimit))
		<< old.process.Errors();
	LaunchOptions next = WithArgs({"GREEN", "ON"});
	next.trace = old.trace;
	Instance &oneShot = Launch(next);
	ExpectCleanExit(old);
	ExpectCleanExit(oneShot);
	EXPECT_EQ(Trace(old), Join({StartTrace, Switched(1, 1), {EndTrace}}));
	ExpectSaid(old, {"tamborixel: cannot look for running instances in /proc/net/unix: Too many open files; going on "
	                 "as if none ran",
	                 "tamborixel: cannot load the EAPI library: libEApi.so.1: cannot open shared object file: "
	                 "Too many open files; every RED and GREEN will answer Error",
	                 "tamborixel: cannot listen on UDP port 3110: Too many open files; no command will be answered"});
}

// Containers on the host's network: both instances are pid 1, each in a pid
// namespace of its own, and one network namespace holds both marks.
TEST_F(Handover, SamePidInTwoPidNamespaces)
{
	if (!RootOnLinux())
		GTEST_SKIP() << "pid namespaces need root and the Linux program";
	LaunchOptions inNamespace;
	inNamespace.pidNamespace = true;
	Instance &old = StartServer(inNamespace);
	ASSERT_TRUE(InstanceMarkListed(1)) << "the server is not pid 1 in its namespace";
	LaunchOptions next = WithArgs({"GREEN", "ON"});
	next.pidNamespace = true;
	next.trace = old.trace;
	Instance &oneShot = Launch(next);
	ExpectReply("Exiting...\n");
	ExpectCleanExit(old);
	ExpectCleanExit(oneShot);
	EXPECT_EQ(Trace(old), Join({StartTrace, {EndTrace}, StartTrace, Switched(1, 1), {EndTrace}}));
	ExpectSaid(old, {});
	// A wait long enough to be said names the mark: its pid is not this one's.
	const std::string &said = oneShot.process.Errors();
	if (!said.empty()) {
		EXPECT_NE(said.find("waiting for the running instance (TAMBORIXEL:1:"), std::string::npos) << said;
		EXPECT_NE(said.find(", in another pid namespace) to end"), std::string::npos) << said;
		EXPECT_EQ(Lines(said), 1u) << said;
	}
}

// What run k of a row does: RED on or off, then a short pause.
LaunchOptions RunOfARow(int k, const std::string &trace)
{
	LaunchOptions options = WithArgs({"RED", k % 2 == 0 ? "ON" : "OFF", "SLEEP", "0." + std::to_string(k)});
	options.trace = trace;
	return options;
}

// The shared trace of a row of runs: each run opens the library, switches
// and releases it before the next one opens it. The levels in the order
// they were switched.
std::vector<int> TakenInTurns(const std::vector<std::string> &trace, std::size_t runs)
{
	std::vector<int> levels;
	const std::size_t block = StartTrace.size() + 2 + 1;
	EXPECT_EQ(trace.size(), runs * block) << testing::PrintToString(trace);
	for (std::size_t at = 0; at + block <= trace.size(); at += block) {
		const std::vector<std::string> run(trace.begin() + static_cast<long>(at),
		                                   trace.begin() + static_cast<long>(at + block));
		const int level = run == Join({StartTrace, Switched(0, 1), {EndTrace}}) ? 1
		                  : run == Join({StartTrace, Switched(0, 0), {EndTrace}}) ? 0
		                                                                            : -1;
		EXPECT_NE(level, -1) << "two runs in the EAPI library at once: " << testing::PrintToString(run);
		levels.push_back(level);
	}
	return levels;
}

constexpr int RowLength = 10;

// Whether the process has path open.
bool HasOpen(pid_t pid, const std::string &path)
{
	const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
	std::error_code error;
	for (const auto &entry : std::filesystem::directory_iterator(fds, error)) {
		std::error_code unreadable;
		if (std::filesystem::read_symlink(entry.path(), unreadable) == path)
			return true;
	}
	return false;
}

// Started at the same moment, ten runs take turns: never two in the library
// at once.
TEST_F(Handover, RunsStartedAtOnceTakeTurns)
{
	std::string problem;
	const std::string dir = TemporaryFolder("tamborixel-e2e-gate", problem);
	ASSERT_FALSE(dir.empty()) << problem;
	const std::string gate = dir + "/gate";
	ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
	// Held open, so that the launchers open it at once and wait in their read.
	const int held = open(gate.c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_GE(held, 0);
	std::vector<Instance *> runs;
	for (int k = 0; k < RowLength; k++) {
		LaunchOptions options = RunOfARow(k, runs.empty() ? "" : runs[0]->trace);
		options.after = gate;
		runs.push_back(&Launch(options));
	}
	for (Instance *run : runs)
		ASSERT_TRUE(WaitUntil([&] { return HasOpen(run->process.Pid(), gate); }, StartLimit, Milliseconds(5)));
	const std::string lines(RowLength, '\n');
	EXPECT_EQ(write(held, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
	for (Instance *run : runs)
		ExpectCleanExit(*run, StartLimit + Milliseconds(60000));
	close(held);
	TakenInTurns(Trace(*runs[0]), RowLength);
	RemoveUnlessFailed(dir, HasFailure(), "the gate's folder");
}

// Started one after the other, each once the one before has marked itself,
// they run in the order they were started: the last one started wins.
TEST_F(Handover, RunsStartedInARowRunInThatOrder)
{
	if (Windows())
		GTEST_SKIP() << "the test sees a run's mark on Linux only";
	std::vector<Instance *> runs;
	std::vector<int> expected;
	for (int k = 0; k < RowLength; k++) {
		Instance &run = Launch(RunOfARow(k, runs.empty() ? "" : runs[0]->trace));
		runs.push_back(&run);
		expected.push_back(k % 2 == 0 ? 1 : 0);
		ASSERT_TRUE(WaitUntil([&] { return InstanceMarkListed(run.process.Pid()) || !run.process.Running(); },
		                      StartLimit, Milliseconds(2)));
	}
	for (Instance *run : runs)
		ExpectCleanExit(*run, StartLimit + Milliseconds(60000));
	EXPECT_EQ(TakenInTurns(Trace(*runs[0]), RowLength), expected);
}

} // namespace
