// The client's reading of a command line: how the words become the line,
// and which replies the server sends for it, in their order.
#pragma once

#include <cstddef>

#include "command/replies.h"
#include "command/text.h"

// Room for the longest line the server accepts in one datagram, its CR LF
// and a NUL.
inline constexpr std::size_t ClientLineSize = 1024;

// The server answers a longer line with one "Error" and runs none of it;
// servers of the protocol's first description run a cut line instead.
inline constexpr std::size_t RunnableLineLength = WorkingLineSize - 1;

// With its CR LF a longer line fills the server's line buffer, and the
// server drops the datagram without a reply.
inline constexpr std::size_t DeliverableLineLength = 1020;

enum JoinResult { Joined, JoinTooLong, JoinLineEnd };

// The words joined by single spaces, without a line end, into line (size
// bytes). JoinLineEnd: a word holds CR or LF, which would end the line early
// and drop the rest of the datagram; that is said whatever the length.
JoinResult JoinCommandLine(int count, const char *const *words, char *line, std::size_t size);

// What one reply of the line may be.
enum ReplyForm {
	FormOk,        // only its OK text: CLEAR, and a SLEEP whose argument reads
	FormOkOrError, // RED or GREEN with ON or OFF: the board may refuse
	FormError,     // only Error: RED, GREEN or SLEEP with an argument that cannot work
	FormStatus,    // Status OK, with or without the time to reset
	FormExiting,   // Exiting...
};

struct ExpectedReply {
	ReplyForm form;
	char ok[ReplyTextSize]; // the OK text with its LF, for FormOk and FormOkOrError
};

// A command word has at least three letters and a space after it, so a
// runnable line holds at most this many commands.
inline constexpr int MaxExpectedReplies = static_cast<int>((RunnableLineLength + 1) / 4);

// What the server's answer to a line cannot be told from the line itself.
inline constexpr int UnknownReplyCount = -1;

struct ExpectedReplies {
	// UnknownReplyCount for a line on which servers differ: one longer
	// than RunnableLineLength, or with an unclosed double quote.
	int count;
	int exits; // the line holds EXIT, which ends the server
	ExpectedReply replies[MaxExpectedReplies];
	char text[ClientLineSize]; // the line upper-cased, as the server reads it
};

// Reads line (no line end) word by word as the server does: EXIT anywhere,
// the empty line, and the argument each command hands on to the next.
// Returns expected->count.
int ReadExpectedReplies(const char *line, ExpectedReplies *expected);

// The number of replies alone, or UnknownReplyCount.
int CountReplies(const char *line);

enum ReplyMatch { ReplyNotOurs, ReplyCountsOk, ReplyCountsError };

// Whether reply (length bytes, its LF included) is one that expected allows.
ReplyMatch MatchReply(const ExpectedReply *expected, const char *reply, std::size_t length);

// For a line whose replies cannot be told ahead: whether reply is of a form
// the server can send for it, an OK of a command word the line holds, with
// an argument taken from the line, or Error.
ReplyMatch MatchUncountedReply(const ExpectedReplies *expected, const char *reply, std::size_t length);

// A reply text that expected takes as match (ReplyCountsOk or
// ReplyCountsError), nullptr when it takes none so: what a reply counted
// earlier read like, for matching a board's replies as a set.
const char *SampleReply(const ExpectedReply *expected, ReplyMatch match);

// "Exiting...": the server is stopping.
int IsExitingReply(const char *reply, std::size_t length);

// data as a person can read it in a message: printable ASCII as it is,
// quotes and backslashes escaped, every other byte as \n, \r, \t or \xNN.
// Cut with "..." when out (size bytes) is too small; always terminated.
void EscapeText(const char *data, std::size_t length, char *out, std::size_t size);
