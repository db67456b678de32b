// Close requests and the mark of a running instance as each platform has
// them: a signal or WM_CLOSE; an abstract socket or a window class.
#include <signal.h>

#include <string>
#include <thread>

#include "tests/e2e/harness.h"

namespace {

class Instances : public E2e {
protected:
	// What a service manager or a person does to end the server: SIGTERM
	// on Linux, WM_CLOSE to its window on Windows (through the launcher).
	void Close(Instance &server)
	{
		if (!Windows()) {
			server.process.Signal(SIGTERM);
			return;
		}
		Instance &closer = Launch(WithArgs({"--close"}));
		const std::optional<int> status = closer.process.WaitExit(ExitLimit);
		ASSERT_TRUE(status.has_value());
		EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "no window to close";
	}
};

TEST_F(Instances, CloseRequestEndsServer)
{
	Instance &server = StartServer();
	Send("RED ON\r\n");
	ExpectReply("RED ON OK\n");
	Close(server);
	ExpectCleanExit(server);
	EXPECT_EQ(Trace(server), Join({StartTrace, Switched(0, 1), {EndTrace}}));
}

TEST_F(Instances, CloseRequestCutsSleepShort)
{
	Instance &server = StartServer();
	// The reply to RED ON says that the SLEEP has begun.
	Send("RED ON SLEEP 10 GREEN ON\r\n");
	ExpectReply("RED ON OK\n");
	const Clock::time_point asked = Clock::now();
	Close(server);
	ExpectCleanExit(server);
	EXPECT_LT(Since(asked).count(), 8000) << "the close request waited for the pause";
	ExpectQuiet(Milliseconds(50));
	EXPECT_EQ(Trace(server), Join({StartTrace, Switched(0, 1), {EndTrace}}));
}

TEST_F(Instances, OneShotRunInASleepCountsAsInstance)
{
	Instance &oneShot = Launch(WithArgs({"SLEEP", "3"}));
	ASSERT_TRUE(WaitTrace(oneShot, StartTrace.size(), StartLimit));
	Instance *server = nullptr;
	EXPECT_TRUE(NewServerSendsExit(&server));
	ExpectCleanExit(oneShot);
	ASSERT_TRUE(WaitReady(*server));
	StopWithExit(*server, {WaitingFor(oneShot)});
}

struct WindowCase {
	const char *name;
	const char *className;
	bool instance;
};

const WindowCase WindowCases[] = {
	{"SameClass", "TAMBORIXEL", true},
	{"LowerCaseClass", "tamborixel", false},
};

class ForeignWindow : public Instances, public testing::WithParamInterface<WindowCase> {};

// Any top-level window of the class counts, whichever program made it, and
// a new server waits for its program to end.
TEST_P(ForeignWindow, CountsByItsExactClassName)
{
	if (!Windows())
		GTEST_SKIP() << "window classes are the mark on Windows only";
	const WindowCase &c = GetParam();
	Instance &window = Launch(WithArgs({"--window", c.className, "30"}));
	ASSERT_TRUE(WaitWindowReady(window.process));

	Instance *server = nullptr;
	EXPECT_EQ(NewServerSendsExit(&server), c.instance);
	window.process.Kill();
	ASSERT_TRUE(WaitReady(*server));
	StopWithExit(*server);
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignWindow, testing::ValuesIn(WindowCases), CaseName<WindowCase>);

} // namespace
