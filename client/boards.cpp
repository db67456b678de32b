#include "client/boards.h"

#include <cstring>

namespace {

enum Fit { FitNone, FitOk, FitError, FitStopping };

// Takes an expected reply for reply among those not yet visited, moving
// earlier ones to others where that frees one (a matching by augmenting
// paths): an Error that took the place a later OK needs moves to another
// place an Error may take. What reply counts as; ReplyNotOurs when it
// finds no place.
ReplyMatch TakeExpectedReply(unsigned char *taken, unsigned char *visited, const ExpectedReplies *expected,
                             const char *reply, std::size_t length)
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
			    TakeExpectedReply(taken, visited, expected, earlier, std::strlen(earlier)) == ReplyNotOurs)
				continue;
		}
		taken[i] = match == ReplyCountsError ? TakenError : TakenOk;
		return match;
	}
	return ReplyNotOurs;
}

// How reply fits tally; with commit, it is counted there.
Fit FitReply(Tally *tally, const ExpectedReplies *expected, const char *reply, std::size_t length, int commit)
{
	if (tally->stopped || tally->unreachable)
		return FitNone;
	const int known = expected->count != UnknownReplyCount;
	if (known && tally->received >= expected->count)
		return FitNone;
	// For a line without EXIT it says that the line did not run.
	if (!expected->exits && IsExitingReply(reply, length)) {
		if (commit)
			tally->stopped = 1;
		return FitStopping;
	}
	ReplyMatch match = ReplyNotOurs;
	if (known) {
		unsigned char taken[MaxExpectedReplies];
		unsigned char visited[MaxExpectedReplies] = {};
		std::memcpy(taken, tally->taken, sizeof taken);
		match = TakeExpectedReply(taken, visited, expected, reply, length);
		if (match != ReplyNotOurs && commit)
			std::memcpy(tally->taken, taken, sizeof taken);
	} else {
		match = MatchUncountedReply(expected, reply, length);
	}
	if (match == ReplyNotOurs)
		return FitNone;
	if (commit) {
		tally->received++;
		if (match == ReplyCountsError)
			tally->errors++;
	}
	return match == ReplyCountsError ? FitError : FitOk;
}

void CountForTally(TallySet *set, int index, const ExpectedReplies *expected, const char *reply,
                   std::size_t length, ReplyVerdict *verdict)
{
	const Fit fit = FitReply(&set->tallies[index], expected, reply, length, 1);
	if (fit == FitNone)
		return;
	verdict->tally = index;
	verdict->outcome = fit == FitStopping ? ReplyStopping : ReplyCounted;
	verdict->match = fit == FitError ? ReplyCountsError : ReplyCountsOk;
}

} // namespace

void StartTallies(TallySet *set, const std::uint32_t *addresses, int count, int discover)
{
	set->count = 0;
	set->discover = discover;
	for (int i = 0; i < count && i < MaxTallies; i++) {
		set->tallies[i] = Tally{};
		set->tallies[i].address = addresses[i];
		set->count++;
	}
	set->listed = set->count;
}

int FindTally(const TallySet *set, std::uint32_t address)
{
	for (int i = 0; i < set->count; i++)
		if (set->tallies[i].address == address)
			return i;
	return -1;
}

ReplyVerdict CountReply(TallySet *set, const ExpectedReplies *expected, std::uint32_t source,
                        const char *reply, std::size_t length)
{
	ReplyVerdict verdict = {ReplyIgnored, ReplyNotOurs, -1, 0, 0};
	// A single host may answer from any of its addresses: whatever
	// answers is taken for it.
	if (!set->discover && set->listed == 1) {
		Tally *host = &set->tallies[0];
		CountForTally(set, 0, expected, reply, length, &verdict);
		if (verdict.outcome != ReplyIgnored && source != host->address && source != host->alias) {
			host->alias = source;
			verdict.newAlias = 1;
		}
		return verdict;
	}
	const int index = FindTally(set, source);
	if (index >= 0) {
		CountForTally(set, index, expected, reply, length, &verdict);
		return verdict;
	}
	// An address found by a broadcast, or one that is not listed: a tally
	// of its own as soon as it sends a reply the line can bring.
	Tally newcomer = {};
	newcomer.address = source;
	newcomer.stranger = !set->discover;
	if (FitReply(&newcomer, expected, reply, length, 0) == FitNone)
		return verdict;
	if (set->count >= MaxTallies) {
		verdict.outcome = ReplyNoRoom;
		return verdict;
	}
	const int added = set->count++;
	set->tallies[added] = newcomer;
	CountForTally(set, added, expected, reply, length, &verdict);
	verdict.newStranger = newcomer.stranger;
	return verdict;
}

int TallyDone(const Tally *tally, const ExpectedReplies *expected)
{
	if (tally->stopped || tally->unreachable)
		return 1;
	return expected->count != UnknownReplyCount && tally->received >= expected->count;
}

int TallyPartial(const Tally *tally, const ExpectedReplies *expected)
{
	return tally->received > 0 && !TallyDone(tally, expected);
}
