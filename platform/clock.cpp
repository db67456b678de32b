/*
 * Wall-clock seconds from std::time, widened to 64 bits.
 */
#include "platform/clock.h"

#include <ctime>

std::int64_t CurrentTime(void)
{
	return static_cast<std::int64_t>(std::time(nullptr));
}
