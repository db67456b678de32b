/*
 * Milliseconds from CLOCK_MONOTONIC, which changes of the wall clock do not move.
 */
#include "client/clock.h"

#include <ctime>

std::uint64_t MonotonicMilliseconds(void)
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
