// The pause and the stop signal: how every wait of the program learns that
// it is ending.
#pragma once

#include <cstdint>

#include "platform_types.h"

// Returns 0 after the whole pause, 1 when the program began to stop
// meanwhile (the pause is cut short then).
int PauseMilliseconds(std::uint32_t milliseconds);

// The main loop raises the stop as it ends (and a close signal, at once);
// it is never lowered.
void RaiseStop(void);
int StopRaised(void);

// Makes what carries the stop to every wait; 0, or the error number when it
// cannot be made. Called once at start-up, before anything can raise the
// stop, so that a failure is said instead of leaving every stop unnoticed.
int PrepareStop(void);

// What a platform wait can watch for the stop: a descriptor on POSIX, an
// event handle on Windows.
WaitHandle StopWaitHandle(void);
