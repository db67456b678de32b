// Windows has no service manager that listens for these messages: nothing
// is sent and no watchdog is asked for.
#include "net/notify.h"

void NotifyOpen(void)
{
}

int NotifySend(const char *)
{
	return 0;
}

std::uint32_t NotifyWatchdogPeriod(void)
{
	return 0;
}
