// Windows has no service manager that listens for these messages: nothing
// is sent and no watchdog is asked for.
#include "app/notify.h"

void NotifyOpen(void)
{
}

void NotifySend(const char *)
{
}

std::int64_t NotifyClockMilliseconds(void)
{
	return 0;
}

std::uint32_t NotifyWatchdogPeriod(void)
{
	return 0;
}
