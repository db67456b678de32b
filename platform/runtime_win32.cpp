/*
 * Carries the stop in one manual-reset event made on first use; pauses wait on it, and StopRaised
 * tests it without waiting.
 */
#include "platform/runtime.h"

#include <windows.h>

namespace {

// Manual reset: once raised, every wait sees it at once.
HANDLE StopEvent(void)
{
	// Unnamed and unsignalled at first; a failed creation stays null for the run.
	static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
	return event;
}

} // namespace

int PauseMilliseconds(std::uint32_t milliseconds)
{
	return WaitForSingleObject(StopEvent(), milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

void RaiseStop(void)
{
	SetEvent(StopEvent());
}

int StopRaised(void)
{
	return WaitForSingleObject(StopEvent(), 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int PrepareStop(void)
{
	return StopEvent() != nullptr ? 0 : static_cast<int>(GetLastError());
}

WaitHandle StopWaitHandle(void)
{
	return StopEvent();
}
