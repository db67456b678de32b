// The command language, fed through ProcessCommandData one datagram at a
// time, against recording outputs, replies, clock and pause.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command/processor.h"
#include "tests/support/case_name.h"
#include "tests/unit/command_fakes.h"

namespace {

// Feed writes this into reply before every datagram; R prefixes the event WorldSendReply records
// for it, at the port 3111 the cases expect every reply to go to.
const char Requester[] = "10.0.0.7";
// Equal to FakeWorld's starting now, so an armed deadline is checked as Start plus the seconds a
// CLEAR gave.
const std::int64_t Start = 1000000;

std::string R(const std::string &text)
{
	return "reply 10.0.0.7:3111 " + text;
}

// State one client's datagrams share: pending carries an unfinished line to the next datagram,
// reply holds where answers go, and deadline holds the reset time a CLEAR armed, with 0 meaning
// none.
struct Session {
	char text[NewTextSize] = {};
	PendingLine pending = {};
	ReplyAddress reply = {};
	ResetDeadline deadline = 0;

	// Clears text so a short datagram carries no bytes of a longer earlier one, and rewrites reply
	// each time because RESET and an expired deadline empty it; the length test expects a return
	// of 1 when the text was dropped.
	int Feed(const std::string &datagram)
	{
		std::memset(text, 0, sizeof text);
		std::memcpy(text, datagram.data(), datagram.size());
		std::strcpy(reply, Requester);
		return ProcessCommandData(text, pending, reply, &deadline);
	}
};

struct Case {
	const char *name;
	std::vector<std::string> datagrams;
	std::vector<std::string> events;
	std::optional<std::int64_t> deadline; // seconds after Start; none: not armed
};

class CommandLanguage : public ::testing::TestWithParam<Case> {
protected:
	void SetUp() override { ResetFakeWorld(); }
};

// Comparing the whole timeline checks order as well as content, so an extra or missing reply fails
// a row as much as a wrong one.
TEST_P(CommandLanguage, GivesTheseSwitchesPausesAndReplies)
{
	const Case &c = GetParam();
	Session session;
	for (const std::string &datagram : c.datagrams)
		session.Feed(datagram);
	EXPECT_EQ(fake.events, c.events);
	// An unarmed deadline must read exactly 0; an armed one is compared with Start plus the row's
	// seconds.
	if (c.deadline)
		EXPECT_EQ(session.deadline, Start + *c.deadline);
	else
		EXPECT_EQ(session.deadline, 0);
}

// Rows worth tracing: a line runs only at its CR or LF, and only a datagram's first line runs;
// CLEAR saturates to 32 bits, so 99999999999 arms Start + 2147483647; SLEEP multiplies by 1000 and
// truncates, and the double nearest 2.01 lies just below it, giving 2009 ms; SLEEP outside 0 to 10
// answers Error, while text that is not a number sleeps 0; a word takes the next token as its
// argument even when it is a keyword; RESET and EXIT are found inside words and across datagrams.
const Case Cases[] = {
	{"GreenOn", {"GREEN ON\r\n"}, {"switch 1 1", R("GREEN ON OK\n")}, {}},
	{"LowerCase", {"green on\r\n"}, {"switch 1 1", R("GREEN ON OK\n")}, {}},
	{"RedOffWithCrOnly", {"RED OFF\r"}, {"switch 0 0", R("RED OFF OK\n")}, {}},
	{"NoLineEndWaits", {"GREEN ON"}, {}, {}},
	{"LineOverTwoDatagrams", {"GREEN ON", "\r\n"}, {"switch 1 1", R("GREEN ON OK\n")}, {}},
	{"LineOverThreeDatagrams", {"GR", "EEN O", "N\n"}, {"switch 1 1", R("GREEN ON OK\n")}, {}},
	{"OnlyFirstLineOfDatagramRuns", {"RED ON\r\nGREEN ON\r\n"}, {"switch 0 1", R("RED ON OK\n")}, {}},
	{"LfIsStatus", {"\n"}, {R("Status OK\n")}, {}},
	{"CrLfIsStatus", {"\r\n"}, {R("Status OK\n")}, {}},
	{"StatusWithDeadline", {"CLEAR 30\r\n", "\r\n"},
	 {R("CLEAR 30 OK\n"), R("Status OK, time to reset: 30 sek\n")}, 30},
	{"StatusWithPassedDeadline", {"CLEAR -5\r\n", "\r\n"},
	 {R("CLEAR -5 OK\n"), R("Status OK, time to reset: -5 sek\n")}, -5},
	{"StatusRightAfterClear", {"CLEAR\r\n", "\r\n"},
	 {R("CLEAR NOW OK\n"), R("Status OK, time to reset: 0 sek\n")}, 0},
	{"UnknownWordsGetNoReply", {"HELLO WORLD\r\n"}, {}, {}},
	{"ClearAlone", {"CLEAR\r\n"}, {R("CLEAR NOW OK\n")}, 0},
	{"ClearNow", {"CLEAR NOW\r\n"}, {R("CLEAR NOW OK\n")}, 0},
	{"ClearWithText", {"CLEAR ABC\r\n"}, {R("CLEAR ABC OK\n")}, 0},
	{"ClearWithEmptyArgument", {"CLEAR \r\n"}, {R("CLEAR  OK\n")}, 0},
	{"ClearLeadingNumber", {"CLEAR 12AB\r\n"}, {R("CLEAR 12AB OK\n")}, 12},
	{"ClearBeyond32Bits", {"CLEAR 99999999999\r\n"}, {R("CLEAR 99999999999 OK\n")}, 2147483647},
	{"ClearBelow32Bits", {"CLEAR -99999999999\r\n"}, {R("CLEAR -99999999999 OK\n")}, -2147483648LL},
	{"StatusAtTheEdgeOf32Bits", {"CLEAR 2147483647\r\n", "\r\n"},
	 {R("CLEAR 2147483647 OK\n"), R("Status OK, time to reset: 2147483647 sek\n")}, 2147483647},
	{"SleepHalf", {"SLEEP 0.5\r\n"}, {"pause 500", R("SLEEP 0.5 OK\n")}, {}},
	{"SleepZero", {"SLEEP 0\r\n"}, {"pause 0", R("SLEEP 0 OK\n")}, {}},
	{"SleepTen", {"SLEEP 10\r\n"}, {"pause 10000", R("SLEEP 10 OK\n")}, {}},
	{"SleepProductTruncated", {"SLEEP 2.01\r\n"}, {"pause 2009", R("SLEEP 2.01 OK\n")}, {}},
	{"SleepAboveTen", {"SLEEP 10.5\r\n"}, {R("Error\n")}, {}},
	{"SleepNegative", {"SLEEP -1\r\n"}, {R("Error\n")}, {}},
	{"SleepNan", {"SLEEP NAN\r\n"}, {R("Error\n")}, {}},
	{"SleepInfinity", {"SLEEP INF\r\n"}, {R("Error\n")}, {}},
	{"SleepHexadecimal", {"SLEEP 0x2\r\n"}, {"pause 2000", R("SLEEP 0X2 OK\n")}, {}},
	{"SleepExponent", {"SLEEP 1e1\r\n"}, {"pause 10000", R("SLEEP 1E1 OK\n")}, {}},
	{"SleepAlone", {"SLEEP\r\n"}, {R("Error\n")}, {}},
	{"SleepText", {"SLEEP ABC\r\n"}, {"pause 0", R("SLEEP ABC OK\n")}, {}},
	{"SleepEmptyArgument", {"SLEEP \r\n"}, {"pause 0", R("SLEEP  OK\n")}, {}},
	{"SleepClearsDeadline", {"CLEAR 30\r\n", "SLEEP 0\r\n"}, {R("CLEAR 30 OK\n"), "pause 0", R("SLEEP 0 OK\n")}, {}},
	{"FailedSleepClearsDeadline", {"CLEAR 30\r\n", "SLEEP 11\r\n"}, {R("CLEAR 30 OK\n"), R("Error\n")}, {}},
	{"RedBlink", {"CLEAR 30\r\n", "RED BLINK\r\n"}, {R("CLEAR 30 OK\n"), R("Error\n")}, {}},
	{"RedAlone", {"CLEAR 30\r\n", "RED\r\n"}, {R("CLEAR 30 OK\n"), R("Error\n")}, {}},
	{"GreenWithoutArgument", {"GREEN\r\n"}, {R("Error\n")}, {}},
	{"SeveralCommandsInOrder", {"RED ON SLEEP 1 RED OFF\r\n"},
	 {"switch 0 1", R("RED ON OK\n"), "pause 1000", R("SLEEP 1 OK\n"), "switch 0 0", R("RED OFF OK\n")}, {}},
	{"ClearHandsItsArgumentToSleep", {"CLEAR SLEEP 2\r\n"},
	 {R("CLEAR SLEEP OK\n"), "pause 2000", R("SLEEP 2 OK\n")}, {}},
	{"ClearHandsItsArgumentToRed", {"CLEAR RED ON\r\n"},
	 {R("CLEAR RED OK\n"), "switch 0 1", R("RED ON OK\n")}, {}},
	{"RedHandsItsArgumentToGreen", {"RED GREEN ON\r\n"}, {R("Error\n"), "switch 1 1", R("GREEN ON OK\n")}, {}},
	{"SleepHandsItsArgumentToRed", {"SLEEP RED ON\r\n"},
	 {"pause 0", R("SLEEP RED OK\n"), "switch 0 1", R("RED ON OK\n")}, {}},
	{"ClearClear", {"CLEAR CLEAR 5\r\n"}, {R("CLEAR CLEAR OK\n")}, 0},
	{"DoubleSpaceGivesEmptyArgument", {"RED  ON\r\n"}, {R("Error\n")}, {}},
	{"QuotedArgument", {"SLEEP \"2\"\r\n"}, {"pause 2000", R("SLEEP 2 OK\n")}, {}},
	{"QuotedArgumentWithSpaces", {"SLEEP \"1 2\"X RED ON\r\n"},
	 {"pause 1000", R("SLEEP 1 2 OK\n"), "switch 0 1", R("RED ON OK\n")}, {}},
	{"UnclosedQuoteTakesTheRest", {"SLEEP \"2 RED ON\r\n"}, {"pause 2000", R("SLEEP 2 RED ON OK\n")}, {}},
	{"QuoteInsideToken", {"A\"B C\"D RED ON\r\n"}, {"switch 0 1", R("RED ON OK\n")}, {}},
	{"ResetAsLineDoesNothing", {"RESET\r\n"}, {}, {}},
	{"ResetPendingSwitchesBothOff", {"CLEAR 30\r\n", "RESET", "GREEN ON\r\n"},
	 {R("CLEAR 30 OK\n"), "switch 1 0", "switch 0 0"}, {}},
	{"ResetPendingSwallowsExit", {"RESET", "EXIT\r\n"}, {"switch 1 0", "switch 0 0"}, {}},
	{"ResetInsideWord", {"PRESETS", "\r\n"}, {"switch 1 0", "switch 0 0"}, {}},
	{"ExitWithoutLineEnd", {"exit"}, {R("Exiting...\n"), "quit"}, {}},
	{"ExitInsideWord", {"NEXIT\r\n"}, {R("Exiting...\n"), "quit"}, {}},
	{"ExitOverTwoDatagrams", {"EX", "IT"}, {R("Exiting...\n"), "quit"}, {}},
	{"ExitAfterLineEndIsLost", {"RED ON\nEXIT"}, {"switch 0 1", R("RED ON OK\n")}, {}},
	{"ExitBeforeCommandsRunsNothing", {"EXIT RED ON\r\n"}, {R("Exiting...\n"), "quit"}, {}},
	{"SpaceOnlyGetsNoReply", {" \r\n"}, {}, {}},
	{"LeadingSpaceStillRuns", {" RED ON\r\n"}, {"switch 0 1", R("RED ON OK\n")}, {}},
	{"TabIsNoSeparator", {"RED\tON\r\n"}, {}, {}},
	{"CrFirstGivesStatus", {"\rRED ON\n"}, {R("Status OK\n")}, {}},
	{"CrThenLfInNextDatagram", {"RED ON\r", "\n"}, {"switch 0 1", R("RED ON OK\n"), R("Status OK\n")}, {}},
	{"LfBeforeCrCutsAtLf", {"RED ON\n\rGREEN ON"}, {"switch 0 1", R("RED ON OK\n")}, {}},
	// 198 empty tokens, then RED as the 199th: its argument is never made.
	{"TokenCapCutsArgument", {std::string(198, ' ') + "RED ON\r\n"}, {R("Error\n")}, {}},
	{"TokenCapLastPairFits", {std::string(197, ' ') + "RED ON\r\n"}, {"switch 0 1", R("RED ON OK\n")}, {}},
	{"LineOfWorkingLineSizeRuns", {"RED ON " + std::string(252, 'X') + "\r\n"}, {"switch 0 1", R("RED ON OK\n")}, {}},
	{"LineTooLongForWorkingLine", {"RED ON " + std::string(253, 'X') + "\r\n"}, {R("Error\n")}, {}},
	{"TooLongLineEmptiesPending", {"RED ON " + std::string(253, 'X') + "\r\n", "GREEN ON\r\n"},
	 {R("Error\n"), "switch 1 1", R("GREEN ON OK\n")}, {}},
	{"LongLineOverDatagrams", {std::string(200, ' '), std::string(100, ' ') + "RED ON\r\n"}, {R("Error\n")}, {}},
};

// The size rows fix the working line: "RED ON " plus 252 characters (259) before the line end
// runs, one more answers Error and leaves nothing pending for the next datagram.
INSTANTIATE_TEST_SUITE_P(Table, CommandLanguage, ::testing::ValuesIn(Cases), CaseName<Case>);

class CommandProcessor : public ::testing::Test {
protected:
	void SetUp() override { ResetFakeWorld(); }
	Session session;
};

// The pending line keeps at most 1022 characters: 1000 + 22 stays, and the 1023rd, alone or inside
// a bigger datagram, makes Feed return 1 and empties the line without any reply or switch.
TEST_F(CommandProcessor, LengthRuleDropsTextAndEmptiesPendingLine)
{
	EXPECT_EQ(session.Feed(std::string(1000, 'A')), 0);
	EXPECT_EQ(session.Feed(std::string(22, 'B')), 0);
	EXPECT_EQ(std::strlen(session.pending), 1022u);
	EXPECT_EQ(session.Feed("C"), 1);
	EXPECT_EQ(std::strlen(session.pending), 0u);
	// Every byte must be zero, not just the first, so no tail of the dropped text can come back in
	// a later line.
	for (std::size_t i = 0; i < PendingLineSize; i++)
		ASSERT_EQ(session.pending[i], 0) << "byte " << i;

	EXPECT_EQ(session.Feed(std::string(1000, 'A')), 0);
	EXPECT_EQ(session.Feed(std::string(23, 'B')), 1);
	EXPECT_EQ(session.pending[0], 0);
	EXPECT_TRUE(fake.events.empty());
}

// RESET NOW arms a pending reset; the next datagram is consumed by it and leaves text, pending
// line, reply address and the CLEAR 5 deadline all empty, although Feed had just written the
// requester into reply.
TEST_F(CommandProcessor, ResetEmptiesTextPendingLineAndReplyAddress)
{
	session.Feed("CLEAR 5\r\n");
	session.Feed("RESET NOW");
	session.Feed("GREEN ON\r\n");
	EXPECT_EQ(session.text[0], 0);
	EXPECT_EQ(session.pending[0], 0);
	EXPECT_EQ(session.reply[0], 0);
	EXPECT_EQ(session.deadline, 0);
}

// After EXIT the pending line still holds the upper-cased line without its CR LF, and the text
// after the line end is not added.
TEST_F(CommandProcessor, ExitKeepsTheUpperCasedPendingLine)
{
	session.Feed("red exit\r\nmore");
	EXPECT_STREQ(session.pending, "RED EXIT");
}

// redResult = 1 makes GPIO 0's switch fail: RED ON answers Error, GREEN ON after it still runs,
// and the CLEAR 30 deadline is cleared all the same.
TEST_F(CommandProcessor, FailedSwitchRepliesErrorAndStillClearsDeadline)
{
	fake.redResult = 1;
	session.Feed("CLEAR 30\r\n");
	session.Feed("RED ON GREEN ON\r\n");
	const std::vector<std::string> expected = {R("CLEAR 30 OK\n"), "switch 0 1", R("Error\n"), "switch 1 1",
	                                           R("GREEN ON OK\n")};
	EXPECT_EQ(fake.events, expected);
	EXPECT_EQ(session.deadline, 0);
}

// A failing GREEN switch does not stop the reset from switching RED off after it.
TEST_F(CommandProcessor, ResetTriesRedWhenGreenFails)
{
	fake.greenResult = 1;
	session.Feed("RESET");
	session.Feed("x");
	const std::vector<std::string> expected = {"switch 1 0", "switch 0 0"};
	EXPECT_EQ(fake.events, expected);
}

// stopDuringPause makes WorldPause raise the stop and return 1, so the SLEEP gets no OK and GREEN
// ON never runs.
TEST_F(CommandProcessor, StopDuringSleepEndsTheLineWithoutReply)
{
	fake.stopDuringPause = 1;
	session.Feed("RED ON SLEEP 5 GREEN ON\r\n");
	const std::vector<std::string> expected = {"switch 0 1", R("RED ON OK\n"), "pause 5000"};
	EXPECT_EQ(fake.events, expected);
}

// With the stop already raised, a complete line produces no switch and no reply.
TEST_F(CommandProcessor, NothingRunsOnceTheStopIsRaised)
{
	fake.stopRaised = 1;
	session.Feed("RED ON\r\n");
	EXPECT_TRUE(fake.events.empty());
}

// CLEAR 5 at Start arms Start + 5; at Start + 5 nothing happens because it fires only once now is
// past it, and at Start + 6 it returns 1 and switches both lines off.
TEST_F(CommandProcessor, DeadlineFiresOnlyOnceItsSecondHasPassed)
{
	EXPECT_EQ(ExpireResetDeadline(session.pending, session.reply, &session.deadline), 0);
	session.Feed("CLEAR 5\r\n");
	// A partial line with no line end, which must survive until the expiry and then be emptied by
	// it.
	session.Feed("GREEN");
	fake.events.clear();
	fake.now = Start + 5;
	EXPECT_EQ(ExpireResetDeadline(session.pending, session.reply, &session.deadline), 0);
	EXPECT_TRUE(fake.events.empty());
	EXPECT_STREQ(session.pending, "GREEN");

	fake.now = Start + 6;
	EXPECT_EQ(ExpireResetDeadline(session.pending, session.reply, &session.deadline), 1);
	// GREEN before RED; the partial line and the reply address are gone.
	const std::vector<std::string> expected = {"switch 1 0", "switch 0 0"};
	EXPECT_EQ(fake.events, expected);
	EXPECT_EQ(session.deadline, 0);
	EXPECT_STREQ(session.pending, "");
	EXPECT_STREQ(session.reply, "");
	// Having fired, the deadline is back at 0, so a further look reports nothing.
	EXPECT_EQ(ExpireResetDeadline(session.pending, session.reply, &session.deadline), 0);
}

// CLEAR -5 arms Start - 5, already past at the unchanged clock, so the very next look fires.
TEST_F(CommandProcessor, DeadlineInThePastFiresAtTheNextLook)
{
	session.Feed("CLEAR -5\r\n");
	fake.events.clear();
	EXPECT_EQ(ExpireResetDeadline(session.pending, session.reply, &session.deadline), 1);
	const std::vector<std::string> expected = {"switch 1 0", "switch 0 0"};
	EXPECT_EQ(fake.events, expected);
}

// The 250-digit argument is cut so the reply fills ReplyTextSize - 1 characters and still ends in
// " OK\n"; the number itself saturates, arming Start + 2147483647.
TEST_F(CommandProcessor, OverlongArgumentIsCutSoThatReplyEndsInOk)
{
	const std::string argument(250, '7');
	session.Feed("CLEAR " + argument + "\r\n");
	ASSERT_EQ(fake.events.size(), 1u);
	const std::string reply = fake.events[0].substr(R("").size());
	EXPECT_EQ(reply.size(), ReplyTextSize - 1);
	EXPECT_EQ(reply.substr(0, 6 + 10), "CLEAR " + argument.substr(0, 10));
	EXPECT_EQ(reply.substr(reply.size() - 4), " OK\n");
	EXPECT_EQ(session.deadline, Start + 2147483647);
}

// "CLEAR " (6), 245 digits and " OK\n" (4) make 255 characters, the longest reply; a 246th digit
// is cut off, so both replies read the same.
TEST_F(CommandProcessor, ArgumentThatJustFitsIsNotCut)
{
	const std::string fits(245, '1');
	session.Feed("CLEAR " + fits + "\r\n");
	session.Feed("CLEAR " + fits + "2\r\n");
	const std::vector<std::string> expected = {R("CLEAR " + fits + " OK\n"), R("CLEAR " + fits + " OK\n")};
	EXPECT_EQ(fake.events, expected);
}

struct TokenCase {
	const char *name;
	std::string text;
	std::vector<std::string> tokens;
	int unclosed = 0; // what SplitTokens answers: 1 for a quote left open
};

class TokenSplitter : public ::testing::TestWithParam<TokenCase> {};

// Slots start null so the first null one ends what SplitTokens filled; the text goes into a zeroed
// buffer so it ends in a NUL.
TEST_P(TokenSplitter, MakesTheseTokens)
{
	const TokenCase &c = GetParam();
	char text[WorkingLineSize] = {};
	std::memcpy(text, c.text.data(), c.text.size());
	char *tokens[TokenSlots];
	for (char *&slot : tokens)
		slot = nullptr;
	EXPECT_EQ(SplitTokens(text, tokens), c.unclosed);
	std::vector<std::string> made;
	for (int i = 0; i < TokenSlots && tokens[i] != nullptr; i++)
		made.emplace_back(tokens[i]);
	EXPECT_EQ(made, c.tokens);
}

// Each space ends a token, so n spaces give n + 1 tokens; tab is ordinary text; a quote opens only
// at a token's start, text after its closing quote up to the next space is dropped, and an
// unclosed quote takes the rest and makes SplitTokens answer 1; 250 spaces give only 199 tokens.
const TokenCase TokenCases[] = {
	{"Empty", "", {}},
	{"One", "RED", {"RED"}},
	{"Two", "RED ON", {"RED", "ON"}},
	{"DoubleSpace", "A  B", {"A", "", "B"}},
	{"LeadingSpace", " A", {"", "A"}},
	{"TrailingSpace", "A ", {"A", ""}},
	{"OnlySpace", " ", {"", ""}},
	{"Tab", "A\tB", {"A\tB"}},
	{"Quoted", "\"A B\" C", {"A B", "C"}},
	{"AfterClosingQuoteDropped", "\"A B\"XY C", {"A B", "C"}},
	{"QuoteInside", "A\"B C", {"A\"B", "C"}},
	{"EmptyQuotes", "\"\" A", {"", "A"}},
	{"Unclosed", "\"A B C", {"A B C"}, 1},
	{"UnclosedAtEnd", "A \"", {"A", ""}, 1},
	{"QuoteOpenedAfterClosedOne", "\"A\" \"B", {"A", "B"}, 1},
	{"AtMost199", std::string(250, ' '), std::vector<std::string>(199, "")},
};

INSTANTIATE_TEST_SUITE_P(Table, TokenSplitter, ::testing::ValuesIn(TokenCases), CaseName<TokenCase>);

// Like atoi, leading whitespace and one sign are skipped, digits are read until the first other
// character, and no digit gives 0; unlike atoi, values beyond 32 bits saturate to its ends.
TEST(WholeNumber, ReadsAsAtoiWithSaturation)
{
	const struct {
		const char *text;
		std::int32_t value;
	} cases[] = {
		{"30", 30}, {" \t\n42x", 42}, {"-5", -5}, {"+7", 7}, {"ABC", 0}, {"", 0}, {"- 5", 0}, {"--5", 0},
		{"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999999999999", 2147483647},
		{"-2147483648", -2147483647 - 1}, {"-2147483649", -2147483647 - 1}, {"00012", 12},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ReadWholeNumber(c.text), c.value) << c.text;
}

struct ReplyCase {
	const char *name;
	std::string text;
	ReplyKind kind;
	std::string keyword = "";  // for ReplyOk
	std::string argument = ""; // for ReplyOk
	int timed = 0;             // for ReplyStatus
};

class ReplyReader : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReader, ReadsTheForm)
{
	const ReplyCase &c = GetParam();
	ReadReply read;
	// The return value and read.kind must agree; timed is compared on every row, so it must stay 0
	// for anything but a timed status.
	ASSERT_EQ(ReadReplyText(c.text.data(), c.text.size(), &read), c.kind);
	EXPECT_EQ(read.kind, c.kind);
	if (c.kind == ReplyOk) {
		EXPECT_EQ(read.keyword, c.keyword);
		EXPECT_EQ(std::string(read.argument, read.argumentLength), c.argument);
	}
	EXPECT_EQ(read.timed, c.timed);
}

