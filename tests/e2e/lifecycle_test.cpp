// The program's modes and its life: start-up, EXIT in its forms, one-shot
// runs, forwarding EXIT, replacing a running server, close requests.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

TEST_F(E2e, ServerDeletesInfoLogAndMarksItself)
{
	Instance &server = StartServer();
	EXPECT_FALSE(InfoLogExists(server));
	if (!Windows()) {
		EXPECT_TRUE(InstanceMarkListed(server.process.Pid()));
	}
	EXPECT_EQ(Trace(server), StartTrace);
	StopWithExit(server);
	EXPECT_EQ(Trace(server), Join({StartTrace, {EndTrace}}));
	if (!Windows()) {
		EXPECT_FALSE(InstanceMarkListed(server.process.Pid()));
	}
}

struct ExitCase {
	const char *name;
	std::vector<Step> steps;
	bool stops;
	std::vector<std::string> switched;
};

void PrintTo(const ExitCase &c, std::ostream *out)
{
	*out << c.name;
}

const ExitCase ExitCases[] = {
	{"Line", {{"EXIT\r\n", {"Exiting...\n"}}}, true, {}},
	{"LowerCaseWithoutLineEnd", {{"exit", {"Exiting...\n"}}}, true, {}},
	{"InsideAWord", {{"NEXIT\r\n", {"Exiting...\n"}}}, true, {}},
	{"OverTwoDatagrams", {{"EX", {}}, {"IT", {"Exiting...\n"}}}, true, {}},
	{"AfterTheLineEnd", {{"RED ON\nEXIT", {"RED ON OK\n"}}}, false, Switched(0, 1)},
	// The pending RESET throws the datagram away before EXIT is looked for.
	{"DiscardedByReset", {{"RESET", {}}, {"EXIT\r\n", {}}}, false, Join({Switched(1, 0), Switched(0, 0)})},
};

