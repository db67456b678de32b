// What the server tells the service manager that started it (systemd's
// notify protocol on Linux): that it listens, what its lamps show, that it
// is still alive, and that it is stopping. Without a service manager asking
// for it, and on Windows, nothing is ever sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "command/types.h"

// What NotifyStatus and NotifyWatchdog answer when nothing will be due.
inline constexpr std::uint32_t NotifyNothingDue = 0xFFFFFFFF;

// Room for one status text.
inline constexpr std::size_t NotifyStatusSize = 160;

// Reads where to send and the watchdog's period from the environment the
// service manager gave. The main thread calls it in server mode, before the
// listener starts.
void NotifyOpen(void);

// READY=1 the first time, with the status: the given text (why the
// listener does not listen yet), or, once it listens, null for the lamps'.
// A message that could not be sent is sent again by NotifyDue.
void NotifyReady(const char *status);

// The reset deadline that the status tells, read where the listener keeps
// it, so that a command that clears it changes the status at once.
void NotifyFollowDeadline(const ResetDeadline *deadline);

// The level a lamp has after a switch (0 or 1), or LampLevelUnknown after
// one that failed. Only recorded; NotifyDue tells it.
void NotifyLamp(std::uint32_t gpioId, int level);

// What is due now, first the status, then the watchdog:
// - STATUS= (with READY=1 until that has gone out) with what the server
//   knows now, when it would say anything other than the last one that went
//   out (so once a second while a deadline counts down), at most five times
//   a second;
// - WATCHDOG=1 when half the watchdog's period has passed since the last,
//   from the start on, also while the port is being tried.
// Returns the milliseconds until the next of them is due, or
// NotifyNothingDue: the listener's waits, its tries for the port and a
// SLEEP's pauses end by then. Listener thread.
std::uint32_t NotifyDue(void);

// STOPPING=1, once the main loop has taken the quit request.
void NotifyStopping(void);

// The status text: "RED on, GREEN off", and ", reset in N s" while a
// deadline is armed. Returns 0, or 1 when it does not fit.
int FormatNotifyStatus(char *text, std::size_t size, int red, int green, ResetDeadline deadline,
                       std::int64_t now);

// The platform's part: sends one message as it stands, without waiting
// (nothing without a service manager). 0 when it went out or there is
// nobody to tell, 1 when it should be sent again later. A socket that
// cannot be used at all is said once on standard error.
int NotifySend(const char *message);
// The watchdog's period in milliseconds as NotifyOpen found it, 0 for none.
std::uint32_t NotifyWatchdogPeriod(void);
