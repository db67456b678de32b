/*
 * Keeps the two lamp levels and any reset deadline, turns them into a one-line status, and sends
 * READY, STATUS, WATCHDOG and STOPPING messages through NotifySend. NotifyReady must come first.
 * Before it, NotifyStatus only records the deadline; after it, a status goes out only when its
 * text differs from the last one sent. NotifyWhileWaiting lets a long wait refresh the countdown
 * and feed the watchdog.
 */
#include "app/notify.h"

#include <cstdio>
#include <cstring>

#include "app/runtime.h"

namespace {

// The listener's alone once it runs (NotifyLamp is called where the lamps
// are switched, which in server mode is the listener too).
struct {
	// Index 0 is shown as RED and 1 as GREEN; each stays NotifyLevelUnknown until NotifyLamp
	// reports it.
	int levels[2] = {NotifyLevelUnknown, NotifyLevelUnknown};
	ResetDeadline deadline = 0;
	int ready = 0;
	// The last status text sent, which NotifyStatus compares against so that an unchanged status
	// is not sent again.
	char sent[NotifyStatusSize] = {};
	std::int64_t lastPing = 0;
} notify;

const char *LevelText(int level)
{
	if (level == 0)
		return "off";
	if (level == 1)
		return "on";
	return "not known";
}

void SendStatus(const char *status, int withReady)
{
	char message[NotifyStatusSize + 32];
	const int length = std::snprintf(message, sizeof message, "%sSTATUS=%s", withReady ? "READY=1\n" : "", status);
	// A cut message is not sent, and sent keeps the previous text.
	if (length < 0 || static_cast<std::size_t>(length) >= sizeof message)
		return;
	NotifySend(message);
	std::snprintf(notify.sent, sizeof notify.sent, "%s", status);
}

} // namespace

int FormatNotifyStatus(char *text, std::size_t size, int red, int green, ResetDeadline deadline,
                       std::int64_t now)
{
	int length;
	if (deadline == 0) {
		length = std::snprintf(text, size, "RED %s, GREEN %s", LevelText(red), LevelText(green));
	} else {
		// The deadline fires once the current second is later than it.
		const long long left = deadline > now ? static_cast<long long>(deadline - now) : 0;
		// Deadline 100 and now 97 give "reset in 3 s"; now 105 gives 0.
		length = std::snprintf(text, size, "RED %s, GREEN %s, reset in %lld s", LevelText(red),
		                       LevelText(green), left);
	}
	return length < 0 || static_cast<std::size_t>(length) >= size ? 1 : 0;
}

void NotifyReady(const char *status)
{
	char lamps[NotifyStatusSize];
	if (status == nullptr) {
		if (FormatNotifyStatus(lamps, sizeof lamps, notify.levels[0], notify.levels[1], notify.deadline,
		                       CurrentTime()) != 0)
			return;
		status = lamps;
	}
	SendStatus(status, !notify.ready);
	notify.ready = 1;
}

void NotifyLamp(std::uint32_t gpioId, int level)
{
	if (gpioId < 2)
		notify.levels[gpioId] = level;
}

void NotifyStatus(ResetDeadline deadline)
{
	notify.deadline = deadline;
	if (!notify.ready)
		return;
	char status[NotifyStatusSize];
	if (FormatNotifyStatus(status, sizeof status, notify.levels[0], notify.levels[1], deadline,
	                       CurrentTime()) != 0)
		return;
	if (std::strcmp(status, notify.sent) != 0)
		SendStatus(status, 0);
}

std::uint32_t NotifyWatchdog(void)
{
	const std::uint32_t period = NotifyWatchdogPeriod();
	if (period == 0)
		return NotifyNoWatchdog;
	// Half the period, so that a ping late by a busy machine still comes in
	// time.
	const std::int64_t interval = period / 2;
	const std::int64_t now = NotifyClockMilliseconds();
	// lastPing starts at 0, so the first call pings. A period of 20000 gives an interval of 10000,
	// so lastPing 5000 and now 12000 send nothing and return 3000.
	if (now - notify.lastPing >= interval) {
		NotifySend("WATCHDOG=1");
		notify.lastPing = now;
	}
	const std::int64_t next = notify.lastPing + interval - now;
	// At least 1 when a ping is already due.
	return static_cast<std::uint32_t>(next > 0 ? next : 1);
}

std::uint32_t NotifyWhileWaiting(void)
{
	NotifyStatus(notify.deadline);
	return NotifyWatchdog();
}

void NotifyStopping(void)
{
	NotifySend("STOPPING=1");
}