class ExitForms : public E2e, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitForms, StopOrNot)
{
	const ExitCase &c = GetParam();
	Instance &server = StartServer();
	SendSteps(c.steps);
	if (c.stops) {
		ExpectCleanExit(server);
		EXPECT_EQ(Trace(server), Join({StartTrace, c.switched, {EndTrace}}));
	} else {
		Barrier();
		EXPECT_TRUE(server.process.Running());
		EXPECT_EQ(Trace(server), Join({StartTrace, c.switched}));
		StopWithExit(server);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, ExitForms, testing::ValuesIn(ExitCases), CaseName<ExitCase>);

struct OneShotCase {
	const char *name;
	std::vector<std::string> args;
	std::vector<std::string> switched;
	int atLeastMilliseconds;
	// A Windows program gets its command line as typed, quotes included.
	bool linuxOnly = false;
};

void PrintTo(const OneShotCase &c, std::ostream *out)
{
	*out << c.name;
}

const OneShotCase OneShotCases[] = {
	{"RedOnSleepRedOff", {"RED", "ON", "SLEEP", "1", "RED", "OFF"}, Join({Switched(0, 1), Switched(0, 0)}), 1000},
	{"LowerCase", {"green", "on"}, Switched(1, 1), 0},
	{"OneArgumentWithSpace", {"green on"}, Switched(1, 1), 0, true},
	// RESET acts only from a pending line, and a one-shot run has none.
	{"ResetSwitchesNothing", {"RESET"}, {}, 0},
	// Nobody watches the deadline of a one-shot run.
	{"ClearArmsNothing", {"CLEAR", "0"}, {}, 0},
};

class OneShot : public E2e, public testing::WithParamInterface<OneShotCase> {};

TEST_P(OneShot, RunsTheTextOnceWithoutReply)
{
	const OneShotCase &c = GetParam();
	if (c.linuxOnly && Windows())
		GTEST_SKIP() << "Windows hands the quotes around an argument on to the program";
	Instance &program = Launch(WithArgs(c.args));
	ExpectCleanExit(program);
	EXPECT_GE(Since(program.started).count(), c.atLeastMilliseconds);
	EXPECT_EQ(Trace(program), Join({StartTrace, c.switched, {EndTrace}}));
	EXPECT_FALSE(InfoLogExists(program));
	// The program has ended: whatever it sent has arrived.
	ExpectQuiet(Milliseconds(50));
}

INSTANTIATE_TEST_SUITE_P(Table, OneShot, testing::ValuesIn(OneShotCases), CaseName<OneShotCase>);

struct ForwardCase {
	const char *name;
	std::vector<std::string> args;
};

void PrintTo(const ForwardCase &c, std::ostream *out)
{
	*out << c.name;
}

const ForwardCase ForwardCases[] = {
	{"LowerCase", {"exit"}},
	{"MixedCase", {"eXiT"}},
	{"InsideAWord", {"RED", "NEXITS"}},
	{"AfterACommand", {"GREEN", "ON", "Exit"}},
};

class Forwarding : public E2e, public testing::WithParamInterface<ForwardCase> {};

// The test takes the command port itself to see exactly what arrives.
TEST_P(Forwarding, SendsExitAndNothingElse)
{
	Udp commandPort;
	ASSERT_TRUE(commandPort.HoldCommandPort(ExitLimit));
	Instance &program = Launch(WithArgs(GetParam().args));
	const std::optional<std::string> sent = commandPort.Receive(StartLimit);
	ASSERT_TRUE(sent.has_value()) << "nothing sent to 127.0.0.1:3110";
	EXPECT_EQ(*sent, "EXIT\r");
	ExpectCleanExit(program);
	EXPECT_FALSE(commandPort.Receive(Milliseconds(50)).has_value());
	EXPECT_TRUE(InfoLogExists(program));
	EXPECT_FALSE(TraceExists(program)) << "EAPI was used";
	ExpectQuiet(Milliseconds(50));
}

INSTANTIATE_TEST_SUITE_P(Table, Forwarding, testing::ValuesIn(ForwardCases), CaseName<ForwardCase>);

TEST_F(E2e, ForwardedExitStopsServer)
{
	Instance &server = StartServer();
	Instance &forwarder = Launch(WithArgs({"exit"}));
	ExpectReply("Exiting...\n");
	ExpectCleanExit(server);
	EXPECT_EQ(Trace(server), Join({StartTrace, {EndTrace}}));
	ExpectCleanExit(forwarder);
	EXPECT_TRUE(InfoLogExists(forwarder));
	EXPECT_FALSE(TraceExists(forwarder));
}

TEST_F(E2e, NewServerReplacesRunningOne)
{
	Instance &first = StartServer();
	Instance &second = Launch();
	ExpectReply("Exiting...\n");
	ExpectCleanExit(first);
	EXPECT_EQ(Trace(first), Join({StartTrace, {EndTrace}}));
	// Only now: until the first has gone, it would answer for the second.
	ASSERT_TRUE(WaitReady(second)) << "the new server never took the command port";
	EXPECT_FALSE(InfoLogExists(second));
	Send("RED ON\r\n");
	ExpectReply("RED ON OK\n");
	EXPECT_EQ(Trace(second), Join({StartTrace, Switched(0, 1)}));
	StopWithExit(second);
}

TEST_F(E2e, OneShotRunStopsServer)
{
	Instance &server = StartServer();
	Instance &program = Launch(WithArgs({"GREEN", "ON"}));
	ExpectReply("Exiting...\n");
	ExpectCleanExit(server);
	ExpectCleanExit(program);
	EXPECT_EQ(Trace(server), Join({StartTrace, {EndTrace}}));
	EXPECT_EQ(Trace(program), Join({StartTrace, Switched(1, 1), {EndTrace}}));
	ExpectQuiet(Milliseconds(50));
	EXPECT_TRUE(CommandPortFree()) << "a server still runs";
}

class CloseRequest : public E2e, public testing::WithParamInterface<int> {};

TEST_P(CloseRequest, EndsServerLikeExit)
{
	if (Windows())
		GTEST_SKIP() << "close requests are signals on Linux only";
	Instance &server = StartServer();
	Send("RED ON\r\n");
	ExpectReply("RED ON OK\n");
	server.process.Signal(GetParam());
	ExpectCleanExit(server);
	EXPECT_EQ(Trace(server), Join({StartTrace, Switched(0, 1), {EndTrace}}));
	ExpectQuiet(Milliseconds(50));
}

std::string SignalName(const testing::TestParamInfo<int> &info)
{
	switch (info.param) {
	case SIGTERM:
		return "TERM";
	case SIGINT:
		return "INT";
	case SIGHUP:
		return "HUP";
	}
	return std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseRequest, testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

// Whatever holds the command port, the listener keeps trying until it has
// it, past the first 15 s at a slower pace, and then answers.
TEST_F(E2e, ServerWaitsForCommandPortWithoutLimit)
{
	Udp taken;
	ASSERT_TRUE(taken.HoldCommandPort(ExitLimit));
	Instance &server = Launch();
	ASSERT_TRUE(WaitTrace(server, StartTrace.size(), StartLimit));
	const std::string stillTrying = "tamborixel: UDP port 3110 is still in use (Address already in use); still trying";
	const std::string listening = "tamborixel: listening on UDP port 3110";
	// The Windows program says nothing: the port is held past the quick
	// tries for as long as they last, with a second to spare.
	if (Windows()) {
		std::this_thread::sleep_for(Milliseconds(16000));
	} else {
		ASSERT_TRUE(WaitSaid(server, stillTrying + "\n", Milliseconds(30000)));
	}
	EXPECT_TRUE(server.process.Running());
	taken.Close();
	ASSERT_TRUE(WaitReady(server)) << "the server never took the command port";
	if (!Windows()) {
		ASSERT_TRUE(WaitSaid(server, listening + "\n", ReplyLimit));
	}
	StopWithExit(server, {stillTrying, listening});
	EXPECT_EQ(Trace(server), Join({StartTrace, {EndTrace}}));
}

// A server busy with a SLEEP sees the EXIT of its successor only afterwards;
// the successor waits for it to end, and in the end exactly one server runs
// and answers.
TEST_F(E2e, ReplacementWaitsOutALongSleep)
{
	Instance &first = StartServer();
	Send("SLEEP 10\r\n");
	Instance &second = Launch();
	ExpectReply("SLEEP 10 OK\n", nullptr, Milliseconds(20000));
	ExpectReply("Exiting...\n");
	ExpectCleanExit(first);
	ASSERT_TRUE(WaitReady(second)) << "the new server never took the command port";
	EXPECT_TRUE(second.process.Running());
	Barrier();
	StopWithExit(second, {WaitingFor(first)});
}

// What a one-shot run switches comes after all that the server it replaces
// had queued before its EXIT, and the server is gone when the run returns.
TEST_F(E2e, OneShotDuringSleepRunsAfterTheServer)
{
	Instance &server = StartServer();
	Send("RED ON\r\n");
	ExpectReply("RED ON OK\n");
	Send("SLEEP 3 GREEN ON\r\n");
	LaunchOptions options = WithArgs({"RED", "OFF", "GREEN", "OFF"});
	options.trace = server.trace;
	Instance &oneShot = Launch(options);
	ExpectReply("SLEEP 3 OK\n", nullptr, Milliseconds(20000));
	ExpectReply("GREEN ON OK\n");
	ExpectReply("Exiting...\n");
	ExpectCleanExit(oneShot);
	EXPECT_FALSE(server.process.Running()) << "the one-shot run returned before the server ended";
	ExpectCleanExit(server);
	EXPECT_EQ(Trace(server), Join({StartTrace, Switched(0, 1), Switched(1, 1), {EndTrace}, StartTrace,
	                               Switched(0, 0), Switched(1, 0), {EndTrace}}));
	ExpectSaid(oneShot, {WaitingFor(server)});
	EXPECT_TRUE(CommandPortFree()) << "a server still runs";
}

// Once the quit request has been taken, what was queued behind the EXIT is
// dropped unanswered: the process is ending, and an answer would tell the
// sender that its command ran.
TEST_F(E2e, NothingQueuedBehindExitIsAnswered)
{
	for (int run = 0; run < 5; run++) {
		SCOPED_TRACE("run " + std::to_string(run));
		Instance &server = StartServer();
		for (const char *datagram : {"EXIT\r\n", "RED ON\r\n", "\r\n", "GREEN ON\r\n", "\r\n"})
			Send(datagram);
		ExpectReply("Exiting...\n");
		ExpectCleanExit(server);
		ExpectQuiet(QuietTime);
		EXPECT_EQ(Trace(server), Join({StartTrace, {EndTrace}}));
	}
}

struct FileLimitCase {
	const char *name;
	int limit;
	const char *said;
	bool noneLeft; // every descriptor is in use as the program ends
};

void PrintTo(const FileLimitCase &c, std::ostream *out)
{
	*out << c.name;
}

// Each descriptor the start-up makes is checked: the pipe that carries a
// stop request first, then the main loop's wake-up pipe, the mark, and the
// descriptor the mark keeps to answer with.
const FileLimitCase FileLimitCases[] = {
	{"NoRoomForTheStop", 4, "tamborixel: cannot prepare for stop requests: Too many open files; ending", false},
	{"NoRoomForTheWakeUp", 5, "tamborixel: cannot mark this instance as running: Too many open files; ending",
	 true},
	{"NoRoomForTheMark", 7, "tamborixel: cannot mark this instance as running: Too many open files; ending",
	 false},
	{"NoRoomToSpare", 8, "tamborixel: cannot mark this instance as running: Too many open files; ending", false},
};

class FileLimit : public E2e, public testing::WithParamInterface<FileLimitCase> {};

TEST_P(FileLimit, TooFewFilesToStartIsSaid)
{
	if (!NativeLinux())
		GTEST_SKIP() << "ulimit -n applies to the Linux program run natively";
	const FileLimitCase &c = GetParam();
	if (c.noneLeft && SanitizedServer)
		GTEST_SKIP() << "the leak check at a sanitized program's end needs a free descriptor";
	LaunchOptions options;
	options.fileLimit = c.limit;
	Instance &server = Launch(options);
	ExpectCleanExit(server);
	ExpectSaid(server, {c.said});
	EXPECT_FALSE(TraceExists(server));
	EXPECT_TRUE(InfoLogExists(server));
}

INSTANTIATE_TEST_SUITE_P(Table, FileLimit, testing::ValuesIn(FileLimitCases), CaseName<FileLimitCase>);

} // namespace
