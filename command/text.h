// The pure text rules of the command language: joining words into a line,
// upper-casing, splitting a line into words, reading its commands one by
// one, and reading the numbers of CLEAR and SLEEP. The server interprets a
// line with these functions and tamborixel-send reads it with the same ones,
// so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int TokenSlots = 200;
inline constexpr int MaxTokens = TokenSlots - 1;
inline constexpr std::size_t WorkingLineSize = 260;

// The words joined by single spaces into line (size bytes), always
// terminated. 0, or 1 when they do not fit (line then holds what did).
int JoinWords(int count, const char *const *words, char *line, std::size_t size);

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

// RED's or GREEN's argument (null when the line ended): 0 and the level for
// ON (1) and OFF (0), 1 for anything else, which switches nothing.
int ReadSwitchLevel(const char *text, std::uint32_t *level);

enum CommandKind { CommandClear, CommandSleep, CommandRed, CommandGreen };
inline constexpr int CommandKinds = 4;

// "CLEAR", "SLEEP", "RED" or "GREEN".
const char *CommandKeyword(CommandKind kind);

struct Command {
	CommandKind kind;
	// The next word, or null at the end of the line.
	const char *argument;
};

// Where the reading of a token list stands.
struct CommandReader {
	char *const *tokens; // TokenSlots slots, ending at the first null
	int index;           // the word being tried as a command
	int next;            // the first kind that word may still be
};

void StartCommands(CommandReader *reader, char *const *tokens);

// The next command of the line into command; 1, or 0 at its end. Every
// command takes the next word as its argument, and that word is then tried
// as the commands that come after its own in the order CLEAR, SLEEP, RED,
// GREEN: "CLEAR SLEEP 2" is two commands, "SLEEP CLEAR 5" is one SLEEP
// whose argument is CLEAR, and the 5 is no command.
int ReadNextCommand(CommandReader *reader, Command *command);
