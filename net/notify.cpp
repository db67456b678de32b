#include "net/notify.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {

// A busy server changes its lamps many thousand times a second; systemd
// needs to show only where they stand. A change is sent at once when the
// last status went out this long ago, otherwise held until then; a status
// that could not go out is tried again as often.
constexpr std::int64_t StatusGapMilliseconds = 200;
// A ping that could not go out is tried again this soon.
constexpr std::int64_t PingRetryMilliseconds = 200;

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
	const ResetDeadline *deadline = nullptr;
	// NotifyReady has been called; READY=1 has gone out.
	int readyAsked = 0;
	int ready = 0;
	// The lamps' status follows only once the listener listens: until then
	// the status says why it does not.
	int listening = 0;
	char reason[NotifyStatusSize] = {};
	int reasonSent = 0;
	// No lamp has this level: the first status is always sent.
	StatusKey sent = {-2, -2, 0, 0};
	std::int64_t lastStatus = 0;
	int statusTried = 0;
	std::int64_t nextPing = 0;
} notify;

const char *LevelText(int level)
{
	if (level == 0)
		return "off";
	if (level == 1)
		return "on";
	return "not known";
}

StatusKey CurrentKey(void)
{
	const ResetDeadline deadline = notify.deadline != nullptr ? *notify.deadline : 0;
	StatusKey key = {notify.levels[0], notify.levels[1], deadline, 0};
	if (deadline != 0) {
		const std::int64_t now = CurrentTime();
		key.left = deadline > now ? deadline - now : 0;
	}
	return key;
}

std::uint32_t NotifyStatus(void)
{
	if (!notify.readyAsked)
		return NotifyNothingDue;
	const StatusKey key = CurrentKey();
	if (notify.listening ? notify.ready && SameKey(key, notify.sent) : notify.ready && notify.reasonSent)
		return NotifyNothingDue;
	// A server that switches its lamps with every command gets here each
	// time: the text is made only once it is due.
	const std::int64_t now = MonotonicMilliseconds();
	const std::int64_t since = now - notify.lastStatus;
	if (notify.statusTried && since < StatusGapMilliseconds)
		return static_cast<std::uint32_t>(StatusGapMilliseconds - since);
	char status[NotifyStatusSize];
	if (!notify.listening)
		std::memcpy(status, notify.reason, sizeof status);
	else if (FormatNotifyStatus(status, sizeof status, key.red, key.green, key.deadline, CurrentTime()) != 0)
		return NotifyNothingDue;

	char message[NotifyStatusSize + 32];
	const int length =
		std::snprintf(message, sizeof message, "%sSTATUS=%s", notify.ready ? "" : "READY=1\n", status);
	if (length < 0 || static_cast<std::size_t>(length) >= sizeof message)
		return NotifyNothingDue;
	notify.lastStatus = now;
	notify.statusTried = 1;
	if (NotifySend(message) != 0)
		return static_cast<std::uint32_t>(StatusGapMilliseconds);
	notify.ready = 1;
	if (notify.listening)
		notify.sent = key;
	else
		notify.reasonSent = 1;
	return NotifyNothingDue;
}

std::uint32_t NotifyWatchdog(void)
{
	const std::uint32_t period = NotifyWatchdogPeriod();
	if (period == 0)
		return NotifyNothingDue;
	// Half the period, so that a ping late by a busy machine still comes in
	// time.
	const std::int64_t now = MonotonicMilliseconds();
	if (now >= notify.nextPing)
		notify.nextPing = now + (NotifySend("WATCHDOG=1") == 0 ? period / 2 : PingRetryMilliseconds);
	const std::int64_t next = notify.nextPing - now;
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
	notify.readyAsked = 1;
	notify.listening = status == nullptr;
	if (status != nullptr) {
		std::snprintf(notify.reason, sizeof notify.reason, "%s", status);
		notify.reasonSent = 0;
	}
	// Goes out now unless a status went out a moment ago.
	NotifyStatus();
}

void NotifyFollowDeadline(const ResetDeadline *deadline)
{
	notify.deadline = deadline;
}

void NotifyLamp(std::uint32_t gpioId, int level)
{
	if (gpioId < Lamps)
		notify.levels[gpioId] = level;
}

std::uint32_t NotifyDue(void)
{
	const std::uint32_t status = NotifyStatus();
	const std::uint32_t ping = NotifyWatchdog();
	return status < ping ? status : ping;
}

void NotifyStopping(void)
{
	NotifySend("STOPPING=1");
}
