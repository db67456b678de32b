#include "app/startup.h"

#include <cstdio>
#include <cstring>

#include "app/control.h"
#include "app/instances.h"
#include "app/listener_thread.h"
#include "app/one_shot.h"
#include "command/processor.h"
#include "net/notify.h"
#include "outputs/eapi.h"
#include "outputs/signal_outputs.h"
#include "platform/log.h"
#include "platform/runtime.h"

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
	// once the instances that ran have ended, so that their files may be
	// replaced then.
	if (std::strstr(commandLine, "EXIT") != nullptr) {
		PublishInstanceMark(ControlHandle{});
		WaitForOlderInstances(1);
		return 0;
	}
	const int stopError = PrepareStop();
	if (stopError != 0) {
		LogFailure("cannot prepare for stop requests: %s; ending", ErrorText(stopError));
		return 0;
	}
	// Marked first: an instance that starts after this one then finds it
	// and waits, while this one waits for those that started before. The
	// instances that ran are gone before this one opens the EAPI library:
	// a server that was told to stop still works off what it had queued,
	// with the lines in hand, and what this instance does comes after it.
	if (MarkThisInstance(instance) == ControlHandle{}) {
		LogEvent(CauseNoMark, "cannot mark this instance as running: %s; ending",
		         ErrorText(LastSystemError()));
		return 0;
	}
	if (length == 0)
		TakeHandOverRequests();
	const int waited = WaitForOlderInstances(0);
	if (waited == StopRaisedWhileWaiting)
		return 0;
	// What this run was asked to do cannot be done beside that instance.
	if (waited == RefusedByOlder)
		return length != 0 ? OneShotFailed : 0;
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
