#include "platform/runtime.h"

#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::atomic<int> stopRaised{0};

int stopPipe[2] = {-1, -1};

// A pipe that becomes readable for good once the stop is raised, so that
// every wait can watch it next to its own descriptor. Made once, by
// whichever thread comes first; without it poll skips the -1 and a pause
// still lasts its time.
int StopPipeError(void)
{
	static const int error = pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) == 0 ? 0 : errno;
	return error;
}

int StopReadEnd(int *writeEnd)
{
	StopPipeError();
	if (writeEnd != nullptr)
		*writeEnd = stopPipe[1];
	return stopPipe[0];
}

} // namespace

int PauseMilliseconds(std::uint32_t milliseconds)
{
	const std::int64_t end = MonotonicMilliseconds() + milliseconds;
	pollfd stop = {StopReadEnd(nullptr), POLLIN, 0};
	for (;;) {
		if (StopRaised())
			return 1;
		const std::int64_t left = end - MonotonicMilliseconds();
		if (left <= 0)
			return 0;
		// Signals interrupt poll; the loop takes up the rest.
		if (poll(&stop, 1, static_cast<int>(left)) < 0 && errno != EINTR)
			return 0;
	}
}

void RaiseStop(void)
{
	int writeEnd;
	StopReadEnd(&writeEnd);
	stopRaised.store(1);
	const char byte = 's';
	if (write(writeEnd, &byte, 1) < 0) {
		// The pipe holds a byte already: every waiter has been woken.
	}
}

int StopRaised(void)
{
	return stopRaised.load();
}

int PrepareStop(void)
{
	return StopPipeError();
}

WaitHandle StopWaitHandle(void)
{
	return StopReadEnd(nullptr);
}
