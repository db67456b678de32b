/*
 * Table-driven tests of the reply tally. Each case parses a command line with ReadExpectedReplies
 * and starts a TallySet, either from listed addresses or in discover mode. It then feeds replies
 * one at a time to CountReply, checking each verdict. At the end it compares every tally's counts
 * and TallyDone against the table. A second test fills a set with distinct senders until
 * CountReply refuses one with ReplyNoRoom. Addresses come from A, so they have the byte layout the
 * socket reports.
 */
#include "client/boards.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

// Addresses in network order, as the socket gives them.
std::uint32_t A(int last)
{
	const unsigned char bytes[4] = {10, 1, 1, static_cast<unsigned char>(last)};
	std::uint32_t address = 0;
	std::memcpy(&address, bytes, sizeof address);
	return address;
}

// One reply handed to CountReply and the verdict it must give.
struct Step {
	int source; // last byte of 10.1.1.x
	std::string reply;
	ReplyOutcome outcome;
	// Checked only when outcome is not ReplyIgnored, since an ignored reply's tally index is not
	// compared.
	int tally; // its index, -1 for none
	// Expected values of the verdict's newAlias and newStranger; most steps leave them 0.
	int newAlias = 0;
	int newStranger = 0;
};

// Expected state of one tally after all steps.
struct Final {
	int received;
	int errors;
	int alias; // last byte, 0 for none
	int stopped;
	// 1 for the tally of an unlisted sender in list mode, as in
	// list_other_address_counts_for_none.
	int stranger = 0;
};

struct TallyCase {
	const char *name;
	std::string line;
	std::vector<int> listed; // last bytes; empty with discover
	int discover;
	std::vector<Step> steps;
	// Indexed like set.tallies; its length must equal set.count.
	std::vector<Final> tallies; // every tally at the end
	// Expected TallyDone result for each tally, in the same order.
	std::vector<int> finished;
};

