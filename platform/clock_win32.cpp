#include "platform/clock.h"

#include <windows.h>

std::int64_t MonotonicNanoseconds(void)
{
	static const std::int64_t frequency = [] {
		LARGE_INTEGER value;
		QueryPerformanceFrequency(&value);
		return static_cast<std::int64_t>(value.QuadPart);
	}();
	LARGE_INTEGER count;
	QueryPerformanceCounter(&count);
	// Whole seconds and the rest apart, so that the product cannot overflow.
	const std::int64_t ticks = count.QuadPart;
	return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}
