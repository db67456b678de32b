// Time as the tests that start programs measure it: limits against a hang,
// never expectations of speed.
#pragma once

#include <chrono>

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

inline Milliseconds Since(Clock::time_point start)
{
	return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
}

// What is left of a limit, for poll(); 0 once it has passed.
inline int Remaining(Clock::time_point end)
{
	const auto left = std::chrono::duration_cast<Milliseconds>(end - Clock::now()).count();
	return left < 0 ? 0 : static_cast<int>(left);
}
