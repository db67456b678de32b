// The mark of a running instance, the main loop and the quit request.
#pragma once

#include <cstdint>

#include "platform_types.h"

// Marks this process as a running instance, which from then on takes close
// requests: on Windows a hidden window of class TAMBORIXEL, on POSIX an
// abstract socket named after the class and the process id, with handlers
// for SIGTERM, SIGINT and SIGHUP. Returns an empty handle when the mark
// could not be made.
ControlHandle MarkThisInstance(InstanceHandle instance);

// Runs until the quit request or a close request; returns the exit value, 0.
int RunMessageLoop(void);

// 1 when some process holds the mark of a running instance, else 0.
int FindRunningInstance(void);

// Notes the instances that run now, other than this process, so that it
// can wait for them to end; returns how many it noted.
int NoteRunningInstances(void);

// The process id of a noted instance that still runs; 0 once all have ended.
unsigned long NotedInstanceRunning(void);

// Waits for the given time, taking close requests meanwhile (on Windows the
// control window's messages are handled); 1 as soon as the program began to
// stop, else 0.
int WaitTakingCloseRequests(std::uint32_t milliseconds);

// Synchronous: returns once the main thread has taken the request. Without a
// running loop it has no effect and returns at once.
void SendQuitRequest(void);
