#include "command/text.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

int IsCSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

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
				cursor = close + 1;
			}
			n++;
			char *space = std::strchr(cursor, ' ');
			if (space == nullptr)
				break;
			*space = '\0';
			cursor = space + 1;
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
	for (; *text >= '0' && *text <= '9'; text++) {
		value = value * 10 - (*text - '0');
		if (value < -static_cast<std::int64_t>(INT32_MAX) - 1)
			return negative ? INT32_MIN : INT32_MAX;
	}
	if (!negative) {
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
	if (!(seconds >= 0.0 && seconds <= 10.0))
		return 1;
	*milliseconds = static_cast<std::uint32_t>(seconds * 1000.0);
	return 0;
}

void FormatOkReply(char *reply, const char *keyword, const char *argument)
{
	// Put together by hand: snprintf was the largest part of the server's
	// own work for a RED or GREEN. A keyword is a few letters, so there is
	// always room for it.
	const std::size_t keywordLength = std::strlen(keyword);
	const std::size_t room = ReplyTextSize - 1 - keywordLength - 1 - 4;
	std::size_t argumentLength = 0;
	while (argumentLength < room && argument[argumentLength] != '\0')
		argumentLength++;
	std::memcpy(reply, keyword, keywordLength);
	reply[keywordLength] = ' ';
	std::memcpy(reply + keywordLength + 1, argument, argumentLength);
	std::memcpy(reply + keywordLength + 1 + argumentLength, " OK\n", sizeof " OK\n");
}
