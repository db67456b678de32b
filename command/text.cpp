/*
 * A received line is upper-cased, split in place into tokens, and read command by command through
 * a CommandReader, whose argument words ReadWholeNumber, ReadSleepMilliseconds or ReadSwitchLevel
 * then decode; JoinWords builds such a line from separate words.
 */
#include "command/text.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The whitespace of isspace in the C locale, independent of any locale set.
int IsCSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *const Keywords[CommandKinds] = {"CLEAR", "SLEEP", "RED", "GREEN"};

} // namespace

int JoinWords(int count, const char *const *words, char *line, std::size_t size)
{
	std::size_t used = 0;
	line[0] = '\0';
	for (int i = 0; i < count; i++) {
		const std::size_t length = std::strlen(words[i]);
		const std::size_t separator = i > 0 ? 1 : 0;
		// The separator and the terminator must both fit: words of 3 and 4 characters need size 9.
		if (used + separator + length >= size)
			return 1;
		if (separator)
			line[used++] = ' ';
		std::memcpy(line + used, words[i], length);
		used += length;
		line[used] = '\0';
	}
	return 0;
}

void UpperCaseText(char *text)
{
	for (; *text != '\0'; text++)
		if (*text >= 'a' && *text <= 'z')
			*text = static_cast<char>(*text - 'a' + 'A');
}

int SplitTokens(char *text, char **tokenList)
{
	int n = 0;
	int unclosed = 0;
	if (*text != '\0') {
		char *cursor = text;
		for (;;) {
			// Consecutive spaces give empty tokens, and a quoted word keeps its inner spaces.
			tokenList[n] = cursor;
			if (*cursor == '"') {
				std::memmove(cursor, cursor + 1, std::strlen(cursor + 1) + 1);
				char *close = std::strchr(cursor, '"');
				if (close == nullptr) {
					unclosed = 1;
					n++;
					break;
				}
				*close = '\0';
				// Characters between a closing quote and the next space belong to no token.
				cursor = close + 1;
			}
			n++;
			char *space = std::strchr(cursor, ' ');
			if (space == nullptr)
				break;
			*space = '\0';
			cursor = space + 1;
			// After MaxTokens tokens the rest of the text is ignored, leaving slot 199 for the
			// null.
			if (n == MaxTokens)
				break;
		}
	}
	tokenList[n] = nullptr;
	return unclosed;
}

std::int32_t ReadWholeNumber(const char *text)
{
	while (IsCSpace(*text))
		text++;
	int negative = 0;
	if (*text == '+' || *text == '-')
		negative = *text++ == '-';
	// Accumulate as a negative number so that INT32_MIN fits.
	std::int64_t value = 0;
	// For "-2147483648" the sum reaches INT32_MIN exactly, and one more digit saturates at once; a
	// text without digits gives 0.
	for (; *text >= '0' && *text <= '9'; text++) {
		value = value * 10 - (*text - '0');
		if (value < -static_cast<std::int64_t>(INT32_MAX) - 1)
			return negative ? INT32_MIN : INT32_MAX;
	}
	if (!negative) {
		// A positive value of 2147483648 or more saturates to INT32_MAX.
		if (value < -static_cast<std::int64_t>(INT32_MAX))
			return INT32_MAX;
		return static_cast<std::int32_t>(-value);
	}
	return static_cast<std::int32_t>(value);
}

int ReadSleepMilliseconds(const char *text, std::uint32_t *milliseconds)
{
	// strtod reads exactly what atof reads; NAN fails both comparisons.
	const double seconds = std::strtod(text, nullptr);
	// Non-numeric text reads as 0.0 and is accepted as no pause; the product is truncated, so 2.5
	// gives 2500 ms.
	if (!(seconds >= 0.0 && seconds <= 10.0))
		return 1;
	*milliseconds = static_cast<std::uint32_t>(seconds * 1000.0);
	return 0;
}

int ReadSwitchLevel(const char *text, std::uint32_t *level)
{
	if (text == nullptr)
		return 1;
	if (std::strcmp(text, "ON") == 0)
		*level = 1;
	else if (std::strcmp(text, "OFF") == 0)
		*level = 0;
	else
		return 1;
	return 0;
}

const char *CommandKeyword(CommandKind kind)
{
	return Keywords[kind];
}

void StartCommands(CommandReader *reader, char *const *tokens)
{
	*reader = CommandReader{tokens, 0, 0};
}

int ReadNextCommand(CommandReader *reader, Command *command)
{
	for (;;) {
		if (reader->index >= TokenSlots)
			return 0;
		const char *word = reader->tokens[reader->index];
		if (word == nullptr)
			return 0;
		// Starting at next keeps an argument word from being read as its own command or one before
		// it, and a word that matches none restarts at CLEAR for the word after: "RED GREEN ON" is
		// RED with argument GREEN, then GREEN with argument ON.
		for (int kind = reader->next; kind < CommandKinds; kind++) {
			if (std::strcmp(word, Keywords[kind]) != 0)
				continue;
			if (++reader->index >= TokenSlots)
				return 0;
			command->kind = static_cast<CommandKind>(kind);
			command->argument = reader->tokens[reader->index];
			reader->next = kind + 1;
			return 1;
		}
		reader->index++;
		reader->next = 0;
	}
}
