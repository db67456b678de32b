// Which board a reply belongs to, and how far each board has answered.
// Each reply is counted for the address it came from: with a list, a reply
// from an address that is not listed counts for no listed board. Only with
// a single board may it answer from any of its addresses. A board's replies
// are matched as a set, since UDP may reorder them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/line.h"

// A listed board per entry of HOST, a board that answered a broadcast, or
// an address that answered a list without being in it.
inline constexpr int MaxBoards = 256;

// How an expected reply of a board was taken.
enum Taken : unsigned char { TakenNone, TakenOk, TakenError };

struct Board {
	std::uint32_t address; // network order: the listed one, or the one that answered
	std::uint32_t alias;   // a single board: the last other address it answered from, 0 for none
	int stranger;          // answered a list without being in it: counts for nothing
	int received;          // replies counted
	int errors;            // of them Error
	int stopped;           // answered Exiting... to a line without EXIT
	int unreachable;       // the command could not reach it (refused, no route)
	unsigned char taken[MaxExpectedReplies]; // Taken, per expected reply
};

struct BoardSet {
	int count;    // every board: the listed ones first, then strangers
	int listed;   // the boards of HOST; 0 for a broadcast
	int discover; // a broadcast: every address that answers is a board
	Board boards[MaxBoards];
};

enum ReplyOutcome {
	ReplyIgnored,  // not one the line can bring from the board it came from
	ReplyCounted,  // counted for board, OK or Error (see match)
	ReplyStopping, // Exiting... to a line without EXIT: board is stopping
	ReplyNoRoom,   // more than MaxBoards addresses answered
};

struct ReplyVerdict {
	ReplyOutcome outcome;
	ReplyMatch match;
	int board;       // the board it counts for, -1 for none
	int newAlias;    // a single board answered from this other address, the first time
	int newStranger; // board is an address that is not listed, heard the first time
};

// A board per address, each waiting for its first reply.
void StartBoards(BoardSet *set, const std::uint32_t *addresses, int count, int discover);

// Counts reply from source for the board it belongs to.
ReplyVerdict CountReply(BoardSet *set, const ExpectedReplies *expected, std::uint32_t source,
                        const char *reply, std::size_t length);

// Whether a board waits for no more replies: all came, or it stops, or the
// command could not reach it. Never, when the count cannot be told ahead.
int BoardFinished(const Board *board, const ExpectedReplies *expected);

// Whether a board has answered part of its replies and waits for the rest.
int BoardPartial(const Board *board, const ExpectedReplies *expected);

// The board that address is, -1 for none.
int FindBoard(const BoardSet *set, std::uint32_t address);
