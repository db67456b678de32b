// How instances find each other and hand over: an instance waits for the
// instances that started before it, asks them to stop, and is asked in turn
// by those that start after it. Only an instance of root, of the same user
// or of a member of the group that owns the GPIO devices is waited for or
// obeyed.
//
// Instances are ordered by the moment they were marked, read from one
// clock of the machine, so that of two instances each knows which came
// first: the younger waits for the older, never the other way, and never
// two of them use the EAPI library at once.
#pragma once

#include <cstddef>

#include "platform_types.h"

// Room for the text that names an instance in a message.
inline constexpr std::size_t InstanceNameSize = 160;

// Gives the new mark (the control window's handle on Windows, the mark's
// handle on POSIX) its place in the order and lets others find it; 0, or
// the platform's error number. Without a mark (a program that only stops
// others) the moment of the first look counts instead.
int PublishInstanceMark(ControlHandle mark);

// From now on a permitted younger instance may take this one's place: a
// server takes hand-over requests, a one-shot run does not (it ends by
// itself, and what it was asked to do still runs).
void TakeHandOverRequests(void);

// 1 when a hand-over request ends this instance now: it takes them, and its
// listener does not hold the command port (one that holds it stops on the
// EXIT that the younger instance sends it, after what it has queued).
int HandOverTakenNow(void);

enum WaitResult { WaitedForOlder, StopRaisedWhileWaiting, RefusedByOlder };

// Tells the instances that started before this one to stop (EXIT to the
// command port on 127.0.0.1, and a hand-over request through each mark),
// then waits until every one of them has ended: a server once it has worked
// off what it had queued, a one-shot run once it is done. There is no time
// limit; a close request ends the wait (StopRaisedWhileWaiting). An instance
// that this one may not replace is neither told nor waited for, and the
// wait ends at once (RefusedByOlder).
//
// The stop mode (forwarder) sends its EXIT even when no instance is seen,
// and waits for those it may replace only.
int WaitForOlderInstances(int forwarder);

// What OlderInstanceRunning found, as bits.
enum InstancesFound {
	// An instance that started before this one, and that this one may
	// replace, runs; who names one of them.
	OlderInstanceRuns = 1,
	// One runs that this one may not replace: it belongs to another user,
	// and this one is neither root nor in the group that owns the GPIO
	// devices. Said once on standard error.
	OlderInstanceRefuses = 2,
};

// Looks at the instances that run now; 0 when no instance that started
// before this one runs, else InstancesFound bits. With askToStop, each one
// that this one may replace is also asked to hand over (one that is not a
// server ignores it).
int OlderInstanceRunning(int askToStop, char *who, std::size_t size);
