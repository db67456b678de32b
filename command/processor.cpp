/*
 * Turns incoming command text into actions and replies: ProcessCommandData gathers datagrams into
 * one pending line, acts on RESET and EXIT at once, and hands each complete line through
 * SplitTokens to Interpret, which runs its commands in order. The reset deadline is shared state:
 * CLEAR arms it, SLEEP, RED and GREEN disarm it, and ExpireResetDeadline fires it by feeding RESET
 * back through ProcessCommandData.
 */
#include "command/processor.h"

#include <cstring>

#include "command/world.h"

namespace {

void Reply(const char *text, const char *replyAddress)
{
	WorldSendReply(text, replyAddress, ReplyPort);
}

void ReplyOk(const char *keyword, const char *argument, const char *replyAddress)
{
	char reply[ReplyTextSize];
	FormatOkReply(reply, keyword, argument);
	Reply(reply, replyAddress);
}

void SendStatus(const char *replyAddress, ResetDeadline deadline)
{
	// Without an armed deadline the plain status; otherwise the seconds left, e.g. deadline 1030
	// at time 1000 gives 30, while at 1040 the unsigned difference wraps and reads back as -10.
	if (deadline == 0) {
		Reply(StatusReply, replyAddress);
		return;
	}
	// The client has always been shown the low 32 bits of both times.
	const std::uint32_t left = static_cast<std::uint32_t>(deadline) -
	                           static_cast<std::uint32_t>(WorldTime());
	char reply[ReplyTextSize];
	FormatTimedStatusReply(reply, static_cast<std::int32_t>(left));
	Reply(reply, replyAddress);
}

void RunClear(const char *argument, const char *replyAddress, ResetDeadline *deadline)
{
	// Without an argument the deadline is the current second, so the reset fires at the first
	// check one second later.
	if (argument == nullptr) {
		*deadline = WorldTime();
		ReplyOk("CLEAR", "NOW", replyAddress);
		return;
	}
	*deadline = WorldTime() + ReadWholeNumber(argument);
	ReplyOk("CLEAR", argument, replyAddress);
}

// Only ON and OFF reach the output; the result decides the reply.
void RunSwitch(const Command &command, std::uint32_t gpioId, const char *replyAddress,
               ResetDeadline *deadline)
{
	const char *argument = command.argument;
	std::uint32_t level = 0;
	// A missing or unknown argument leaves result 1 and the output untouched; either way the reset
	// deadline is disarmed below.
	int result = 1;
	if (ReadSwitchLevel(argument, &level) == 0)
		result = WorldSwitchOutput(gpioId, level);
	if (result == 0)
		ReplyOk(CommandKeyword(command.kind), argument, replyAddress);
	else
		Reply(ErrorReply, replyAddress);
	*deadline = 0;
}

// Returns 1 when the program began to stop during the pause: the command
// then ends without a reply and nothing after it runs.
int RunSleep(const char *argument, const char *replyAddress, ResetDeadline *deadline)
{
	std::uint32_t milliseconds = 0;
	const int ok = argument != nullptr && ReadSleepMilliseconds(argument, &milliseconds) == 0;
	// A pause cut short by stopping skips the reply and leaves the deadline armed as it was.
	if (ok && WorldPause(milliseconds) != 0)
		return 1;
	if (ok)
		ReplyOk("SLEEP", argument, replyAddress);
	else
		Reply(ErrorReply, replyAddress);
	*deadline = 0;
	return 0;
}

void Interpret(char *const *tokens, const char *replyAddress, ResetDeadline *deadline)
{
	if (tokens[0] == nullptr) {
		SendStatus(replyAddress, *deadline);
		return;
	}
	CommandReader reader;
	StartCommands(&reader, tokens);
	Command command;
	// Checked before each command, so a stop raised during one ends the line.
	while (!WorldStopRaised() && ReadNextCommand(&reader, &command)) {
		switch (command.kind) {
		case CommandClear:
			RunClear(command.argument, replyAddress, deadline);
			break;
		case CommandSleep:
			if (RunSleep(command.argument, replyAddress, deadline) != 0)
				return;
			break;
		case CommandRed:
			RunSwitch(command, GpioRed, replyAddress, deadline);
			break;
		case CommandGreen:
			RunSwitch(command, GpioGreen, replyAddress, deadline);
			break;
		}
	}
}

} // namespace

int ProcessCommandData(char *newText, char *pendingLine, char *replyAddress,
                       ResetDeadline *resetDeadline)
{
	// Looked for before the new text joins, so RESET acts only when an earlier datagram left it in
	// an unfinished line or ExpireResetDeadline put it there; the incoming text is discarded, and
	// the emptied reply address means nothing is replied.
	if (std::strstr(pendingLine, "RESET") != nullptr) {
		WorldSwitchOutput(GpioGreen, 0);
		WorldSwitchOutput(GpioRed, 0);
		newText[0] = '\0';
		pendingLine[0] = '\0';
		replyAddress[0] = '\0';
		*resetDeadline = 0;
		return 0;
	}

	// Keeps the pending line at most 1022 characters: 1000 pending plus 23 new reach 1023, and the
	// whole line is dropped.
	if (std::strlen(pendingLine) + std::strlen(newText) >= PendingLineSize - 1) {
		std::memset(pendingLine, 0, PendingLineSize);
		return 1;
	}
	std::strcat(pendingLine, newText);

	int complete = 0;
	// The line ends at its first LF, then at its first CR; whatever follows is lost when the
	// pending line is cleared below.
	char *end = std::strchr(pendingLine, '\n');
	if (end != nullptr) {
		*end = '\0';
		complete = 1;
	}
	end = std::strchr(pendingLine, '\r');
	if (end != nullptr) {
		*end = '\0';
		complete = 1;
	}
	UpperCaseText(pendingLine);

	// EXIT counts anywhere in the pending line, even before the line is complete, and the line is
	// left as it is.
	if (std::strstr(pendingLine, "EXIT") != nullptr) {
		Reply(ExitingReply, replyAddress);
		WorldRequestQuit();
		return 0;
	}
	if (!complete)
		return 0;

	char workingLine[WorkingLineSize];
	const std::size_t length = std::strlen(pendingLine);
	const int fits = length < sizeof workingLine;
	if (fits)
		std::memcpy(workingLine, pendingLine, length + 1);
	// Emptied whether or not the line fits, so the next datagram starts a new line.
	std::memset(pendingLine, 0, PendingLineSize);
	if (!fits) {
		// Running only the part that fits could switch something the
		// sender did not ask for.
		Reply(ErrorReply, replyAddress);
		return 0;
	}

	char *tokens[TokenSlots] = {};
	SplitTokens(workingLine, tokens);
	Interpret(tokens, replyAddress, resetDeadline);
	return 0;
}

int ExpireResetDeadline(char *pendingLine, char *replyAddress, ResetDeadline *resetDeadline)
{
	if (*resetDeadline == 0 || WorldTime() <= *resetDeadline)
		return 0;
	std::memcpy(pendingLine, "RESET", sizeof "RESET");
	*resetDeadline = 0;
	char noText[1] = {};
	ProcessCommandData(noText, pendingLine, replyAddress, resetDeadline);
	return 1;
}
