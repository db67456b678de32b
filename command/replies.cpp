/*
 * Builds the server's reply texts and reads them back: FormatOkReply and FormatTimedStatusReply
 * write the variable replies, and ReadReplyText classifies a received reply by comparing it with
 * the fixed texts and the timed status first, and only then trying the OK form against each
 * command keyword.
 */
#include "command/replies.h"

#include <cstdio>
#include <cstring>

#include "command/text.h"

namespace {

const char TimedStatusPrefix[] = "Status OK, time to reset: ";
const char TimedStatusSuffix[] = " sek\n";
const char OkSuffix[] = " OK\n";

// Accepts the prefix, an optional minus sign, 1 to 10 digits and the suffix, as in "Status OK,
// time to reset: -10 sek\n".
int IsTimedStatus(const char *reply, std::size_t length)
{
	const std::size_t prefix = sizeof TimedStatusPrefix - 1;
	const std::size_t suffix = sizeof TimedStatusSuffix - 1;
	if (length <= prefix + suffix || std::memcmp(reply, TimedStatusPrefix, prefix) != 0 ||
	    std::memcmp(reply + length - suffix, TimedStatusSuffix, suffix) != 0)
		return 0;
	std::size_t i = prefix;
	const std::size_t end = length - suffix;
	if (reply[i] == '-')
		i++;
	// %d of a 32-bit value: at most ten digits.
	const std::size_t digits = end - i;
	if (digits == 0 || digits > 10)
		return 0;
	for (; i < end; i++)
		if (reply[i] < '0' || reply[i] > '9')
			return 0;
	return 1;
}

} // namespace

int IsReplyText(const char *reply, std::size_t length, const char *text)
{
	return length == std::strlen(text) && std::memcmp(reply, text, length) == 0;
}

void FormatOkReply(char *reply, const char *keyword, const char *argument)
{
	// Put together by hand: snprintf was the largest part of the server's
	// own work for a RED or GREEN. A keyword is a few letters, so there is
	// always room for it.
	const std::size_t keywordLength = std::strlen(keyword);
	// Room for the argument after the keyword, the space, " OK\n" and the terminator: for GREEN
	// 256 - 1 - 5 - 1 - 4 = 245 characters.
	const std::size_t room = ReplyTextSize - 1 - keywordLength - 1 - (sizeof OkSuffix - 1);
	std::size_t argumentLength = 0;
	while (argumentLength < room && argument[argumentLength] != '\0')
		argumentLength++;
	std::memcpy(reply, keyword, keywordLength);
	reply[keywordLength] = ' ';
	std::memcpy(reply + keywordLength + 1, argument, argumentLength);
	// Copying the suffix with its NUL terminates the reply.
	std::memcpy(reply + keywordLength + 1 + argumentLength, OkSuffix, sizeof OkSuffix);
}

void FormatTimedStatusReply(char *reply, std::int32_t secondsLeft)
{
	std::snprintf(reply, ReplyTextSize, "%s%d%s", TimedStatusPrefix, static_cast<int>(secondsLeft),
	              TimedStatusSuffix);
}

ReplyKind ReadReplyText(const char *reply, std::size_t length, ReadReply *read)
{
	*read = ReadReply{ReplyUnknown, nullptr, nullptr, 0, 0};
	if (IsReplyText(reply, length, ErrorReply))
		read->kind = ReplyError;
	else if (IsReplyText(reply, length, ExitingReply))
		read->kind = ReplyExiting;
	else if (IsReplyText(reply, length, StatusReply))
		read->kind = ReplyStatus;
	else if (IsTimedStatus(reply, length)) {
		read->kind = ReplyStatus;
		read->timed = 1;
	}
	if (read->kind != ReplyUnknown)
		return read->kind;

	const std::size_t suffix = sizeof OkSuffix - 1;
	// A reply of 256 bytes or more cannot come from FormatOkReply, so it is refused.
	if (length >= ReplyTextSize || length < suffix || std::memcmp(reply + length - suffix, OkSuffix, suffix) != 0)
		return ReplyUnknown;
	for (int kind = 0; kind < CommandKinds; kind++) {
		const char *keyword = CommandKeyword(static_cast<CommandKind>(kind));
		const std::size_t keywordLength = std::strlen(keyword);
		// The keyword must be followed by a space: "RED ON OK\n" of 10 bytes gives the argument
		// "ON" of 10 - 3 - 1 - 4 = 2 bytes, and an empty argument is allowed.
		if (length < keywordLength + 1 + suffix || std::memcmp(reply, keyword, keywordLength) != 0 ||
		    reply[keywordLength] != ' ')
			continue;
		read->kind = ReplyOk;
		read->keyword = keyword;
		read->argument = reply + keywordLength + 1;
		read->argumentLength = length - keywordLength - 1 - suffix;
		break;
	}
	return read->kind;
}
