// What the Windows program records in the Application event log, once per
// cause: Wine prints each event on its standard error, where the program
// writes the same line. Linux has no such log; its lines on standard error
// are checked with the failures themselves.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/output.h"

namespace {

// The text that Wine's own words stand in for: its text for a system error.
const char SystemWords[] = "<system>";

bool Matches(const std::string &expected, const std::string &text)
{
	const std::size_t at = expected.find(SystemWords);
	if (at == std::string::npos)
		return text == expected;
	const std::string before = expected.substr(0, at);
	const std::string after = expected.substr(at + sizeof SystemWords - 1);
	return text.size() > before.size() + after.size() && text.compare(0, before.size(), before) == 0 &&
	       text.compare(text.size() - after.size(), after.size(), after) == 0;
}

class Events : public E2e {
protected:
	void SetUp(void) override
	{
		E2e::SetUp();
		if (!Windows())
			GTEST_SKIP() << "the event log is the Windows program's";
	}

	// The events, in order, each said as a line on standard error too.
	void ExpectEvents(Instance &instance, const std::vector<LoggedEvent> &expected)
	{
		const std::string &errors = instance.process.Errors();
		const std::vector<LoggedEvent> events = EventsIn(errors);
		ASSERT_EQ(events.size(), expected.size()) << errors;
		const std::string said = OwnLines(errors);
		for (std::size_t i = 0; i < events.size(); i++) {
			EXPECT_EQ(events[i].level, expected[i].level);
			EXPECT_TRUE(Matches(expected[i].text, events[i].text))
				<< testing::PrintToString(events[i]) << " is not " << expected[i].text;
			EXPECT_NE(said.find("tamborixel: " + events[i].text + "\n"), std::string::npos) << said;
		}
	}
};

const LoggedEvent NotLoaded = {
	"err", std::string("cannot load the EAPI library: ") + SystemWords + "; every RED and GREEN will answer Error"};

struct ServerCase {
	const char *name;
	bool noBoard;
	std::string fail;
	std::vector<Step> steps;
	std::vector<LoggedEvent> events;
};

void PrintTo(const ServerCase &c, std::ostream *out)
{
	*out << c.name;
}

const ServerCase ServerCases[] = {
	{"AllWell", false, "", {{"RED ON\r\n", {"RED ON OK\n"}}}, {}},
	// Every switch fails, and the cause is recorded once.
	{"LibraryNotLoaded", true, "", {{"RED ON\r\n", {"Error\n"}}, {"GREEN ON\r\n", {"Error\n"}}}, {NotLoaded}},
	{"LibraryNotStarted",
	 false,
	 "EApiLibInitialize",
	 {{"RED ON\r\n", {"RED ON OK\n"}}},
	 {{"err", "EApiLibInitialize of the EAPI library aaeonEAPI.dll failed with status 0xFFFFF0FF"}}},
	// A refused switch answers Error, which the sender sees; the server
	// records nothing for it.
	{"SwitchRefused", false, "EApiGPIOSetLevel:0", {{"RED ON\r\n", {"Error\n"}}}, {}},
};

class ServerEvents : public Events, public testing::WithParamInterface<ServerCase> {};

TEST_P(ServerEvents, AreRecordedOncePerCause)
{
	const ServerCase &c = GetParam();
	LaunchOptions options;
	options.noBoard = c.noBoard;
	options.fail = c.fail;
	Instance &server = StartServer(options);
	SendSteps(c.steps);
	Send("EXIT\r\n");
	ExpectReply("Exiting...\n");
	ExpectCleanExit(server);
	ExpectEvents(server, c.events);
}

INSTANTIATE_TEST_SUITE_P(Table, ServerEvents, testing::ValuesIn(ServerCases), CaseName<ServerCase>);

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
	{"NoBoard", {"GREEN", "ON", "RED", "ON"}, true, 1, {NotLoaded, {"err", "GREEN ON, RED ON were answered Error"}}},
};

class OneShotEvents : public Events, public testing::WithParamInterface<OneShotCase> {};

TEST_P(OneShotEvents, NameTheFailedCommands)
{
	const OneShotCase &c = GetParam();
	LaunchOptions options = WithArgs(c.args);
	options.noBoard = c.noBoard;
	Instance &run = Launch(options);
	ExpectExit(run.process, c.exitCode);
	ExpectEvents(run, c.events);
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
	ExpectEvents(server, {{"warn", std::string("UDP port 3110 is still in use (") + SystemWords + "); still trying"}});
}

} // namespace
