#include "client/boards.h"

#include <cstring>

namespace {

enum Fit { FitNone, FitOk, FitError, FitStopping };

// Finds an expected reply for reply among those not yet visited, moving
// earlier ones to others where that frees one (a matching by augmenting
// paths): an Error that took the place a later OK needs moves to another
// place an Error may take. What reply counts as; ReplyNotOurs when it
// finds no place.
ReplyMatch Place(unsigned char *taken, unsigned char *visited, const ExpectedReplies *expected, const char *reply,
          std::size_t length)
{
	for (int i = 0; i < expected->count; i++) {
		if (visited[i])
			continue;
		const ExpectedReply *slot = &expected->replies[i];
		const ReplyMatch match = MatchReply(slot, reply, length);
		if (match == ReplyNotOurs)
			continue;
		visited[i] = 1;
		if (taken[i] != TakenNone) {
			const char *earlier = SampleReply(slot, taken[i] == TakenError ? ReplyCountsError : ReplyCountsOk);
			if (earlier == nullptr ||
			    Place(taken, visited, expected, earlier, std::strlen(earlier)) == ReplyNotOurs)
				continue;
		}
		taken[i] = match == ReplyCountsError ? TakenError : TakenOk;
		return match;
	}
	return ReplyNotOurs;
}

// How reply fits board; with commit, it is counted there.
Fit FitBoard(Board *board, const ExpectedReplies *expected, const char *reply, std::size_t length, int commit)
{
	if (board->stopped || board->unreachable)
		return FitNone;
	const int known = expected->count != UnknownReplyCount;
	if (known && board->received >= expected->count)
		return FitNone;
	// For a line without EXIT it says that the line did not run.
	if (!expected->exits && IsExitingReply(reply, length)) {
		if (commit)
			board->stopped = 1;
		return FitStopping;
	}
	ReplyMatch match = ReplyNotOurs;
	if (known) {
		unsigned char taken[MaxExpectedReplies];
		unsigned char visited[MaxExpectedReplies] = {};
		std::memcpy(taken, board->taken, sizeof taken);
		match = Place(taken, visited, expected, reply, length);
		if (match != ReplyNotOurs && commit)
			std::memcpy(board->taken, taken, sizeof taken);
	} else {
		match = MatchUncountedReply(expected, reply, length);
	}
	if (match == ReplyNotOurs)
		return FitNone;
	if (commit) {
		board->received++;
		if (match == ReplyCountsError)
			board->errors++;
	}
	return match == ReplyCountsError ? FitError : FitOk;
}

void Count(BoardSet *set, int index, const ExpectedReplies *expected, const char *reply, std::size_t length,
           ReplyVerdict *verdict)
{
	const Fit fit = FitBoard(&set->boards[index], expected, reply, length, 1);
	if (fit == FitNone)
		return;
	verdict->board = index;
	verdict->outcome = fit == FitStopping ? ReplyStopping : ReplyCounted;
	verdict->match = fit == FitError ? ReplyCountsError : ReplyCountsOk;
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
	set->listed = set->count;
}

int FindBoard(const BoardSet *set, std::uint32_t address)
{
	for (int i = 0; i < set->count; i++)
		if (set->boards[i].address == address)
			return i;
	return -1;
}

ReplyVerdict CountReply(BoardSet *set, const ExpectedReplies *expected, std::uint32_t source,
                        const char *reply, std::size_t length)
{
	ReplyVerdict verdict = {ReplyIgnored, ReplyNotOurs, -1, 0, 0};
	// A single board may answer from any of its addresses: whatever
	// answers is taken for it.
	if (!set->discover && set->listed == 1) {
		Board *board = &set->boards[0];
		Count(set, 0, expected, reply, length, &verdict);
		if (verdict.outcome != ReplyIgnored && source != board->address && source != board->alias) {
			board->alias = source;
			verdict.newAlias = 1;
		}
		return verdict;
	}
	const int index = FindBoard(set, source);
	if (index >= 0) {
		Count(set, index, expected, reply, length, &verdict);
		return verdict;
	}
	// A board found by a broadcast, or an address that is not listed: a
	// board of its own as soon as it sends a reply the line can bring.
	Board fresh = {};
	fresh.address = source;
	fresh.stranger = !set->discover;
	if (FitBoard(&fresh, expected, reply, length, 0) == FitNone)
		return verdict;
	if (set->count >= MaxBoards) {
		verdict.outcome = ReplyNoRoom;
		return verdict;
	}
	const int added = set->count++;
	set->boards[added] = fresh;
	Count(set, added, expected, reply, length, &verdict);
	verdict.newStranger = fresh.stranger;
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
