#include "client/boards.h"

namespace {

enum Fit { FitNone, FitOk, FitError, FitStopping };

// How reply fits a board that has counted received replies so far.
Fit FitAt(const Board *board, int received, const ExpectedReplies *expected, const char *reply,
          std::size_t length)
{
	if (board->stopped || board->unreachable)
		return FitNone;
	const int known = expected->count != UnknownReplyCount;
	if (known && received >= expected->count)
		return FitNone;
	// For a line without EXIT it says that the line did not run.
	if (!expected->exits && IsExitingReply(reply, length))
		return FitStopping;
	const ReplyMatch match = known ? MatchReply(&expected->replies[received], reply, length)
	                               : MatchUncountedReply(expected, reply, length);
	if (match == ReplyCountsOk)
		return FitOk;
	return match == ReplyCountsError ? FitError : FitNone;
}

Fit FitNext(const Board *board, const ExpectedReplies *expected, const char *reply, std::size_t length)
{
	return FitAt(board, board->received, expected, reply, length);
}

void Apply(Board *board, Fit fit, int own, ReplyVerdict *verdict, int index)
{
	verdict->board = index;
	if (fit == FitStopping) {
		board->stopped = 1;
		verdict->outcome = ReplyStopping;
		return;
	}
	board->received++;
	if (own)
		board->fromOwnAddress++;
	if (fit == FitError)
		board->errors++;
	verdict->outcome = ReplyCounted;
	verdict->match = fit == FitError ? ReplyCountsError : ReplyCountsOk;
}

// A board that has heard nothing yet from anywhere can take another address.
int Untouched(const Board *board)
{
	return board->received == 0 && board->alias == 0 && board->fromOwnAddress == 0 &&
	       !board->stopped && !board->unreachable;
}

// The first board in the list still waiting for exactly this reply as its first.
int Candidate(const BoardSet *set, int except, const ExpectedReplies *expected, const char *reply,
              std::size_t length)
{
	for (int i = 0; i < set->count; i++)
		if (i != except && Untouched(&set->boards[i]) &&
		    FitNext(&set->boards[i], expected, reply, length) != FitNone)
			return i;
	return -1;
}

} // namespace

void StartBoards(BoardSet *set, const std::uint32_t *addresses, int count, int discover)
{
	set->count = 0;
	set->discover = discover;
	for (int i = 0; i < count && i < MaxBoards; i++) {
		set->boards[i] = Board{};
		set->boards[i].address = addresses[i];
		set->count++;
	}
}

int FindBoard(const BoardSet *set, std::uint32_t address)
{
	for (int i = 0; i < set->count; i++)
		if (set->boards[i].address == address)
			return i;
	for (int i = 0; i < set->count; i++)
		if (set->boards[i].alias == address)
			return i;
	return -1;
}

ReplyVerdict CountReply(BoardSet *set, const ExpectedReplies *expected, std::uint32_t source,
                        const char *reply, std::size_t length)
{
	ReplyVerdict verdict = {ReplyIgnored, ReplyNotOurs, -1, 0, -1, 0};
	int index = -1;
	for (int i = 0; i < set->count && index < 0; i++)
		if (set->boards[i].address == source)
			index = i;
	if (index >= 0) {
		Board *board = &set->boards[index];
		Fit fit = FitNext(board, expected, reply, length);
		// Its own address starts the line anew although another address
		// answered for it so far: that address is another board's.
		if (fit == FitNone && board->alias != 0 && board->fromOwnAddress == 0 && board->received > 0 &&
		    FitAt(board, 0, expected, reply, length) != FitNone) {
			const int other = Candidate(set, index, expected, reply, length);
			if (other >= 0) {
				Board *taker = &set->boards[other];
				taker->alias = board->alias;
				taker->received = board->received;
				taker->errors = board->errors;
				verdict.movedTo = other;
			} else {
				verdict.dropped = 1;
			}
			board->alias = 0;
			board->received = 0;
			board->errors = 0;
			fit = FitNext(board, expected, reply, length);
			verdict.board = index;
		}
		if (fit != FitNone) {
			Apply(board, fit, 1, &verdict, index);
			return verdict;
		}
		// Two listed addresses may be one board's, which then answers
		// both datagrams from one of them.
	}
	for (int i = 0; i < set->count; i++) {
		Board *board = &set->boards[i];
		if (board->alias != source)
			continue;
		const Fit fit = FitNext(board, expected, reply, length);
		if (fit != FitNone)
			Apply(board, fit, 0, &verdict, i);
		return verdict;
	}
	if (set->discover) {
		if (index >= 0)
			return verdict;
		Board fresh = {};
		fresh.address = source;
		const Fit fit = FitNext(&fresh, expected, reply, length);
		if (fit == FitNone)
			return verdict;
		if (set->count >= MaxBoards) {
			verdict.outcome = ReplyNoRoom;
			return verdict;
		}
		const int added = set->count++;
		set->boards[added] = fresh;
		Apply(&set->boards[added], fit, 1, &verdict, added);
		return verdict;
	}
	const int other = Candidate(set, index, expected, reply, length);
	if (other < 0)
		return verdict;
	Board *board = &set->boards[other];
	board->alias = source;
	verdict.newAlias = 1;
	Apply(board, FitNext(board, expected, reply, length), 0, &verdict, other);
	return verdict;
}

int BoardFinished(const Board *board, const ExpectedReplies *expected)
{
	if (board->stopped || board->unreachable)
		return 1;
	return expected->count != UnknownReplyCount && board->received >= expected->count;
}

int BoardPartial(const Board *board, const ExpectedReplies *expected)
{
	return board->received > 0 && !BoardFinished(board, expected);
}
