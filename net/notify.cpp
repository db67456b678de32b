#include "net/notify.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {

// A busy server changes its lamps many thousand times a second; systemd
// needs to show only where they stand. A change is sent at once when the
// last status went out this long ago, otherwise held until then.
constexpr std::int64_t StatusGapMilliseconds = 200;

// What a status says, to tell whether a new one would say anything else.
struct StatusKey {
	int red;
	int green;
	ResetDeadline deadline;
	std::int64_t left; // seconds to the deadline, while one is armed
};

bool SameKey(const StatusKey &a, const StatusKey &b)
{
	return a.red == b.red && a.green == b.green && a.deadline == b.deadline && a.left == b.left;
}

// The listener's alone once it runs (NotifyLamp is called where the lamps
// are switched, which in server mode is the listener too).
struct {
	int levels[Lamps] = {LampLevelUnknown, LampLevelUnknown};
	ResetDeadline deadline = 0;
	int ready = 0;
	// The lamps' status follows only once the listener listens: until then
	// the status says why it does not.
	int listening = 0;
	// No lamp has this level: the first status is always sent.
	StatusKey sent = {-2, -2, 0, 0};
	std::int64_t lastStatus = 0;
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

StatusKey CurrentKey(ResetDeadline deadline)
{
	StatusKey key = {notify.levels[0], notify.levels[1], deadline, 0};
	if (deadline != 0) {
		const std::int64_t now = CurrentTime();
		key.left = deadline > now ? deadline - now : 0;
	}
	return key;
}

void SendStatus(const char *status, int withReady)
{
	char message[NotifyStatusSize + 32];
	const int length = std::snprintf(message, sizeof message, "%sSTATUS=%s", withReady ? "READY=1\n" : "", status);
	if (length < 0 || static_cast<std::size_t>(length) >= sizeof message)
		return;
	NotifySend(message);
	notify.lastStatus = MonotonicMilliseconds();
}

// Sends the lamps' status for key; 0, or 1 when it could not be made.
int SendLamps(const StatusKey &key, int withReady)
{
	char status[NotifyStatusSize];
	if (FormatNotifyStatus(status, sizeof status, key.red, key.green, key.deadline, CurrentTime()) != 0)
		return 1;
	SendStatus(status, withReady);
	notify.sent = key;
	return 0;
}

std::uint32_t NotifyStatus(ResetDeadline deadline)
{
	notify.deadline = deadline;
	if (!notify.listening)
		return NotifyNothingDue;
	const StatusKey key = CurrentKey(deadline);
	if (SameKey(key, notify.sent))
		return NotifyNothingDue;
	const std::int64_t since = MonotonicMilliseconds() - notify.lastStatus;
	if (since < StatusGapMilliseconds)
		return static_cast<std::uint32_t>(StatusGapMilliseconds - since);
	SendLamps(key, 0);
	return NotifyNothingDue;
}

std::uint32_t NotifyWatchdog(void)
{
	const std::uint32_t period = NotifyWatchdogPeriod();
	if (period == 0)
		return NotifyNothingDue;
	// Half the period, so that a ping late by a busy machine still comes in
	// time.
	const std::int64_t interval = period / 2;
	const std::int64_t now = MonotonicMilliseconds();
	if (now - notify.lastPing >= interval) {
		NotifySend("WATCHDOG=1");
		notify.lastPing = now;
	}
	const std::int64_t next = notify.lastPing + interval - now;
	return static_cast<std::uint32_t>(next > 0 ? next : 1);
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
		length = std::snprintf(text, size, "RED %s, GREEN %s, reset in %lld s", LevelText(red),
		                       LevelText(green), left);
	}
	return length < 0 || static_cast<std::size_t>(length) >= size ? 1 : 0;
}

void NotifyReady(const char *status)
{
	const int withReady = !notify.ready;
	notify.ready = 1;
	if (status == nullptr) {
		notify.listening = 1;
		SendLamps(CurrentKey(notify.deadline), withReady);
		return;
	}
	SendStatus(status, withReady);
}

void NotifyLamp(std::uint32_t gpioId, int level)
{
	if (gpioId < Lamps)
		notify.levels[gpioId] = level;
}

std::uint32_t NotifyDue(ResetDeadline deadline)
{
	const std::uint32_t status = NotifyStatus(deadline);
	const std::uint32_t ping = NotifyWatchdog();
	return status < ping ? status : ping;
}

std::uint32_t NotifyWhileWaiting(void)
{
	return NotifyDue(notify.deadline);
}

void NotifyStopping(void)
{
	NotifySend("STOPPING=1");
}
