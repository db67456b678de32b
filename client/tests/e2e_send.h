// What the end-to-end tests of tamborixel-send share: the client run to its
// end, the server stopped as a service manager does, and a look at the
// kernel's table of bound UDP ports.
#pragma once

#include <string>
#include <vector>

#include "tests/support/clock.h"
#include "tests/support/process.h"

// Limits against a hang, never expectations of speed.
inline constexpr Milliseconds StartLimit{20000};
inline constexpr Milliseconds RunLimit{60000};
inline constexpr Milliseconds ExitLimit{20000};

// Whether some socket is bound to the UDP port, from the kernel's table of
// the network namespace that table (a /proc/.../net/udp file) belongs to:
// looking does not disturb the program that binds it.
bool UdpPortBound(const std::string &table, unsigned port);

// Waits until the port is bound (wanted) or free; false at the limit.
bool WaitForPort(const std::string &table, unsigned port, bool wanted, Milliseconds limit);

// SIGTERM, then a clean exit within the limit.
void ExpectStopsOnSigterm(Process &server);

struct SendResult {
	bool finished;
	int exitCode;
	std::string out, err;
};

// tamborixel-send with these arguments and a plain environment: it must
// need nothing from it.
std::vector<std::string> SendArgv(const std::vector<std::string> &args);
SendResult Send(const std::vector<std::string> &args, const std::string &netns = "");
