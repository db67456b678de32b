/*
 * Turns a command line into the replies the server sends for it, and judges each reply that
 * arrives against them. ReadExpectedReplies copies and upper-cases the line, settles EXIT, the
 * empty line and lines that servers read differently, then walks the commands through a Reader
 * that appends one ExpectedReply per command. MatchReply and SampleReply work on a single expected
 * reply; MatchUncountedReply checks a reply only against the line's text when no count is known.
 * EscapeText renders raw bytes for messages.
 */
#include "client/line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The replies being filled, and whether a command found no slot left; overflow makes the whole
// count unknown.
struct Reader {
	ExpectedReplies *expected;
	int overflow;
};

// Appends one expected reply; only the OK forms build an OK text from keyword and argument, the
// others keep ok empty. Once MaxExpectedReplies are taken it only sets overflow.
void Expect(Reader *reader, ReplyForm form, const char *keyword, const char *argument)
{
	ExpectedReplies *expected = reader->expected;
	if (expected->count >= MaxExpectedReplies) {
		reader->overflow = 1;
		return;
	}
	ExpectedReply *reply = &expected->replies[expected->count++];
	reply->form = form;
	reply->ok[0] = '\0';
	if (form == FormOk || form == FormOkOrError)
		FormatOkReply(reply->ok, keyword, argument);
}

// RED or GREEN with its argument: only ON and OFF reach the board.
void ExpectSwitch(Reader *reader, const char *keyword, const char *argument)
{
	// ReadSwitchLevel returning 0 marks an argument the board may take, so OK or Error can come;
	// any other argument brings only Error.
	std::uint32_t level;
	if (ReadSwitchLevel(argument, &level) == 0)
		Expect(reader, FormOkOrError, keyword, argument);
	else
		Expect(reader, FormError, keyword, argument);
}

void ExpectSleep(Reader *reader, const char *argument)
{
	// A missing argument is treated like an unreadable one: only Error is expected.
	std::uint32_t milliseconds = 0;
	if (argument != nullptr && ReadSleepMilliseconds(argument, &milliseconds) == 0)
		Expect(reader, FormOk, "SLEEP", argument);
	else
		Expect(reader, FormError, "SLEEP", argument);
}

// The order of the replies is the server's: the commands as the line's
// words yield them.
void ReadCommands(Reader *reader, char *const *words)
{
	CommandReader commands;
	StartCommands(&commands, words);
	Command command;
	while (ReadNextCommand(&commands, &command)) {
		switch (command.kind) {
		case CommandClear:
			// A CLEAR without an argument is expected back as CLEAR NOW.
			Expect(reader, FormOk, "CLEAR", command.argument != nullptr ? command.argument : "NOW");
			break;
		case CommandSleep:
			ExpectSleep(reader, command.argument);
			break;
		case CommandRed:
		case CommandGreen:
			ExpectSwitch(reader, CommandKeyword(command.kind), command.argument);
			break;
		}
	}
}

// One byte as EscapeText shows it, into piece; returns its length.
std::size_t EscapeByte(unsigned char c, char *piece)
{
	// A piece is at most four characters and a NUL, as in \x07 for byte 0x07, which fits the
	// 5-byte buffers of both callers.
	if (c == '"' || c == '\\')
		std::snprintf(piece, 5, "\\%c", c);
	else if (c == '\n')
		std::snprintf(piece, 5, "\\n");
	else if (c == '\r')
		std::snprintf(piece, 5, "\\r");
	else if (c == '\t')
		std::snprintf(piece, 5, "\\t");
	else if (c < 0x20 || c >= 0x7f)
		std::snprintf(piece, 5, "\\x%02X", static_cast<unsigned>(c));
	else
		std::snprintf(piece, 5, "%c", c);
	return std::strlen(piece);
}

} // namespace

JoinResult JoinCommandLine(int count, const char *const *words, char *line, std::size_t size)
{
	// A CR or LF in any word is refused before joining, whatever the length, and line is left
	// empty.
	for (int i = 0; i < count; i++)
		if (std::strpbrk(words[i], "\r\n") != nullptr) {
			line[0] = '\0';
			return JoinLineEnd;
		}
	return JoinWords(count, words, line, size) == 0 ? Joined : JoinTooLong;
}

int ReadExpectedReplies(const char *line, ExpectedReplies *expected)
{
	// Reset first, so every early return leaves a consistent record.
	expected->count = 0;
	expected->exits = 0;
	expected->text[0] = '\0';
	const std::size_t length = std::strlen(line);
	// A line that cannot fit in text with its NUL is unknown before EXIT is even looked for.
	if (length >= sizeof expected->text) {
		expected->count = UnknownReplyCount;
		return expected->count;
	}
	// Upper-cased, so EXIT and the keywords are found whatever their case.
	std::memcpy(expected->text, line, length + 1);
	UpperCaseText(expected->text);

	Reader reader = {expected, 0};
	// EXIT stops the server before anything else of the line runs, even
	// inside a word or a quote, and even in a line too long to run.
	if (std::strstr(expected->text, "EXIT") != nullptr) {
		// Only the Exiting reply is expected, a count of 1; nothing else of the line is read.
		expected->exits = 1;
		Expect(&reader, FormExiting, nullptr, nullptr);
		return expected->count;
	}
	// Too long to run but copied: text is still kept for MatchUncountedReply.
	if (length > RunnableLineLength) {
		expected->count = UnknownReplyCount;
		return expected->count;
	}
	// An empty line is a status request: one Status reply.
	if (length == 0) {
		Expect(&reader, FormStatus, nullptr, nullptr);
		return expected->count;
	}

	// words is a working copy handed to SplitTokens, so text stays intact for matching.
	char words[WorkingLineSize];
	std::memcpy(words, expected->text, length + 1);
	char *tokens[TokenSlots];
	// Servers differ on a quote that is never closed.
	if (SplitTokens(words, tokens) != 0) {
		expected->count = UnknownReplyCount;
		return expected->count;
	}
	ReadCommands(&reader, tokens);
	// One command too many makes the count unknown, though the replies filled so far remain.
	if (reader.overflow)
		expected->count = UnknownReplyCount;
	return expected->count;
}

