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

struct Step {
	int source; // last byte of 10.1.1.x
	std::string reply;
	ReplyOutcome outcome;
	int board; // -1 for none
	int newAlias = 0;
	int movedTo = -1;
	int dropped = 0;
};

struct Final {
	int received;
	int errors;
	int alias; // last byte, 0 for none
	int stopped;
};

struct TallyCase {
	const char *name;
	std::string line;
	std::vector<int> listed; // last bytes; empty with discover
	int discover;
	std::vector<Step> steps;
	std::vector<Final> boards; // every board at the end
	std::vector<int> finished;
};

const TallyCase TallyCases[] = {
	{"own_address", "RED ON", {5}, 0, {{5, "RED ON OK\n", ReplyCounted, 0}}, {{1, 0, 0, 0}}, {1}},
	{"error_counts", "RED ON", {5}, 0, {{5, "Error\n", ReplyCounted, 0}}, {{1, 1, 0, 0}}, {1}},
	{"stale_reply_of_another_line", "GREEN ON", {5}, 0,
	 {{5, "SLEEP 2 OK\n", ReplyIgnored, -1}, {5, "RED ON OK\n", ReplyIgnored, -1},
	  {5, "Error\n", ReplyCounted, 0}},
	 {{1, 1, 0, 0}}, {1}},
	{"out_of_order", "RED ON SLEEP 1", {5}, 0,
	 {{5, "SLEEP 1 OK\n", ReplyIgnored, -1}, {5, "RED ON OK\n", ReplyCounted, 0},
	  {5, "SLEEP 1 OK\n", ReplyCounted, 0}},
	 {{2, 0, 0, 0}}, {1}},
	{"error_where_nothing_fails", "CLEAR 5", {5}, 0,
	 {{5, "Error\n", ReplyIgnored, -1}, {5, "CLEAR 5 OK\n", ReplyCounted, 0}}, {{1, 0, 0, 0}}, {1}},
	{"more_than_the_line_brings", "RED ON", {5}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyIgnored, -1}}, {{1, 0, 0, 0}}, {1}},
	{"another_address_of_the_board", "RED ON", {5}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}}, {{1, 0, 9, 0}}, {1}},
	{"another_address_sticks", "RED ON SLEEP 1", {5}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}, {9, "SLEEP 1 OK\n", ReplyCounted, 0}}, {{2, 0, 9, 0}}, {1}},
	{"a_third_address_is_not_the_board", "RED ON SLEEP 1", {5}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}, {8, "SLEEP 1 OK\n", ReplyIgnored, -1}}, {{1, 0, 9, 0}}, {0}},
	// With no other board to take them, what came from the other address
	// is taken back: the board's own address begins the line anew.
	{"own_address_begins_anew", "RED ON SLEEP 1", {5}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}, {5, "RED ON OK\n", ReplyCounted, 0, 0, -1, 1},
	  {9, "SLEEP 1 OK\n", ReplyIgnored, -1}, {5, "SLEEP 1 OK\n", ReplyCounted, 0}},
	 {{2, 0, 0, 0}}, {1}},
	{"junk_from_another_address", "RED ON", {5}, 0,
	 {{9, "\x01\x02\n", ReplyIgnored, -1}, {9, "", ReplyIgnored, -1}}, {{0, 0, 0, 0}}, {0}},
	{"exiting_to_a_plain_command", "RED ON", {5}, 0, {{5, "Exiting...\n", ReplyStopping, 0}},
	 {{0, 0, 0, 1}}, {1}},
	{"exiting_to_exit", "GREEN ON EXIT", {5}, 0, {{5, "Exiting...\n", ReplyCounted, 0}}, {{1, 0, 0, 0}}, {1}},
	{"list_each_its_own", "RED ON", {5, 6, 7}, 0,
	 {{6, "RED ON OK\n", ReplyCounted, 1}, {5, "Error\n", ReplyCounted, 0}, {7, "RED ON OK\n", ReplyCounted, 2}},
	 {{1, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}, {1, 1, 1}},
	// Every board waits for the same replies: another address goes to the
	// first board that has heard nothing yet.
	{"list_other_address_to_a_silent_board", "RED ON", {5, 6}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {9, "RED ON OK\n", ReplyCounted, 1, 1}},
	 {{1, 0, 0, 0}, {1, 0, 9, 0}}, {1, 1}},
	// The first guess was wrong: board 0 answers from its own address.
	{"list_other_address_moves_on", "RED ON", {5, 6}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}, {5, "RED ON OK\n", ReplyCounted, 0, 0, 1}},
	 {{1, 0, 0, 0}, {1, 0, 9, 0}}, {1, 1}},
	{"list_other_address_moves_on_mid_line", "RED ON SLEEP 1", {5, 6}, 0,
	 {{9, "RED ON OK\n", ReplyCounted, 0, 1}, {5, "RED ON OK\n", ReplyCounted, 0, 0, 1},
	  {9, "SLEEP 1 OK\n", ReplyCounted, 1}, {5, "SLEEP 1 OK\n", ReplyCounted, 0}},
	 {{2, 0, 0, 0}, {2, 0, 9, 0}}, {1, 1}},
	// Two listed addresses of one board: both datagrams are answered
	// from the first.
	{"list_two_addresses_of_one_board", "RED ON", {5, 6}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyCounted, 1, 1}},
	 {{1, 0, 0, 0}, {1, 0, 5, 0}}, {1, 1}},
	{"list_no_board_waits_for_it", "RED ON", {5, 6}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {6, "RED ON OK\n", ReplyCounted, 1},
	  {9, "RED ON OK\n", ReplyIgnored, -1}},
	 {{1, 0, 0, 0}, {1, 0, 0, 0}}, {1, 1}},
	{"broadcast_finds_boards", "GREEN ON", {}, 1,
	 {{7, "GREEN ON OK\n", ReplyCounted, 0}, {5, "Error\n", ReplyCounted, 1},
	  {7, "GREEN ON OK\n", ReplyIgnored, -1}, {6, "SLEEP 2 OK\n", ReplyIgnored, -1}},
	 {{1, 0, 0, 0}, {1, 1, 0, 0}}, {1, 1}},
	{"broadcast_partial", "RED ON SLEEP 2 RED OFF", {}, 1,
	 {{7, "RED ON OK\n", ReplyCounted, 0}, {5, "RED ON OK\n", ReplyCounted, 1},
	  {7, "SLEEP 2 OK\n", ReplyCounted, 0}, {7, "RED OFF OK\n", ReplyCounted, 0}},
	 {{3, 0, 0, 0}, {1, 0, 0, 0}}, {1, 0}},
	{"uncounted_line", "RED \"ON", {5}, 0,
	 {{5, "RED ON OK\n", ReplyCounted, 0}, {5, "SLEEP 2 OK\n", ReplyIgnored, -1}, {5, "Error\n", ReplyCounted, 0}},
	 {{2, 1, 0, 0}}, {0}},
};

