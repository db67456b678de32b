// UDP sockets of tests that talk to the program, or stand in for it, on the
// fixed ports.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/clock.h"

inline constexpr std::uint16_t CommandPort = 3110;
inline constexpr std::uint16_t ReplyPort = 3111;
// How long a reply may take, also from a program under an emulator or in a
// machine that QEMU emulates.
inline constexpr Milliseconds ReplyLimit{10000};

// One UDP socket bound to an IPv4 address.
class Udp {
public:
	Udp() = default;
	Udp(const Udp &) = delete;
	Udp &operator=(const Udp &) = delete;
	~Udp();

	// port 0 picks an ephemeral port. option, when not 0, is a socket
	// option set before the bind: SO_REUSEADDR lets the reply port be
	// bound again at once by the next test.
	bool Bind(const char *address, std::uint16_t port, int option = 0);
	// 127.0.0.1:3110, as a stand-in for the server or to see what a
	// program sends there. A server that has just ended may still hold
	// it, so the bind is tried again until limit.
	bool HoldCommandPort(Milliseconds limit);
	void Close(void);
	bool IsOpen(void) const { return fd >= 0; }
	// Room for a burst of replies that nobody reads while it arrives.
	void ReceiveBuffer(int bytes);

	bool Send(std::string_view data, const char *host = "127.0.0.1",
	          std::uint16_t port = CommandPort);
	// One datagram, or nothing when none came within limit; from, when
	// given, gets the sender's address.
	std::optional<std::string> Receive(Milliseconds limit, std::string *from = nullptr);

private:
	int fd = -1;
};

// Whether the program could bind port 3110 now.
bool CommandPortFree(void);

// The two sockets of a test that talks to the server from address: replies
// on port 3111 of that address (with SO_REUSEADDR, so that the next test
// can bind it again at once) and client on an ephemeral port.
testing::AssertionResult BindStation(Udp &replies, Udp &client, const char *address = "127.0.0.1");
