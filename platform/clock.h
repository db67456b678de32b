// The two clocks: the wall clock that the reset deadline is counted in, and
// a steady one for waits and time-outs, whatever the wall clock does.
#pragma once

#include <cstdint>

// Seconds since the Unix epoch.
std::int64_t CurrentTime(void);

// Since some fixed moment; never goes back.
std::int64_t MonotonicNanoseconds(void);

inline std::int64_t MonotonicMilliseconds(void)
{
	return MonotonicNanoseconds() / 1000000;
}