class Tally : public testing::TestWithParam<TallyCase> {};

TEST_P(Tally, CountsEachReplyForItsBoard)
{
	const TallyCase &row = GetParam();
	ExpectedReplies expected;
	ReadExpectedReplies(row.line.c_str(), &expected);
	std::vector<std::uint32_t> listed;
	for (int last : row.listed)
		listed.push_back(A(last));
	BoardSet set;
	StartBoards(&set, listed.data(), static_cast<int>(listed.size()), row.discover);
	for (std::size_t i = 0; i < row.steps.size(); i++) {
		const Step &step = row.steps[i];
		SCOPED_TRACE(testing::Message() << "step " << i);
		const ReplyVerdict verdict =
			CountReply(&set, &expected, A(step.source), step.reply.data(), step.reply.size());
		EXPECT_EQ(verdict.outcome, step.outcome);
		if (step.outcome != ReplyIgnored) {
			EXPECT_EQ(verdict.board, step.board);
		}
		EXPECT_EQ(verdict.newAlias, step.newAlias);
		EXPECT_EQ(verdict.movedTo, step.movedTo);
		EXPECT_EQ(verdict.dropped, step.dropped);
	}
	ASSERT_EQ(set.count, static_cast<int>(row.boards.size()));
	for (int i = 0; i < set.count; i++) {
		const Board &board = set.boards[i];
		const Final &want = row.boards[static_cast<std::size_t>(i)];
		SCOPED_TRACE(testing::Message() << "board " << i);
		EXPECT_EQ(board.received, want.received);
		EXPECT_EQ(board.errors, want.errors);
		EXPECT_EQ(board.alias, want.alias == 0 ? 0u : A(want.alias));
		EXPECT_EQ(board.stopped, want.stopped);
		EXPECT_EQ(BoardFinished(&board, &expected), row.finished[static_cast<std::size_t>(i)]);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Tally, testing::ValuesIn(TallyCases), CaseName<TallyCase>);

TEST(Broadcast, KeepsToItsLimitOfBoards)
{
	ExpectedReplies expected;
	ReadExpectedReplies("", &expected);
	BoardSet set;
	StartBoards(&set, nullptr, 0, 1);
	for (int i = 0; i < MaxBoards + 1; i++) {
		const unsigned char bytes[4] = {10, 1, static_cast<unsigned char>(i / 256),
		                                static_cast<unsigned char>(i % 256)};
		std::uint32_t source = 0;
		std::memcpy(&source, bytes, sizeof source);
		const ReplyVerdict verdict = CountReply(&set, &expected, source, "Status OK\n", 10);
		EXPECT_EQ(verdict.outcome, i < MaxBoards ? ReplyCounted : ReplyNoRoom) << i;
	}
	EXPECT_EQ(set.count, MaxBoards);
}

} // namespace
