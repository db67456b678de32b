#include "app/startup.h"

#include <cstdio>
#include <cstring>

#include "app/control.h"
#include "app/listener_thread.h"
#include "app/one_shot.h"
#include "command/processor.h"
#include "net/notify.h"
#include "net/reply.h"
#include "outputs/eapi.h"
#include "outputs/signal_outputs.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace {

// How often a new instance looks whether the ones it waits for have ended.
constexpr std::uint32_t InstanceCheckMilliseconds = 50;
// A waited-for instance may itself have been waiting, and starts to listen
// only once its own predecessors have gone: it sees an EXIT sent before that
// only if the EXIT is sent again.
constexpr std::uint32_t ExitRepeatMilliseconds = 1000;
constexpr std::uint32_t WaitSaidAfterMilliseconds = 1000;

void TellRunningServerToStop(void)
{
	SendReply("EXIT\r", "127.0.0.1", CommandPort);
}

// The instances that ran when this one started must have ended before it
// opens the EAPI library: a server that was told to stop still works off
// what it has queued, with the lines in hand, however long that takes, and
// what this instance does must come after it. Only instances noted before
// this one was marked are waited for, so two new instances never wait for
// each other. There is no time limit: a stop request ends the wait.
// Returns 1 when the program began to stop meanwhile.
int WaitForNotedInstances(void)
{
	int said = 0;
	for (std::uint32_t waited = 0;; waited += InstanceCheckMilliseconds) {
		const unsigned long running = NotedInstanceRunning();
		if (running == 0)
			return 0;
		if (!said && waited >= WaitSaidAfterMilliseconds) {
			LogFailure("waiting for the running instance (pid %lu) to end", running);
			said = 1;
		}
		if (waited != 0 && waited % ExitRepeatMilliseconds == 0)
			TellRunningServerToStop();
		if (WaitTakingCloseRequests(InstanceCheckMilliseconds) != 0)
			return 1;
	}
}

} // namespace

int RunProgram(InstanceHandle instance, char *commandLine)
{
	char command[NewTextSize] = {};
	PendingLine oneShotPending = {};
	ReplyAddress oneShotReply = {};
	ResetDeadline oneShotDeadline = 0;

	UpperCaseText(commandLine);
	const std::size_t length = std::strlen(commandLine);
	// With the CR appended such a text could never pass the length rule,
	// so it is refused here without being cut.
	const int fits = length + 2 <= sizeof command;
	if (fits)
		std::memcpy(command, commandLine, length + 1);

	// The EXIT goes out even when no instance is seen; the forwarder returns
	// once the instances it saw have ended, so that their files may be
	// replaced then.
	if (std::strstr(commandLine, "EXIT") != nullptr) {
		NoteRunningInstances();
		TellRunningServerToStop();
		WaitForNotedInstances();
		return 0;
	}
	const int stopError = PrepareStop();
	if (stopError != 0) {
		LogFailure("cannot prepare for stop requests: %s; ending", ErrorText(stopError));
		return 0;
	}
	if (NoteRunningInstances() != 0)
		TellRunningServerToStop();
	if (MarkThisInstance(instance) == ControlHandle{}) {
		LogEvent(CauseNoMark, "cannot mark this instance as running: %s; ending",
		         ErrorText(LastSystemError()));
		return 0;
	}
	if (WaitForNotedInstances() != 0)
		return 0;
	std::remove("Info.log");

	std::uint32_t inputs = 0;
	std::uint32_t outputs = 0;
	EApiLibInitialize();
	EApiGPIOGetDirectionCaps(GpioRed, &inputs, &outputs);

	if (length != 0) {
		if (fits) {
			std::strcat(command, "\r");
			ProcessCommandData(command, oneShotPending, oneShotReply, &oneShotDeadline);
		}
		ReleaseSignalLibrary();
		return OneShotStatus(commandLine, fits);
	}

	NotifyOpen();
	const int error = StartListener();
	if (error != 0)
		LogEvent(CauseNoListener, "cannot start the listener: %s; no command will be answered",
		         ErrorText(error));
	const int exitValue = RunMessageLoop();
	NotifyStopping();
	// The listener goes first: it must not switch anything, nor touch the
	// EAPI library, once the loop has ended.
	// A listener held by an open question ends with the process instead.
	if (StopListener() == 0)
		ReleaseSignalLibrary();
	return exitValue;
}
