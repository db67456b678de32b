// The mark of a running instance, the main loop and the quit request.
#pragma once

#include <cstdint>

#include "platform_types.h"

// Marks this process as a running instance (see app/instances.h), which
// from then on takes close requests: on Windows a hidden window of class
// TAMBORIXEL, on POSIX an abstract socket named after the class, with
// handlers for SIGTERM, SIGINT and SIGHUP. Returns an empty handle when the
// mark could not be made (the error number is the last system error then).
ControlHandle MarkThisInstance(InstanceHandle instance);

// Runs until the quit request, a close request or a hand-over; returns the
// exit value, 0.
int RunMessageLoop(void);

// Waits for the given time, taking close requests and hand-overs meanwhile
// (on Windows the control window's messages are handled); 1 as soon as the
// program began to stop, else 0.
int WaitTakingCloseRequests(std::uint32_t milliseconds);

// Synchronous: returns once the main thread has taken the request. Without a
// running loop it has no effect and returns at once.
void SendQuitRequest(void);
