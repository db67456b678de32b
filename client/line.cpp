#include "client/line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

const char ErrorReply[] = "Error\n";
const char ExitingReply[] = "Exiting...\n";
const char StatusReply[] = "Status OK\n";
const char StatusTimePrefix[] = "Status OK, time to reset: ";
const char StatusTimeSuffix[] = " sek\n";

int Is(const char *word, const char *keyword)
{
	return word != nullptr && std::strcmp(word, keyword) == 0;
}

int IsText(const char *reply, std::size_t length, const char *text)
{
	return length == std::strlen(text) && std::memcmp(reply, text, length) == 0;
}

// "Status OK, time to reset: <signed integer> sek": what %d prints of the
// seconds left, which are negative once the deadline has passed.
int IsTimedStatus(const char *reply, std::size_t length)
{
	const std::size_t prefix = sizeof StatusTimePrefix - 1;
	const std::size_t suffix = sizeof StatusTimeSuffix - 1;
	if (length <= prefix + suffix || std::memcmp(reply, StatusTimePrefix, prefix) != 0 ||
	    std::memcmp(reply + length - suffix, StatusTimeSuffix, suffix) != 0)
		return 0;
	std::size_t i = prefix;
	const std::size_t end = length - suffix;
	if (reply[i] == '-')
		i++;
	const std::size_t digits = end - i;
	if (digits == 0 || digits > 10)
		return 0;
	for (; i < end; i++)
		if (reply[i] < '0' || reply[i] > '9')
			return 0;
	return 1;
}

struct Reader {
	ExpectedReplies *expected;
	int overflow;
};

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
	if (Is(argument, "ON") || Is(argument, "OFF"))
		Expect(reader, FormOkOrError, keyword, argument);
	else
		Expect(reader, FormError, keyword, argument);
}

void ExpectSleep(Reader *reader, const char *argument)
{
	std::uint32_t milliseconds = 0;
	if (argument != nullptr && ReadSleepMilliseconds(argument, &milliseconds) == 0)
		Expect(reader, FormOk, "SLEEP", argument);
	else
		Expect(reader, FormError, "SLEEP", argument);
}

// Every command takes the next word as its argument, and that word is then
// tried as the following command: "CLEAR SLEEP 2" is two commands. The
// order of the tests is the server's.
void ReadCommands(Reader *reader, char **words)
{
	int n = 0;
	while (words[n] != nullptr)
		n++;
	for (int i = 0; i < n; i++) {
		const char *word = words[i];
		if (Is(word, "CLEAR")) {
			word = ++i < n ? words[i] : nullptr;
			Expect(reader, FormOk, "CLEAR", word != nullptr ? word : "NOW");
		}
		if (Is(word, "SLEEP")) {
			word = ++i < n ? words[i] : nullptr;
			ExpectSleep(reader, word);
		}
		if (Is(word, "RED")) {
			word = ++i < n ? words[i] : nullptr;
			ExpectSwitch(reader, "RED", word);
		}
		if (Is(word, "GREEN")) {
			word = ++i < n ? words[i] : nullptr;
			ExpectSwitch(reader, "GREEN", word);
		}
	}
}

// One byte as EscapeText shows it, into piece; returns its length.
std::size_t EscapeByte(unsigned char c, char *piece)
{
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

std::string_view View(const char *data, std::size_t length)
{
	return std::string_view(data, length);
}

} // namespace

JoinResult JoinWords(int count, const char *const *words, char *line, std::size_t size)
{
	std::size_t used = 0;
	line[0] = '\0';
	for (int i = 0; i < count; i++) {
		const std::size_t length = std::strlen(words[i]);
		if (std::strpbrk(words[i], "\r\n") != nullptr)
			return JoinLineEnd;
		const std::size_t separator = i > 0 ? 1 : 0;
		if (used + separator + length >= size)
			return JoinTooLong;
		if (separator)
			line[used++] = ' ';
		std::memcpy(line + used, words[i], length);
		used += length;
		line[used] = '\0';
	}
	return Joined;
}

