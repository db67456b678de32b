// What the command path asks of the program around it: switching an output,
// sending a reply, ending the program, and the clock. The command path
// declares them and the program defines them over its outputs, its reply
// sender and its main loop, so that nothing here depends on those; tests
// and the fuzz targets define stand-ins that record or check every call.
#pragma once

#include <cstdint>

// 0 when the output took the level, 1 otherwise.
int WorldSwitchOutput(std::uint32_t gpioId, std::uint32_t level);

// One reply datagram to host (dotted IPv4; empty: no reply is sent).
void WorldSendReply(const char *text, const char *host, std::uint16_t port);

// Asks the main loop to end; returns once it has taken the request.
void WorldRequestQuit(void);

// Seconds since the Unix epoch: the clock of the reset deadline.
std::int64_t WorldTime(void);

// 0 after the whole pause, 1 when the program began to stop meanwhile (the
// pause is cut short then).
int WorldPause(std::uint32_t milliseconds);

// 1 once the program has begun to stop.
int WorldStopRaised(void);
