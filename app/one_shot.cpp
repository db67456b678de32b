#include "app/one_shot.h"

#include <cstdio>
#include <cstring>

#include "command/replies.h"
#include "command/text.h"
#include "platform/log.h"

namespace {

// A command is a word of at least three letters and the space after it, so
// a line that runs holds no more than this.
constexpr int MaxCommands = static_cast<int>(WorkingLineSize / 4) + 1;

// The main thread's alone: a one-shot run has no listener.
int replies;
int errors;
int errorAt[MaxCommands]; // the reply's number of each Error

// The line runs up to its first CR or LF, as the processor reads it.
std::size_t LineLength(const char *line)
{
	return std::strcspn(line, "\r\n");
}

// Appends text to names (size bytes, terminated); 1 when it did not fit.
int Append(char *names, std::size_t size, const char *text)
{
	const std::size_t used = std::strlen(names);
	return std::snprintf(names + used, size - used, "%s", text) >= static_cast<int>(size - used);
}

// "RED BLINK, SLEEP 11": each command that was answered Error, found by its
// place among the line's commands, read as the processor read them.
void NameFailedCommands(const char *line, char *names, std::size_t size)
{
	char working[WorkingLineSize];
	std::snprintf(working, sizeof working, "%.*s", static_cast<int>(LineLength(line)), line);
	char *tokens[TokenSlots] = {};
	SplitTokens(working, tokens);
	CommandReader reader;
	StartCommands(&reader, tokens);
	Command command;
	names[0] = '\0';
	int named = 0;
	for (int number = 0; named < errors && named < MaxCommands && ReadNextCommand(&reader, &command);
	     number++) {
		if (errorAt[named] != number)
			continue;
		int cut = named > 0 && Append(names, size, ", ");
		cut = cut || Append(names, size, CommandKeyword(command.kind));
		if (command.argument != nullptr)
			cut = cut || Append(names, size, " ") || Append(names, size, command.argument);
		if (cut) {
			// Room for the "..." was kept by the caller.
			std::strcat(names, "...");
			return;
		}
		named++;
	}
}

} // namespace

void NoteOneShotReply(const char *text)
{
	if (std::strcmp(text, ErrorReply) == 0) {
		if (errors < MaxCommands)
			errorAt[errors] = replies;
		errors++;
	}
	replies++;
}

int OneShotStatus(const char *line, int fits)
{
	// Such a line gets one Error and none of it runs.
	if (!fits || LineLength(line) >= WorkingLineSize) {
		LogEvent(CauseCommandFailed, "the command line, longer than %u characters, was answered Error",
		         static_cast<unsigned>(WorkingLineSize - 1));
		return OneShotFailed;
	}
	if (errors == 0)
		return 0;
	char names[300];
	NameFailedCommands(line, names, sizeof names - 3);
	LogEvent(CauseCommandFailed, "%s %s answered Error", names, errors == 1 ? "was" : "were");
	return OneShotFailed;
}
