// What the Windows program records in the Application event log, once per
// cause: Wine prints each event on its standard error, where the program
// writes the same line. Linux has no such log; its lines on standard error
// are checked with the failures themselves, and so are the events of the
// EAPI library in a server (commands_test).
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/output.h"

namespace {

class Events : public E2e {
protected:
	void SetUp(void) override
	{
		E2e::SetUp();
		if (!Windows())
			GTEST_SKIP() << "the event log is the Windows program's";
	}
};

struct OneShotCase {
	const char *name;
	std::vector<std::string> args;
	bool noBoard;
	int exitCode;
	std::vector<LoggedEvent> events;
};

void PrintTo(const OneShotCase &c, std::ostream *out)
{
	*out << c.name;
}

const OneShotCase OneShotCases[] = {
	{"Worked", {"GREEN", "ON"}, false, 0, {}},
	{"AnsweredError", {"RED", "BLINK"}, false, 1, {{"err", "RED BLINK was answered Error"}}},
	{"NoBoard",
	 {"GREEN", "ON", "RED", "ON"},
	 true,
	 1,
	 {LibraryNotLoaded, {"err", "GREEN ON, RED ON were answered Error"}}},
};

class OneShotEvents : public Events, public testing::WithParamInterface<OneShotCase> {};

TEST_P(OneShotEvents, NameTheFailedCommands)
{
	const OneShotCase &c = GetParam();
	LaunchOptions options = WithArgs(c.args);
	options.noBoard = c.noBoard;
	Instance &run = Launch(options);
	ExpectExit(run.process, c.exitCode);
	ExpectEvents(run.process.Errors(), c.events);
}

INSTANTIATE_TEST_SUITE_P(Table, OneShotEvents, testing::ValuesIn(OneShotCases), CaseName<OneShotCase>);

// A port held past the quick tries is a warning, recorded while the server
// keeps trying.
TEST_F(Events, PortStillInUseIsAWarning)
{
	Udp taken;
	ASSERT_TRUE(taken.HoldCommandPort(ExitLimit));
	Instance &server = Launch();
	ASSERT_TRUE(WaitSaid(server, "); still trying", StartLimit + Milliseconds(30000)));
	EXPECT_TRUE(server.process.Running());
	taken.Close();
	ASSERT_TRUE(WaitReady(server)) << "the server never took the command port";
	StopWithExit(server);
	ExpectEvents(server.process.Errors(),
	             {{"warn", std::string("UDP port 3110 is still in use (") + SystemWords + "); still trying"}});
}

} // namespace
