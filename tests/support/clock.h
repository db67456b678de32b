// Time as the tests that start programs measure it, and waits: limits
// against a hang, never expectations of speed.
#pragma once

#include <chrono>
#include <thread>

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

inline Milliseconds Since(Clock::time_point start)
{
	return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
}

// Checks done every step until it holds or limit has passed; whether it
// held. It ends as soon as what it waits for has happened.
template <typename Done>
bool WaitUntil(Done done, Milliseconds limit, Milliseconds step)
{
	const Clock::time_point end = Clock::now() + limit;
	while (!done()) {
		if (Clock::now() >= end)
			return false;
		std::this_thread::sleep_for(step);
	}
	return true;
}

// What is left of a limit, for poll(); 0 once it has passed.
inline int Remaining(Clock::time_point end)
{
	const auto left = std::chrono::duration_cast<Milliseconds>(end - Clock::now()).count();
	return left < 0 ? 0 : static_cast<int>(left);
}
