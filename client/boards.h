// Which board a reply belongs to, and how far each board has answered.
// A reply is matched by its content: a board with two addresses may answer
// from the one the command did not go to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/line.h"

// A listed board per entry of HOST, or a board that answered a broadcast.
inline constexpr int MaxBoards = 256;

struct Board {
	std::uint32_t address; // network order: the listed one, or the one that answered a broadcast
	std::uint32_t alias;   // another address whose replies count for this board, 0 for none
	int received;          // replies counted
	int errors;            // of them Error
	int fromOwnAddress;    // replies counted that came from address itself
	int stopped;           // answered Exiting... to a line without EXIT
	int unreachable;       // the command could not reach it (refused, no route)
};

struct BoardSet {
	int count;
	int discover; // a broadcast: every address that answers is a board
	Board boards[MaxBoards];
};

enum ReplyOutcome {
	ReplyIgnored,  // not one the line can bring from any board waiting for it
	ReplyCounted,  // counted for board, OK or Error (see match)
	ReplyStopping, // Exiting... to a line without EXIT: board is stopping
	ReplyNoRoom,   // a broadcast answered by more than MaxBoards boards
};

struct ReplyVerdict {
	ReplyOutcome outcome;
	ReplyMatch match;
	int board;    // the board it counts for, -1 for none
	int newAlias; // the reply came from another address of board, the first time
	int movedTo;  // -1, or the board that took over the alias of board: board's
	              // own address answered, so the alias was another board's
	int dropped;  // board's alias was dropped with what it had counted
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

// The board that address belongs to (its own or its alias), -1 for none.
int FindBoard(const BoardSet *set, std::uint32_t address);