int CountReplies(const char *line)
{
	ExpectedReplies expected;
	return ReadExpectedReplies(line, &expected);
}

ReplyMatch MatchReply(const ExpectedReply *expected, const char *reply, std::size_t length)
{
	// FormOkOrError tries its OK text before Error; FormStatus and FormExiting go by the kind
	// ReadReplyText reads, not by a fixed text.
	switch (expected->form) {
	case FormOk:
		return IsReplyText(reply, length, expected->ok) ? ReplyCountsOk : ReplyNotOurs;
	case FormOkOrError:
		if (IsReplyText(reply, length, expected->ok))
			return ReplyCountsOk;
		return IsReplyText(reply, length, ErrorReply) ? ReplyCountsError : ReplyNotOurs;
	case FormError:
		return IsReplyText(reply, length, ErrorReply) ? ReplyCountsError : ReplyNotOurs;
	case FormStatus:
	{
		ReadReply read;
		return ReadReplyText(reply, length, &read) == ReplyStatus ? ReplyCountsOk : ReplyNotOurs;
	}
	case FormExiting:
		return IsExitingReply(reply, length) ? ReplyCountsOk : ReplyNotOurs;
	}
	return ReplyNotOurs;
}

const char *SampleReply(const ExpectedReply *expected, ReplyMatch match)
{
	// Gives a text MatchReply takes as match, which TakeExpectedReply uses to move an earlier
	// reply to another slot; FormError has no OK sample, and FormOk, FormStatus and FormExiting
	// have no Error sample.
	if (match == ReplyCountsError)
		return expected->form == FormOkOrError || expected->form == FormError ? ErrorReply : nullptr;
	if (match != ReplyCountsOk)
		return nullptr;
	switch (expected->form) {
	case FormOk:
	case FormOkOrError:
		return expected->ok;
	case FormError:
		return nullptr;
	case FormStatus:
		return StatusReply;
	case FormExiting:
		return ExitingReply;
	}
	return nullptr;
}

ReplyMatch MatchUncountedReply(const ExpectedReplies *expected, const char *reply, std::size_t length)
{
	ReadReply read;
	const ReplyKind kind = ReadReplyText(reply, length, &read);
	// Any Error counts, since no slot tells which command it answers.
	if (kind == ReplyError)
		return ReplyCountsError;
	if (kind != ReplyOk)
		return ReplyNotOurs;
	// Plain substring checks against the upper-cased line: the keyword, then the argument, must
	// occur somewhere in it, not necessarily as whole words.
	const std::string_view line(expected->text);
	const std::string_view keyword(read.keyword);
	const std::string_view argument(read.argument, read.argumentLength);
	if (line.find(keyword) == std::string_view::npos)
		return ReplyNotOurs;
	if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
		return ReplyNotOurs;
	// Passes even without NOW in the line, since a bare CLEAR is answered with NOW.
	if (keyword == "CLEAR" && argument == "NOW")
		return ReplyCountsOk;
	if (line.find(argument) == std::string_view::npos)
		return ReplyNotOurs;
	if (keyword == "RED" || keyword == "GREEN")
		return argument == "ON" || argument == "OFF" ? ReplyCountsOk : ReplyNotOurs;
	// Only a reply shorter than ReplyTextSize - 1 has its argument read; that bound also keeps the
	// copy into number within its size.
	if (keyword == "SLEEP" && length < ReplyTextSize - 1) {
		// A cut argument may read differently; a whole one must read.
		char number[ReplyTextSize];
		std::memcpy(number, argument.data(), argument.size());
		number[argument.size()] = '\0';
		std::uint32_t milliseconds = 0;
		if (ReadSleepMilliseconds(number, &milliseconds) != 0)
			return ReplyNotOurs;
	}
	return ReplyCountsOk;
}

int IsExitingReply(const char *reply, std::size_t length)
{
	ReadReply read;
	return ReadReplyText(reply, length, &read) == ReplyExiting;
}

void EscapeText(const char *data, std::size_t length, char *out, std::size_t size)
{
	static const char Cut[] = "...";
	if (size == 0)
		return;
	// First pass: the whole escaped length, which decides whether a cut is needed.
	std::size_t whole = 0;
	for (std::size_t i = 0; i < length; i++) {
		char piece[5];
		whole += EscapeByte(static_cast<unsigned char>(data[i]), piece);
	}
	// Room for the mark of a cut only when the whole text does not fit.
	const std::size_t room = whole < size ? size - 1 : (size > sizeof Cut ? size - sizeof Cut : 0);
	// Only whole pieces are copied, so an escape is never split. Example: size 10 and whole 12
	// give room 6; at most 6 characters, then the dots and NUL, fill at most 10 bytes.
	std::size_t used = 0;
	for (std::size_t i = 0; i < length; i++) {
		char piece[5];
		const std::size_t pieceLength = EscapeByte(static_cast<unsigned char>(data[i]), piece);
		if (used + pieceLength > room)
			break;
		std::memcpy(out + used, piece, pieceLength);
		used += pieceLength;
	}
	// With size 4 only the dots fit; with size 3 or less nothing does and out stays empty.
	if (whole >= size && used + sizeof Cut <= size) {
		std::memcpy(out + used, Cut, sizeof Cut - 1);
		used += sizeof Cut - 1;
	}
	out[used] = '\0';
}