// Example, reordered: RED ON SLEEP 1 expects two replies. SLEEP 1 OK and RED ON OK are each
// counted. A second SLEEP 1 OK is ignored because that reply is already in the set. So received is
// 2 and the tally is done.
const TallyCase TallyCases[] = {
	{"own_address", "RED ON", {5}, 0, {{5, "RED ON OK\n", ReplyCounted, 0}}, {{1, 0, 0, 0}}, {1}},
	{"error_counts", "RED ON", {5}, 0, {{5, "Error\n", ReplyCounted, 0}}, {{1, 1, 0, 0}}, {1}},
	{"stale_reply_of_another_line", "GREEN ON", {5}, 0,
	 {{5, "SLEEP 2 OK\n", ReplyIgnored, -1}, {5, "RED ON OK\n", ReplyIgnored, -1},
	  {5, "Error\n", ReplyCounted, 0}},
	 {{1, 1, 0, 0}}, {1}},
	// UDP may reorder: a board's replies count as a set.
	{"reordered", "RED ON SLEEP 1", {5}, 0,
	 {{5, "SLEEP 1 OK\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyCounted, 0},
	  {5, "SLEEP 1 OK\n", ReplyIgnored, -1}},
	 {{2, 0, 0, 0}}, {1}},
	{"reordered_with_an_error", "RED BLINK CLEAR 5", {5}, 0,
	 {{5, "CLEAR 5 OK\n", ReplyCounted, 0}, {5, "Error\n", ReplyCounted, 0}}, {{2, 1, 0, 0}}, {1}},
	// The first Error took RED's place; it moves to GREEN's for RED's OK.
	{"an_error_gives_way", "RED ON GREEN ON", {5}, 0,
	 {{5, "Error\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyCounted, 0}}, {{2, 1, 0, 0}}, {1}},
	{"errors_only_where_a_command_can_fail", "RED ON SLEEP 1 GREEN ON", {5}, 0,
	 {{5, "Error\n", ReplyCounted, 0}, {5, "Error\n", ReplyCounted, 0}, {5, "Error\n", ReplyIgnored, -1},
	  {5, "GREEN ON OK\n", ReplyIgnored, -1}, {5, "SLEEP 1 OK\n", ReplyCounted, 0}},
	 {{3, 2, 0, 0}}, {1}},
	{"error_where_nothing_fails", "CLEAR 5", {5}, 0,
	 {{5, "Error\n", ReplyIgnored, -1}, {5, "CLEAR 5 OK\n", ReplyCounted, 0}}, {{1, 0, 0, 0}}, {1}},
	{"more_than_the_line_brings", "RED ON", {5}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyIgnored, -1}}, {{1, 0, 0, 0}}, {1}},
	{"status_reordered_is_one_reply", "", {5}, 0,
	 {{5, "Status OK, time to reset: 3 sek\n", ReplyCounted, 0}, {5, "Status OK\n", ReplyIgnored, -1}},
	 {{1, 0, 0, 0}}, {1}},
	// A single board may answer from any of its addresses.
	{"another_address_of_the_board", "RED ON", {5}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}}, {{1, 0, 9, 0}}, {1}},
	{"one_board_any_address_counts", "RED ON SLEEP 1 GREEN ON", {5}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}, {9, "GREEN ON OK\n", ReplyCounted, 0},
	  {5, "SLEEP 1 OK\n", ReplyCounted, 0}, {8, "SLEEP 1 OK\n", ReplyIgnored, -1}},
	 {{3, 0, 9, 0}}, {1}},
	{"one_board_each_new_address_told", "RED ON SLEEP 1", {5}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}, {8, "SLEEP 1 OK\n", ReplyCounted, 0, 1}}, {{2, 0, 8, 0}}, {1}},
	{"junk_from_another_address", "RED ON", {5}, 0,
	 {{9, "\x01\x02\n", ReplyIgnored, -1}, {9, "", ReplyIgnored, -1}}, {{0, 0, 0, 0}}, {0}},
	{"exiting_to_a_plain_command", "RED ON", {5}, 0, {{5, "Exiting...\n", ReplyStopping, 0}},
	 {{0, 0, 0, 1}}, {1}},
	{"exiting_to_exit", "GREEN ON EXIT", {5}, 0, {{5, "Exiting...\n", ReplyCounted, 0}}, {{1, 0, 0, 0}}, {1}},
	{"list_each_its_own", "RED ON", {5, 6, 7}, 0,
	 {{6, "RED ON OK\n", ReplyCounted, 1}, {5, "Error\n", ReplyCounted, 0}, {7, "RED ON OK\n", ReplyCounted, 2}},
	 {{1, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}, {1, 1, 1}},
	{"list_reordered", "RED ON SLEEP 1", {5, 6}, 0,
	 {{6, "SLEEP 1 OK\n", ReplyCounted, 1}, {5, "RED ON OK\n", ReplyCounted, 0}, {6, "RED ON OK\n", ReplyCounted, 1}},
	 {{1, 0, 0, 0}, {2, 0, 0, 0}}, {0, 1}},
	// With a list, an address that is not listed is no listed host, even
	// one that has not answered: it is a tally of its own that decides nothing.
	{"list_other_address_counts_for_none", "RED ON", {5, 6}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 2, 0, 1}, {6, "RED ON OK\n", ReplyCounted, 1}},
	 {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0, 1}}, {0, 1, 1}},
	{"list_other_address_counts_its_own_set", "RED ON SLEEP 1", {5, 6}, 0,
	 {{9, "SLEEP 1 OK\n", ReplyCounted, 2, 0, 1}, {9, "SLEEP 1 OK\n", ReplyIgnored, -1},
	  {9, "RED ON OK\n", ReplyCounted, 2}, {8, "CLEAR 1 OK\n", ReplyIgnored, -1}},
	 {{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 0, 1}}, {0, 0, 1}},
	{"list_other_address_with_junk_is_no_board", "RED ON", {5, 6}, 0,
	 {{9, "RED ON\r\n", ReplyIgnored, -1}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {0, 0}},
	// Two listed addresses of one board, answered from one of them: the
	// other address did not answer.
	{"list_two_addresses_of_one_board", "RED ON", {5, 6}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyIgnored, -1}},
	 {{1, 0, 0, 0}, {0, 0, 0, 0}}, {1, 0}},
	{"broadcast_finds_boards", "GREEN ON", {}, 1,
	 {{7, "GREEN ON OK\n", ReplyCounted, 0}, {5, "Error\n", ReplyCounted, 1},
	  {7, "GREEN ON OK\n", ReplyIgnored, -1}, {6, "SLEEP 2 OK\n", ReplyIgnored, -1}},
	 {{1, 0, 0, 0}, {1, 1, 0, 0}}, {1, 1}},
	{"broadcast_partial", "RED ON SLEEP 2 RED OFF", {}, 1,
	 {{7, "RED ON OK\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyCounted, 1},
	  {7, "RED OFF OK\n", ReplyCounted, 0}, {7, "SLEEP 2 OK\n", ReplyCounted, 0}},
	 {{3, 0, 0, 0}, {1, 0, 0, 0}}, {1, 0}},
	{"uncounted_line", "RED \"ON", {5}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {5, "SLEEP 2 OK\n", ReplyIgnored, -1}, {5, "Error\n", ReplyCounted, 0}},
	 {{2, 1, 0, 0}}, {0}},
};

