// The tally of replies: which answering address a reply counts for, and how
// far each has answered. A host of the command line is one tally, at the
// address it resolved to; with a broadcast every address that answers is
// one; with a list, an address that answers without being listed is one of
// its own that counts for no host. Only a single host may answer from any
// of its addresses. Each tally matches its replies as a set, since UDP may
// reorder them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/line.h"

// A listed host each, an address that answered a broadcast, or one that
// answered a list without being in it.
inline constexpr int MaxTallies = 256;

// How an expected reply was taken.
enum Taken : unsigned char { TakenNone, TakenOk, TakenError };

// The replies counted for one address.
struct Tally {
	std::uint32_t address; // network order: the listed host's, or the one that answered
	std::uint32_t alias;   // a single host: the last other address it answered from, 0 for none
	int stranger;          // answered a list without being in it: counts for nothing
	int received;          // replies counted
	int errors;            // of them Error
	int stopped;           // answered Exiting... to a line without EXIT
	int unreachable;       // the command could not reach it (refused, no route)
	unsigned char taken[MaxExpectedReplies]; // Taken, per expected reply
};

struct TallySet {
	int count;    // every tally: the listed hosts' first, then strangers'
	int listed;   // the hosts of HOST; 0 for a broadcast
	int discover; // a broadcast: every address that answers gets a tally
	Tally tallies[MaxTallies];
};

enum ReplyOutcome {
	ReplyIgnored,  // not one the line can bring from the address it came from
	ReplyCounted,  // counted for tally, OK or Error (see match)
	ReplyStopping, // Exiting... to a line without EXIT: its server is stopping
	ReplyNoRoom,   // more than MaxTallies addresses answered
};

struct ReplyVerdict {
	ReplyOutcome outcome;
	ReplyMatch match;
	int tally;       // the index of the tally it counts for, -1 for none
	int newAlias;    // a single host answered from this other address, the first time
	int newStranger; // tally is an address that is not listed, heard the first time
};

// A tally per listed address, each waiting for its first reply.
void StartTallies(TallySet *set, const std::uint32_t *addresses, int count, int discover);

// Counts reply from source for the tally it belongs to.
ReplyVerdict CountReply(TallySet *set, const ExpectedReplies *expected, std::uint32_t source,
                        const char *reply, std::size_t length);

// Whether a tally waits for no more replies: all came, or its server stops,
// or the command could not reach it. Never, when the count cannot be told
// ahead.
int TallyDone(const Tally *tally, const ExpectedReplies *expected);

// Whether a tally has part of its replies and waits for the rest.
int TallyPartial(const Tally *tally, const ExpectedReplies *expected);

// The index of the tally of address, -1 for none.
int FindTally(const TallySet *set, std::uint32_t address);