int ReadExpectedReplies(const char *line, ExpectedReplies *expected)
{
	expected->count = 0;
	expected->exits = 0;
	expected->text[0] = '\0';
	const std::size_t length = std::strlen(line);
	if (length >= sizeof expected->text) {
		expected->count = UnknownReplyCount;
		return expected->count;
	}
	std::memcpy(expected->text, line, length + 1);
	UpperCaseText(expected->text);

	Reader reader = {expected, 0};
	// EXIT stops the server before anything else of the line runs, even
	// inside a word or a quote, and even in a line too long to run.
	if (std::strstr(expected->text, "EXIT") != nullptr) {
		expected->exits = 1;
		Expect(&reader, FormExiting, nullptr, nullptr);
		return expected->count;
	}
	if (length > RunnableLineLength) {
		expected->count = UnknownReplyCount;
		return expected->count;
	}
	if (length == 0) {
		Expect(&reader, FormStatus, nullptr, nullptr);
		return expected->count;
	}

	char words[WorkingLineSize];
	std::memcpy(words, expected->text, length + 1);
	char *tokens[TokenSlots];
	// Servers differ on a quote that is never closed.
	if (SplitTokens(words, tokens) != 0) {
		expected->count = UnknownReplyCount;
		return expected->count;
	}
	ReadCommands(&reader, tokens);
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
	switch (expected->form) {
	case FormOk:
		return IsText(reply, length, expected->ok) ? ReplyCountsOk : ReplyNotOurs;
	case FormOkOrError:
		if (IsText(reply, length, expected->ok))
			return ReplyCountsOk;
		return IsText(reply, length, ErrorReply) ? ReplyCountsError : ReplyNotOurs;
	case FormError:
		return IsText(reply, length, ErrorReply) ? ReplyCountsError : ReplyNotOurs;
	case FormStatus:
		return IsText(reply, length, StatusReply) || IsTimedStatus(reply, length) ? ReplyCountsOk
		                                                                         : ReplyNotOurs;
	case FormExiting:
		return IsExitingReply(reply, length) ? ReplyCountsOk : ReplyNotOurs;
	}
	return ReplyNotOurs;
}

const char *SampleReply(const ExpectedReply *expected, ReplyMatch match)
{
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
	if (IsText(reply, length, ErrorReply))
		return ReplyCountsError;
	static const char *const Keywords[] = {"RED", "GREEN", "SLEEP", "CLEAR"};
	const std::string_view text = View(reply, length);
	const std::string_view line(expected->text);
	const std::string_view ok = " OK\n";
	if (length >= ReplyTextSize || text.size() < ok.size() ||
	    text.substr(text.size() - ok.size()) != ok)
		return ReplyNotOurs;
	for (const char *keyword : Keywords) {
		const std::size_t keywordLength = std::strlen(keyword);
		if (text.size() < keywordLength + 1 + ok.size() || text.substr(0, keywordLength) != keyword ||
		    text[keywordLength] != ' ')
			continue;
		const std::string_view argument =
			text.substr(keywordLength + 1, text.size() - keywordLength - 1 - ok.size());
		if (line.find(keyword) == std::string_view::npos)
			return ReplyNotOurs;
		if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
			return ReplyNotOurs;
		if (keyword[0] == 'C' && argument == "NOW")
			return ReplyCountsOk;
		if (line.find(argument) == std::string_view::npos)
			return ReplyNotOurs;
		if (keyword[0] == 'R' || keyword[0] == 'G')
			return argument == "ON" || argument == "OFF" ? ReplyCountsOk : ReplyNotOurs;
		if (keyword[0] == 'S' && length < ReplyTextSize - 1) {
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
	return ReplyNotOurs;
}

int IsExitingReply(const char *reply, std::size_t length)
{
	return IsText(reply, length, ExitingReply);
}

void EscapeText(const char *data, std::size_t length, char *out, std::size_t size)
{
	static const char Cut[] = "...";
	if (size == 0)
		return;
	std::size_t whole = 0;
	for (std::size_t i = 0; i < length; i++) {
		char piece[5];
		whole += EscapeByte(static_cast<unsigned char>(data[i]), piece);
	}
	// Room for the mark of a cut only when the whole text does not fit.
	const std::size_t room = whole < size ? size - 1 : (size > sizeof Cut ? size - sizeof Cut : 0);
	std::size_t used = 0;
	for (std::size_t i = 0; i < length; i++) {
		char piece[5];
		const std::size_t pieceLength = EscapeByte(static_cast<unsigned char>(data[i]), piece);
		if (used + pieceLength > room)
			break;
		std::memcpy(out + used, piece, pieceLength);
		used += pieceLength;
	}
	if (whole >= size && used + sizeof Cut <= size) {
		std::memcpy(out + used, Cut, sizeof Cut - 1);
		used += sizeof Cut - 1;
	}
	out[used] = '\0';
}
