// The replies of the command language: the texts the server sends and the
// one reading of them that tamborixel-send and the fuzz checks share.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t ReplyTextSize = 256;

inline constexpr char ErrorReply[] = "Error\n";
inline constexpr char ExitingReply[] = "Exiting...\n";
inline constexpr char StatusReply[] = "Status OK\n";

// "%s %s OK\n" into reply (ReplyTextSize bytes): an argument too long for
// the reply is cut so that the reply still ends in " OK\n".
void FormatOkReply(char *reply, const char *keyword, const char *argument);

// "Status OK, time to reset: %d sek\n" into reply (ReplyTextSize bytes).
void FormatTimedStatusReply(char *reply, std::int32_t secondsLeft);

// Whether reply (length bytes, not terminated) is exactly text.
int IsReplyText(const char *reply, std::size_t length, const char *text);

enum ReplyKind { ReplyUnknown, ReplyOk, ReplyError, ReplyExiting, ReplyStatus };

struct ReadReply {
	ReplyKind kind;
	// For ReplyOk: the command word (one of CLEAR, SLEEP, RED, GREEN) and
	// the argument as it stands in the reply, not terminated.
	const char *keyword;
	const char *argument;
	std::size_t argumentLength;
	// For ReplyStatus: 1 with the time to reset, 0 for the plain one.
	int timed;
};

// Reads reply (length bytes, its LF included) as one of the forms the
// server sends; ReplyUnknown for anything else. An OK reply's argument may
// be any text, as the server echoes it; a timed status holds what %d prints
// of the seconds left, which are negative once the deadline has passed.
ReplyKind ReadReplyText(const char *reply, std::size_t length, ReadReply *read);
