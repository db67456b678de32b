// The command path's world in the running program: the EAPI outputs, the
// reply sender, the main loop and the platform's clock.
#include "command/world.h"

#include "app/control.h"
#include "app/one_shot.h"
#include "net/notify.h"
#include "net/reply.h"
#include "outputs/signal_outputs.h"
#include "platform/clock.h"
#include "platform/runtime.h"

int WorldSwitchOutput(std::uint32_t gpioId, std::uint32_t level)
{
	const int result = SetSignalOutput(gpioId, level);
	NotifyLamp(gpioId, SignalOutputLevel(gpioId));
	return result;
}

void WorldSendReply(const char *text, const char *host, std::uint16_t port)
{
	// The listener always has a sender to reply to; only a one-shot run
	// has nobody.
	if (host[0] == '\0')
		NoteOneShotReply(text);
	SendReply(text, host, port);
}

void WorldRequestQuit(void)
{
	SendQuitRequest();
}

std::int64_t WorldTime(void)
{
	return CurrentTime();
}

int WorldPause(std::uint32_t milliseconds)
{
	// A line of many SLEEPs is a legitimate wait: the service manager's
	// watchdog is fed and the status kept current throughout.
	const std::int64_t end = MonotonicMilliseconds() + milliseconds;
	for (;;) {
		const std::int64_t left = end - MonotonicMilliseconds();
		if (left <= 0)
			return StopRaised();
		const std::uint32_t due = NotifyDue();
		const std::uint32_t step = due < left ? due : static_cast<std::uint32_t>(left);
		if (PauseMilliseconds(step) != 0)
			return 1;
	}
}

int WorldStopRaised(void)
{
	return StopRaised();
}
