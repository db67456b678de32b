// The pure text rules of the command language: upper-casing, splitting a
// line into words, reading the numbers of CLEAR and SLEEP, and the form of a
// command's OK reply. The server interprets a line with these functions and
// tamborixel-send reads it with the same ones, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int TokenSlots = 200;
inline constexpr int MaxTokens = TokenSlots - 1;
inline constexpr std::size_t WorkingLineSize = 260;
inline constexpr std::size_t ReplyTextSize = 256;

// Upper-cases in place; the commands are ASCII, so only a to z change.
void UpperCaseText(char *text);

// Splits text in place; tokenList has TokenSlots slots and ends at the first
// null. A word that opens a double quote and never closes it runs to the end
// of the text, without the quote; the result is then 1, otherwise 0.
int SplitTokens(char *text, char **tokenList);

// atoi as the C library defines it, with values beyond 32 bits saturated
// instead of undefined.
std::int32_t ReadWholeNumber(const char *text);

// SLEEP's argument, read as atof reads it: 0 and the pause when it lies in
// 0 to 10 seconds, 1 otherwise (NAN included).
int ReadSleepMilliseconds(const char *text, std::uint32_t *milliseconds);

// "%s %s OK\n" into reply (ReplyTextSize bytes): an argument too long for
// the reply is cut so that the reply still ends in " OK\n".
void FormatOkReply(char *reply, const char *keyword, const char *argument);
