/*
 * Table-driven tests of the client's line logic. They cover predicting which replies a server
 * sends for a line, matching received datagrams against those predictions, joining argument words
 * into one line, and escaping bytes for display. The Line table is checked twice: against
 * ReadExpectedReplies and CountReplies, and against the replies of the server's own
 * ProcessCommandData running on fake hardware. That second check runs under both board results and
 * three reset deadlines. The Match, Uncounted, Join and Escape tables each test one function on
 * its own.
 */
#include "client/line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/processor.h"
#include "tests/support/case_name.h"
#include "tests/unit/command_fakes.h"

namespace {

// What one reply of a line may be, as the table writes it.
struct Slot {
	// Only FormOk and FormOkOrError use ok; the other forms carry no text to compare.
	ReplyForm form;
	std::string ok; // without its LF
};

Slot Ok(const std::string &text) { return {FormOk, text}; }
// For switches the board may refuse, where either the echo or "Error" can come back.
Slot OkOrError(const std::string &text) { return {FormOkOrError, text}; }
Slot Error() { return {FormError, ""}; }
Slot Status() { return {FormStatus, ""}; }
Slot Exiting() { return {FormExiting, ""}; }

struct LineCase {
	const char *name;
	std::string line;
	std::vector<Slot> replies;
	// When true, replies is left empty, and only the count marker and the form of whatever the
	// server sends are checked.
	bool unknown; // servers differ: the replies cannot be told ahead
};

// "RED ON " plus these 253 characters is 260, one more than the 7 + 252 = 259 of longest_runnable.
const std::string LongX(253, 'X');

// Replies are listed in the order the server sends them, and an empty list means the line brings
// none. In the cut rows, "CLEAR " + 245 X + " OK" is 254 characters, and the LF makes 255; "SLEEP
// 0" + 244 zeros + " OK" comes to the same.
const LineCase LineCases[] = {
	{"status", "", {Status()}, false},
	{"one_command", "RED ON", {OkOrError("RED ON OK")}, false},
	{"lower_case", "green off", {OkOrError("GREEN OFF OK")}, false},
	{"three_commands", "RED ON SLEEP 1 RED OFF",
	 {OkOrError("RED ON OK"), Ok("SLEEP 1 OK"), OkOrError("RED OFF OK")}, false},
	{"all_kinds", "RED ON GREEN ON RED OFF GREEN OFF SLEEP 0 CLEAR 5",
	 {OkOrError("RED ON OK"), OkOrError("GREEN ON OK"), OkOrError("RED OFF OK"), OkOrError("GREEN OFF OK"),
	  Ok("SLEEP 0 OK"), Ok("CLEAR 5 OK")},
	 false},
	{"clear_now", "CLEAR", {Ok("CLEAR NOW OK")}, false},
	{"clear_seconds", "CLEAR 30", {Ok("CLEAR 30 OK")}, false},
	{"clear_anything", "clear soon", {Ok("CLEAR SOON OK")}, false},
	{"clear_negative", "CLEAR -5", {Ok("CLEAR -5 OK")}, false},
	// The argument is handed on: it is tried as the next command.
	{"clear_hands_on_sleep", "CLEAR SLEEP 2", {Ok("CLEAR SLEEP OK"), Ok("SLEEP 2 OK")}, false},
	{"clear_hands_on_red", "CLEAR RED ON", {Ok("CLEAR RED OK"), OkOrError("RED ON OK")}, false},
	{"clear_hands_on_green", "CLEAR GREEN OFF", {Ok("CLEAR GREEN OK"), OkOrError("GREEN OFF OK")}, false},
	// atof("RED") is 0: a pause of nothing, then RED runs.
	{"sleep_hands_on_red", "SLEEP RED ON", {Ok("SLEEP RED OK"), OkOrError("RED ON OK")}, false},
	{"red_hands_on_green", "RED GREEN ON", {Error(), OkOrError("GREEN ON OK")}, false},
	{"clear_sleep_red_green", "CLEAR SLEEP RED GREEN",
	 {Ok("CLEAR SLEEP OK"), Ok("SLEEP RED OK"), Error(), Error()}, false},
	// ... but only to the commands after it in the server's order.
	{"clear_not_again", "CLEAR CLEAR", {Ok("CLEAR CLEAR OK")}, false},
	{"red_not_again", "RED RED ON", {Error()}, false},
	{"green_hands_on_nothing", "GREEN RED ON", {Error()}, false},
	{"red_not_back_to_sleep", "RED SLEEP 1", {Error()}, false},
	{"red_without_argument", "RED", {Error()}, false},
	{"green_without_argument", "GREEN", {Error()}, false},
	{"bad_argument", "RED BLINK", {Error()}, false},
	{"on_in_lower_case_is_on", "red on", {OkOrError("RED ON OK")}, false},
	// SLEEP reads its argument as atof does: within 0 to 10 it cannot fail.
	{"sleep_without_argument", "SLEEP", {Error()}, false},
	{"sleep_zero", "SLEEP 0", {Ok("SLEEP 0 OK")}, false},
	{"sleep_longest", "SLEEP 10", {Ok("SLEEP 10 OK")}, false},
	{"sleep_one_over", "SLEEP 10.001", {Error()}, false},
	{"sleep_eleven", "SLEEP 11", {Error()}, false},
	{"sleep_negative", "SLEEP -1", {Error()}, false},
	{"sleep_word_is_zero", "SLEEP ABC", {Ok("SLEEP ABC OK")}, false},
	{"sleep_number_then_word", "SLEEP 0.5S", {Ok("SLEEP 0.5S OK")}, false},
	{"sleep_nan", "SLEEP NAN", {Error()}, false},
	{"sleep_infinity", "SLEEP INF", {Error()}, false},
	{"sleep_exponent", "SLEEP 1E1", {Ok("SLEEP 1E1 OK")}, false},
	{"sleep_hex", "SLEEP 0XA", {Ok("SLEEP 0XA OK")}, false},
	{"no_command", "HELLO WORLD", {}, false},
	{"words_around", "PLEASE GREEN ON NOW", {OkOrError("GREEN ON OK")}, false},
	{"double_space", "RED  ON", {Error()}, false},
	{"empty_argument_of_clear", "CLEAR  5", {Ok("CLEAR  OK")}, false},
	{"leading_space", " RED ON", {OkOrError("RED ON OK")}, false},
	{"trailing_space", "RED ON ", {OkOrError("RED ON OK")}, false},
	{"space_only", " ", {}, false},
	{"tab_is_no_separator", "RED\tON", {}, false},
	{"quoted_command", "\"RED\" ON", {OkOrError("RED ON OK")}, false},
	{"quoted_words_are_one", "\"RED ON\"", {}, false},
	{"quoted_argument_with_space", "CLEAR \"A B\"", {Ok("CLEAR A B OK")}, false},
	{"after_closing_quote_dropped", "\"RE\"D ON", {}, false},
	{"quoted_argument", "CLEAR \"SLEEP\" 1", {Ok("CLEAR SLEEP OK"), Ok("SLEEP 1 OK")}, false},
	{"exit", "EXIT", {Exiting()}, false},
	{"exit_lower_case", "exit", {Exiting()}, false},
	{"exit_inside_a_word", "TEXITS", {Exiting()}, false},
	{"exit_ends_everything", "RED ON SLEEP 1 EXIT", {Exiting()}, false},
	{"exit_quoted", "RED \"EXIT", {Exiting()}, false},
	{"exit_in_long_line", "EXIT " + std::string(400, 'X'), {Exiting()}, false},
	{"longest_runnable", "RED ON " + std::string(252, 'X'), {OkOrError("RED ON OK")}, false},
	// The echoed argument is cut so that the reply fits 255 characters.
	{"longest_argument_cut", "CLEAR " + LongX, {Ok("CLEAR " + std::string(245, 'X') + " OK")}, false},
	{"sleep_argument_cut", "SLEEP 0" + std::string(252, '0'),
	 {Ok("SLEEP 0" + std::string(244, '0') + " OK")}, false},
	// Servers differ on these; the client waits for quiet instead.
	{"one_over_runnable", "RED ON " + LongX, {}, true},
	{"unclosed_quote", "RED \"ON", {}, true},
	{"unclosed_quote_at_the_end", "CLEAR 5 RED \"", {}, true},
};

class Line : public testing::TestWithParam<LineCase> {};

TEST_P(Line, ExpectsTheseReplies)
{
	const LineCase &row = GetParam();
	ExpectedReplies expected;
	const int count = ReadExpectedReplies(row.line.c_str(), &expected);
	// CountReplies must agree with ReadExpectedReplies on every row, the unknown ones included.
	EXPECT_EQ(CountReplies(row.line.c_str()), count);
	if (row.unknown) {
		EXPECT_EQ(count, UnknownReplyCount);
		return;
	}
	// ASSERT stops the row before the loop could index row.replies out of range.
	ASSERT_EQ(count, static_cast<int>(row.replies.size()));
	for (int i = 0; i < count; i++) {
		EXPECT_EQ(expected.replies[i].form, row.replies[static_cast<std::size_t>(i)].form) << i;
		if (expected.replies[i].form == FormOk || expected.replies[i].form == FormOkOrError) {
			// ReadExpectedReplies stores the text with its LF, while the table writes it without
			// one.
			EXPECT_EQ(expected.replies[i].ok, row.replies[static_cast<std::size_t>(i)].ok + "\n") << i;
		}
	}
}

// The replies of the server's own command processor, fed the line as one
// datagram, on a board that does what it is told or refuses every switch,
// with the reset deadline unset, ahead or passed.
std::vector<std::string> ServerReplies(const std::string &line, int boardRefuses, std::int64_t deadline)
{
	// Clears the events and results of the previous call, so only this line's replies are
	// collected.
	ResetFakeWorld();
	// One value sets both switches, so 1 makes every RED and GREEN fail.
	fake.redResult = fake.greenResult = boardRefuses;
	char text[NewTextSize] = {};
	PendingLine pending = {};
	ReplyAddress address = {};
	std::strcpy(address, "127.0.0.1");
	// 0 leaves the deadline unset; any other value is an offset from the fake clock, so -5 lies
	// before fake.now.
	ResetDeadline reset = deadline == 0 ? 0 : fake.now + deadline;
	// The line ends in CR LF as a datagram would. The caller checks that it fits in text with its
	// NUL.
	std::strcpy(text, (line + "\r\n").c_str());
	ProcessCommandData(text, pending, address, &reset);
	const std::string prefix = "reply 127.0.0.1:3111 ";
	std::vector<std::string> replies;
	// rfind at position 0 is a prefix test. Only replies to this address are kept, stripped of the
	// prefix, in the order they were sent.
	for (const std::string &event : fake.events)
		if (event.rfind(prefix, 0) == 0)
			replies.push_back(event.substr(prefix.size()));
	return replies;
}

TEST_P(Line, AgreesWithTheServer)
{
	const LineCase &row = GetParam();
	// The 2 is the CR LF that ServerReplies adds; a strict less-than leaves room for the NUL.
	ASSERT_LT(row.line.size() + 2, static_cast<std::size_t>(NewTextSize));
	ExpectedReplies expected;
	ReadExpectedReplies(row.line.c_str(), &expected);
	for (int refuses = 0; refuses <= 1; refuses++) {
		// 0 is unset, 30 is ahead and -5 has passed, giving six server runs with the two board
		// settings.
		for (std::int64_t deadline : {0, 30, -5}) {
			SCOPED_TRACE(testing::Message() << "board refuses " << refuses << ", deadline " << deadline);
			const std::vector<std::string> replies = ServerReplies(row.line, refuses, deadline);
			if (row.unknown) {
				// For a line whose count cannot be known, each reply the server sends must still
				// be one the client would accept.
				for (const std::string &reply : replies)
					EXPECT_NE(MatchUncountedReply(&expected, reply.data(), reply.size()), ReplyNotOurs)
						<< reply;
				continue;
			}
			// ASSERT keeps the loop within expected.replies.
			ASSERT_EQ(static_cast<int>(replies.size()), expected.count);
			for (int i = 0; i < expected.count; i++) {
				const std::string &reply = replies[static_cast<std::size_t>(i)];
				const ReplyMatch match = MatchReply(&expected.replies[i], reply.data(), reply.size());
				EXPECT_NE(match, ReplyNotOurs) << reply;
				if (expected.replies[i].form == FormOkOrError) {
					// With the board refusing, a switch must come back as an error; with it
					// obeying, as OK.
					EXPECT_EQ(match, refuses ? ReplyCountsError : ReplyCountsOk) << reply;
				}
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Line, testing::ValuesIn(LineCases), CaseName<LineCase>);

struct MatchCase {
	const char *name;
	Slot slot;
	std::string reply;
	ReplyMatch match;
};

// These rows show the rules. A reply must end in exactly one LF with no CR or second reply.
// "Error" counts only where the slot allows it. A status time must be a minus sign or nothing
// followed by digits, and -2147483648 passes while the eleven-digit 12345678901 does not.
const MatchCase MatchCases[] = {
	{"ok", OkOrError("RED ON OK"), "RED ON OK\n", ReplyCountsOk},
	{"error_where_the_board_may_refuse", OkOrError("RED ON OK"), "Error\n", ReplyCountsError},
	{"error_where_nothing_can_fail", Ok("CLEAR 5 OK"), "Error\n", ReplyNotOurs},
	{"error_of_a_bad_argument", Error(), "Error\n", ReplyCountsError},
	{"ok_where_only_error_can_come", Error(), "RED BLINK OK\n", ReplyNotOurs},
	{"another_commands_ok", OkOrError("GREEN ON OK"), "SLEEP 2 OK\n", ReplyNotOurs},
	{"without_its_line_feed", OkOrError("RED ON OK"), "RED ON OK", ReplyNotOurs},
	{"with_carriage_return", OkOrError("RED ON OK"), "RED ON OK\r\n", ReplyNotOurs},
	{"twice_in_one_datagram", OkOrError("RED ON OK"), "RED ON OK\nRED ON OK\n", ReplyNotOurs},
	{"lower_case_error", OkOrError("RED ON OK"), "error\n", ReplyNotOurs},
	{"error_without_line_feed", OkOrError("RED ON OK"), "Error", ReplyNotOurs},
	{"empty", OkOrError("RED ON OK"), "", ReplyNotOurs},
	{"echo_of_the_command", OkOrError("RED ON OK"), "RED ON\r\n", ReplyNotOurs},
	{"nul_inside", OkOrError("RED ON OK"), std::string("RED ON OK\n\0", 11), ReplyNotOurs},
	{"binary", Ok("CLEAR NOW OK"), "\x01\x02\xff\n", ReplyNotOurs},
	{"status", Status(), "Status OK\n", ReplyCountsOk},
	{"status_with_time", Status(), "Status OK, time to reset: 27 sek\n", ReplyCountsOk},
	{"status_time_passed", Status(), "Status OK, time to reset: -5 sek\n", ReplyCountsOk},
	{"status_time_lowest", Status(), "Status OK, time to reset: -2147483648 sek\n", ReplyCountsOk},
	{"status_time_too_long", Status(), "Status OK, time to reset: 12345678901 sek\n", ReplyNotOurs},
	{"status_time_missing", Status(), "Status OK, time to reset:  sek\n", ReplyNotOurs},
	{"status_time_minus_only", Status(), "Status OK, time to reset: - sek\n", ReplyNotOurs},
	{"status_time_plus", Status(), "Status OK, time to reset: +5 sek\n", ReplyNotOurs},
	{"status_time_word", Status(), "Status OK, time to reset: soon sek\n", ReplyNotOurs},
	{"status_is_no_error", Status(), "Error\n", ReplyNotOurs},
	{"exiting", Exiting(), "Exiting...\n", ReplyCountsOk},
	{"exiting_is_not_ok", Ok("CLEAR NOW OK"), "Exiting...\n", ReplyNotOurs},
	{"exit_is_no_error", Exiting(), "Error\n", ReplyNotOurs},
};

class Match : public testing::TestWithParam<MatchCase> {};

TEST_P(Match, CountsOnlyARepliesThatTheLineCanBring)
{
	const MatchCase &row = GetParam();
	// Zeroed so that every field other than form and ok is zero. ok is filled with its LF, as
	// ReadExpectedReplies would fill it.
	ExpectedReply slot = {};
	slot.form = row.slot.form;
	std::snprintf(slot.ok, sizeof slot.ok, "%s\n", row.slot.ok.c_str());
	EXPECT_EQ(MatchReply(&slot, row.reply.data(), row.reply.size()), row.match);
}

INSTANTIATE_TEST_SUITE_P(Table, Match, testing::ValuesIn(MatchCases), CaseName<MatchCase>);

struct UncountedCase {
	const char *name;
	std::string line;
	std::string reply;
	ReplyMatch match;
};

// A reply counts only if its command and argument come from the line with the quote dropped. SLEEP
// counts only with an argument it could accept: "2" is accepted, "20" is over 10. In the last row,
// "CLEAR " + 250 X + " OK\n" is 260 characters, more than one reply holds.
const UncountedCase UncountedCases[] = {
	{"error", "RED \"ON", "Error\n", ReplyCountsError},
	{"switch", "RED \"ON", "RED ON OK\n", ReplyCountsOk},
	{"switch_with_the_quote", "RED \"ON", "RED \"ON OK\n", ReplyNotOurs},
	{"keyword_not_in_the_line", "RED \"ON", "GREEN ON OK\n", ReplyNotOurs},
	{"argument_not_in_the_line", "CLEAR \"5", "CLEAR 6 OK\n", ReplyNotOurs},
	{"argument_with_spaces", "CLEAR \"5 6", "CLEAR 5 6 OK\n", ReplyCountsOk},
	{"clear_now", "CLEAR \"", "CLEAR NOW OK\n", ReplyCountsOk},
	{"sleep_that_reads", "SLEEP \"2", "SLEEP 2 OK\n", ReplyCountsOk},
	{"sleep_that_cannot_read", "SLEEP \"20", "SLEEP 20 OK\n", ReplyNotOurs},
	{"long_line", "CLEAR 1 " + std::string(260, 'X'), "CLEAR 1 OK\n", ReplyCountsOk},
	{"lower_case_line", "red \"on", "RED ON OK\n", ReplyCountsOk},
	{"status", "RED \"ON", "Status OK\n", ReplyNotOurs},
	{"exiting", "RED \"ON", "Exiting...\n", ReplyNotOurs},
	{"junk", "RED \"ON", "\x01\n", ReplyNotOurs},
	{"without_line_feed", "RED \"ON", "RED ON OK", ReplyNotOurs},
	{"line_feed_inside", "RED \"ON", "RED ON\nOK\n", ReplyNotOurs},
	{"longer_than_a_reply", "CLEAR \"" + std::string(300, 'X'), "CLEAR " + std::string(250, 'X') + " OK\n",
	 ReplyNotOurs},
};

class Uncounted : public testing::TestWithParam<UncountedCase> {};

TEST_P(Uncounted, CountsOnlyFormsTheServerSends)
{
	const UncountedCase &row = GetParam();
	ExpectedReplies expected;
	// A line whose count the predictor can know would be the wrong kind of row, so the test stops
	// there.
	ASSERT_EQ(ReadExpectedReplies(row.line.c_str(), &expected), UnknownReplyCount);
	EXPECT_EQ(MatchUncountedReply(&expected, row.reply.data(), row.reply.size()), row.match);
}

INSTANTIATE_TEST_SUITE_P(Table, Uncounted, testing::ValuesIn(UncountedCases), CaseName<UncountedCase>);

struct JoinCase {
	const char *name;
	std::vector<const char *> words;
	// The buffer size given to JoinCommandLine, counting the NUL.
	std::size_t size;
	JoinResult result;
	const char *line;
};

// Words are joined by single spaces, and an empty word keeps its space. "RED ON" is 6 characters
// and fits a size of 7 but not 6, and "SLEEP" does not fit 5. A CR or LF in any word gives
// JoinLineEnd.
const JoinCase JoinCases[] = {
	{"none", {}, 16, Joined, ""},
	{"one", {"EXIT"}, 16, Joined, "EXIT"},
	{"single_spaces", {"RED", "ON"}, 16, Joined, "RED ON"},
	{"empty_word_kept", {"RED", "", "ON"}, 16, Joined, "RED  ON"},
	{"exact_fit", {"RED", "ON"}, 7, Joined, "RED ON"},
	{"one_over", {"RED", "ON"}, 6, JoinTooLong, nullptr},
	{"first_word_one_over", {"SLEEP"}, 5, JoinTooLong, nullptr},
	{"carriage_return", {"RED", "ON\r"}, 16, JoinLineEnd, nullptr},
	{"line_feed", {"RED\nGREEN", "ON"}, 16, JoinLineEnd, nullptr},
};

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, BuildsTheLine)
{
	const JoinCase &row = GetParam();
	// The '#' fill makes a missing NUL or a stray byte fail the STREQ check.
	std::vector<char> line(row.size, '#');
	EXPECT_EQ(JoinCommandLine(static_cast<int>(row.words.size()), row.words.data(), line.data(), row.size),
	          row.result);
	// For results other than Joined the buffer is not checked.
	if (row.line != nullptr) {
		EXPECT_STREQ(line.data(), row.line);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Join, testing::ValuesIn(JoinCases),
                         CaseName<JoinCase>);

struct EscapeCase {
	const char *name;
	std::string data;
	std::size_t size;
	const char *shown;
};

// CR, LF and tab show as \r, \n and \t. Other control bytes, DEL, high bytes and NUL show as
// upper-case \xHH. Quote and backslash get a backslash before them. Text that does not fit ends in
// "...": with size 7, "ABCDEFG" needs 8 and becomes "ABC...". An escape is never split: "AB\x01"
// becomes six characters and fits, but "ABC\x01" would need seven and gives "ABC...".
const EscapeCase EscapeCases[] = {
	{"plain", "SLEEP 2 OK", 64, "SLEEP 2 OK"},
	{"empty", "", 64, ""},
	{"line_ends", "A\r\nB\t", 64, "A\\r\\nB\\t"},
	{"control_and_high_bytes", "\x01\x7f\xff", 64, "\\x01\\x7F\\xFF"},
	{"nul", std::string("A\0B", 3), 64, "A\\x00B"},
	{"quote_and_backslash", "\"\\", 64, "\\\"\\\\"},
	{"exact_fit", "ABCDEF", 7, "ABCDEF"},
	{"one_over", "ABCDEFG", 7, "ABC..."},
	{"escape_not_split", "AB\x01", 7, "AB\\x01"},
	{"escape_one_over", "ABC\x01", 7, "ABC..."},
};

class Escape : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, ShowsEveryByteReadably)
{
	const EscapeCase &row = GetParam();
	std::vector<char> out(row.size, '#');
	// The length is passed on, so a NUL inside the data is escaped rather than ending it.
	EscapeText(row.data.data(), row.data.size(), out.data(), row.size);
	EXPECT_STREQ(out.data(), row.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, Escape, testing::ValuesIn(EscapeCases), CaseName<EscapeCase>);

} // namespace