class Tallies : public testing::TestWithParam<TallyCase> {};

TEST_P(Tallies, CountEachReplyForItsAddress)
{
	const TallyCase &row = GetParam();
	ExpectedReplies expected;
	// An empty line expects a single status reply, as status_reordered_is_one_reply and the Room
	// test rely on.
	ReadExpectedReplies(row.line.c_str(), &expected);
	std::vector<std::uint32_t> listed;
	for (int last : row.listed)
		listed.push_back(A(last));
	TallySet set;
	// With discover set and no listed addresses, tallies are created only as new senders answer.
	StartTallies(&set, listed.data(), static_cast<int>(listed.size()), row.discover);
	for (std::size_t i = 0; i < row.steps.size(); i++) {
		const Step &step = row.steps[i];
		SCOPED_TRACE(testing::Message() << "step " << i);
		const ReplyVerdict verdict =
			CountReply(&set, &expected, A(step.source), step.reply.data(), step.reply.size());
		EXPECT_EQ(verdict.outcome, step.outcome);
		if (step.outcome != ReplyIgnored) {
			EXPECT_EQ(verdict.tally, step.tally);
		}
		EXPECT_EQ(verdict.newAlias, step.newAlias);
		EXPECT_EQ(verdict.newStranger, step.newStranger);
	}
	// A fatal assertion here keeps the loop below from indexing row.tallies or row.finished past
	// their end.
	ASSERT_EQ(set.count, static_cast<int>(row.tallies.size()));
	for (int i = 0; i < set.count; i++) {
		const Tally &tally = set.tallies[i];
		const Final &want = row.tallies[static_cast<std::size_t>(i)];
		SCOPED_TRACE(testing::Message() << "tally " << i);
		EXPECT_EQ(tally.received, want.received);
		EXPECT_EQ(tally.errors, want.errors);
		// A table value of 0 means no alias, so it is compared with 0u, because A(0) would give
		// 10.1.1.0.
		EXPECT_EQ(tally.alias, want.alias == 0 ? 0u : A(want.alias));
		EXPECT_EQ(tally.stopped, want.stopped);
		EXPECT_EQ(tally.stranger, want.stranger);
		EXPECT_EQ(TallyDone(&tally, &expected), row.finished[static_cast<std::size_t>(i)]);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Tallies, testing::ValuesIn(TallyCases), CaseName<TallyCase>);

struct RoomCase {
	const char *name;
	std::vector<int> listed;
	int discover;
};

// One case in discover mode and one with two listed addresses, so room differs between them.
const RoomCase RoomCases[] = {{"broadcast", {}, 1}, {"list_and_others", {5, 6}, 0}};

class Room : public testing::TestWithParam<RoomCase> {};

TEST_P(Room, KeepsToItsLimitOfTallies)
{
	const RoomCase &row = GetParam();
	ExpectedReplies expected;
	ReadExpectedReplies("", &expected);
	std::vector<std::uint32_t> listed;
	for (int last : row.listed)
		listed.push_back(A(last));
	TallySet set;
	StartTallies(&set, listed.data(), static_cast<int>(listed.size()), row.discover);
	// Slots left for tallies made by replies. The loop runs once more than this, so its last reply
	// must find no room.
	const int room = MaxTallies - static_cast<int>(listed.size());
	for (int i = 0; i < room + 1; i++) {
		// Senders in 10.2.x.y never equal a listed 10.1.1.x address. Splitting i into i / 256 and
		// i % 256 keeps every sender distinct for i below 65536.
		const unsigned char bytes[4] = {10, 2, static_cast<unsigned char>(i / 256),
		                                static_cast<unsigned char>(i % 256)};
		std::uint32_t source = 0;
		std::memcpy(&source, bytes, sizeof source);
		// 10 is the length of "Status OK\n", which the empty line expects.
		const ReplyVerdict verdict = CountReply(&set, &expected, source, "Status OK\n", 10);
		EXPECT_EQ(verdict.outcome, i < room ? ReplyCounted : ReplyNoRoom) << i;
	}
	EXPECT_EQ(set.count, MaxTallies);
	// A refused reply leaves the listed count unchanged.
	EXPECT_EQ(set.listed, static_cast<int>(listed.size()));
}

INSTANTIATE_TEST_SUITE_P(Modes, Room, testing::ValuesIn(RoomCases), CaseName<RoomCase>);

} // namespace
