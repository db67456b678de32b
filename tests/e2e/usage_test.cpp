// What a person meets at the command line: the options, which touch no
// running server, and the exit status of a one-shot run, which says when a
// command was answered Error.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/output.h"

namespace {

const std::string Usage = "usage: tamborixel [-h | -V] [--] [COMMAND...]\n";

std::string UnknownOption(const std::string &option)
{
	return "tamborixel: unknown option " + option + "\n" + Usage;
}

struct OptionCase {
	const char *name;
	std::vector<std::string> args;
	int exitCode;
	std::string out; // standard output begins with it; empty: there is none
	std::string err; // all of standard error
};

void PrintTo(const OptionCase &c, std::ostream *out)
{
	*out << c.name;
}

const OptionCase OptionCases[] = {
	{"Help", {"--help"}, 0, Usage + "\n", ""},
	{"HelpShort", {"-h"}, 0, Usage + "\n", ""},
	{"HelpAfterCommandWords", {"RED", "ON", "--help"}, 0, Usage + "\n", ""},
	{"Version", {"--version"}, 0, "tamborixel " + Env("TAMBORIXEL_VERSION") + "\n", ""},
	{"VersionShort", {"-V"}, 0, "tamborixel " + Env("TAMBORIXEL_VERSION") + "\n", ""},
	{"UnknownLong", {"--stop"}, 2, "", UnknownOption("--stop")},
	{"UnknownShortBeforeCommand", {"-x", "RED", "ON"}, 2, "", UnknownOption("-x")},
	// No word of the command language starts with a dash.
	{"ArgumentLikeAnOption", {"SLEEP", "-1"}, 2, "", UnknownOption("-1")},
	{"DashAlone", {"-"}, 2, "", UnknownOption("-")},
	{"FirstOptionDecides", {"-x", "--help"}, 2, "", UnknownOption("-x")},
};

class Options : public E2e, public testing::WithParamInterface<OptionCase> {};

TEST_P(Options, AnswerWithoutTouchingTheServer)
{
	const OptionCase &c = GetParam();
	Instance &server = StartServer();
	Instance &run = Launch(WithArgs(c.args));
	ExpectExit(run.process, c.exitCode);
	const std::string out = AsLines(run.process.Output());
	if (c.out.empty())
		EXPECT_EQ(out, "");
	else
		EXPECT_EQ(out.substr(0, c.out.size()), c.out) << out;
	EXPECT_EQ(OwnLines(run.process.Errors()), c.err);
	// Nothing of the start-up ran: no EAPI library, Info.log still there.
	EXPECT_FALSE(TraceExists(run));
	EXPECT_TRUE(InfoLogExists(run));
	// An EXIT sent to the server would have been answered to this
	// machine's reply port before the status request.
	Barrier();
	EXPECT_TRUE(server.process.Running());
	StopWithExit(server);
	EXPECT_EQ(Trace(server), Join({StartTrace, {EndTrace}}));
}

INSTANTIATE_TEST_SUITE_P(Table, Options, testing::ValuesIn(OptionCases), CaseName<OptionCase>);

// The help names every option.
TEST_F(E2e, HelpListsTheOptions)
{
	Instance &run = Launch(WithArgs({"--help"}));
	ExpectExit(run.process, 0);
	const std::string out = AsLines(run.process.Output());
	for (const char *option : {"-h, --help", "-V, --version", "--  ", "Exit status"})
		EXPECT_NE(out.find(option), std::string::npos) << option << " not in\n" << out;
}

struct OutcomeCase {
	const char *name;
	std::vector<std::string> args;
	bool noBoard;
	std::string fail; // EAPI_SIM_FAIL
	int exitCode;
	std::string said; // the last line on standard error, without the name; empty: none
	// Windows takes a command line without line ends.
	bool linuxOnly = false;
};

void PrintTo(const OutcomeCase &c, std::ostream *out)
{
	*out << c.name;
}

const std::string LongLine = "RED ON " + std::string(260, 'X');

const OutcomeCase OutcomeCases[] = {
	{"Worked", {"RED", "ON", "SLEEP", "0.1", "RED", "OFF"}, false, "", 0, ""},
	{"BadArgument", {"RED", "BLINK"}, false, "", 1, "RED BLINK was answered Error"},
	{"BoardRefuses", {"GREEN", "ON"}, false, "EApiGPIOSetLevel:1", 1, "GREEN ON was answered Error"},
	{"NoBoard", {"GREEN", "OFF"}, true, "", 1, "GREEN OFF was answered Error"},
	{"OneOfSeveral", {"RED", "ON", "SLEEP", "11", "GREEN", "ON"}, false, "", 1, "SLEEP 11 was answered Error"},
	// BLINK is RED's argument; GREEN then has none.
	{"Several", {"RED", "BLINK", "GREEN"}, false, "", 1, "RED BLINK, GREEN were answered Error"},
	{"LongerThanALine", {LongLine}, false, "", 1,
	 "the command line, longer than 259 characters, was answered Error"},
	// The line ends at its first line end, as a datagram's does.
	{"OnlyTheFirstLineRuns", {"RED", "BLINK\n" + std::string(300, 'X')}, false, "", 1, "RED BLINK was answered Error",
	 true},
	// Words that are no command get no reply, so nothing failed.
	{"NoCommand", {"HELLO"}, false, "", 0, ""},
};

class OneShotOutcome : public E2e, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(OneShotOutcome, IsTheExitStatus)
{
	const OutcomeCase &c = GetParam();
	if (c.linuxOnly && Windows())
		GTEST_SKIP() << "a Windows command line has no line ends";
	LaunchOptions options = WithArgs(c.args);
	options.noBoard = c.noBoard;
	options.fail = c.fail;
	Instance &run = Launch(options);
	ExpectExit(run.process, c.exitCode);
	EXPECT_EQ(AsLines(run.process.Output()), "");
	const std::string said = OwnLines(run.process.Errors());
	if (c.said.empty()) {
		EXPECT_EQ(said, "");
		return;
	}
	const std::string last = "tamborixel: " + c.said + "\n";
	ASSERT_GE(said.size(), last.size()) << said;
	EXPECT_EQ(said.substr(said.size() - last.size()), last) << said;
	EXPECT_EQ(said.find(last), said.size() - last.size()) << "said more than once:\n" << said;
}

INSTANTIATE_TEST_SUITE_P(Table, OneShotOutcome, testing::ValuesIn(OutcomeCases), CaseName<OutcomeCase>);

} // namespace
