/*
 * Milliseconds since the system started, from the 64-bit GetTickCount64 counter.
 */
#include "client/clock.h"

#include <windows.h>

std::uint64_t MonotonicMilliseconds(void)
{
	return static_cast<std::uint64_t>(GetTickCount64());
}