// A timed status needs one to ten digits after an optional sign, which covers -2147483648; an OK
// reply needs an upper-case command word, a space, a possibly empty argument and " OK\n", and is
// refused beyond 255 characters.
const ReplyCase ReplyCases[] = {
	{"Error", "Error\n", ReplyError},
	{"Exiting", "Exiting...\n", ReplyExiting},
	{"Status", "Status OK\n", ReplyStatus},
	{"TimedStatus", "Status OK, time to reset: 30 sek\n", ReplyStatus, "", "", 1},
	{"PassedDeadline", "Status OK, time to reset: -5 sek\n", ReplyStatus, "", "", 1},
	{"LowestSeconds", "Status OK, time to reset: -2147483648 sek\n", ReplyStatus, "", "", 1},
	{"NoSeconds", "Status OK, time to reset:  sek\n", ReplyUnknown},
	{"ElevenDigits", "Status OK, time to reset: 12345678901 sek\n", ReplyUnknown},
	{"SignOnly", "Status OK, time to reset: - sek\n", ReplyUnknown},
	{"Switch", "RED ON OK\n", ReplyOk, "RED", "ON"},
	{"AnyArgument", "GREEN BLUE OK\n", ReplyOk, "GREEN", "BLUE"},
	{"ClearNow", "CLEAR NOW OK\n", ReplyOk, "CLEAR", "NOW"},
	{"EmptyArgument", "CLEAR  OK\n", ReplyOk, "CLEAR", ""},
	{"ArgumentWithSpaces", "SLEEP A B OK\n", ReplyOk, "SLEEP", "A B"},
	{"NoCommandWord", "BLUE ON OK\n", ReplyUnknown},
	{"NoSpaceAfterWord", "REDON OK\n", ReplyUnknown},
	{"NoArgumentRoom", "RED OK\n", ReplyUnknown},
	{"NoLineFeed", "Error", ReplyUnknown},
	{"OkWithoutLineFeed", "RED ON OK", ReplyUnknown},
	{"LowerCase", "red on OK\n", ReplyUnknown},
	{"LongestOk", "SLEEP " + std::string(245, '1') + " OK\n", ReplyOk, "SLEEP", std::string(245, '1')},
	{"LongerThanAnyReply", "SLEEP " + std::string(246, '1') + " OK\n", ReplyUnknown},
};

INSTANTIATE_TEST_SUITE_P(Table, ReplyReader, ::testing::ValuesIn(ReplyCases), CaseName<ReplyCase>);

// What the processor sends reads back as what it says.
TEST(ReplyTexts, ReadAsWhatTheProcessorFormats)
{
	char reply[ReplyTextSize];
	ReadReply read;
	// The formatter cuts a 300-character argument so the reply still parses, leaving 255 minus the
	// 10 of "SLEEP  OK\n": 245 characters.
	FormatOkReply(reply, "SLEEP", std::string(300, '9').c_str());
	ASSERT_EQ(ReadReplyText(reply, std::strlen(reply), &read), ReplyOk);
	EXPECT_EQ(read.argumentLength, ReplyTextSize - 1 - std::strlen("SLEEP  OK\n"));
	// Both 32-bit ends are included, so the widest status the formatter writes still reads back as
	// timed.
	for (const std::int32_t seconds : {0, 30, -1, 2147483647, -2147483647 - 1}) {
		FormatTimedStatusReply(reply, seconds);
		EXPECT_EQ(ReadReplyText(reply, std::strlen(reply), &read), ReplyStatus) << reply;
		EXPECT_EQ(read.timed, 1) << reply;
	}
}

} // namespace
