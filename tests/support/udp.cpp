/*
 * Wraps one IPv4 UDP socket for the tests: Bind opens and binds it, closing any earlier socket
 * first, and Send and Receive move single datagrams within deadlines taken from clock.h. The free
 * functions bind a test's two fixed-port sockets or check whether the command port is free.
 */
#include "tests/support/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

sockaddr_in Ipv4(const char *address, std::uint16_t port)
{
	sockaddr_in result = {};
	result.sin_family = AF_INET;
	result.sin_addr.s_addr = inet_addr(address);
	result.sin_port = htons(port);
	return result;
}

} // namespace

Udp::~Udp()
{
	Close();
}

bool Udp::Bind(const char *address, std::uint16_t port, int option)
{
	// Closing first lets the same object be bound again, and a failed bind leaves it closed, so
	// IsOpen reports whether the last Bind worked.
	Close();
	fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	const int on = 1;
	const sockaddr_in local = Ipv4(address, port);
	// The option must be set before bind for it to affect the bind.
	if ((option != 0 && setsockopt(fd, SOL_SOCKET, option, &on, sizeof on) != 0) ||
	    bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
		Close();
		return false;
	}
	return true;
}

bool Udp::HoldCommandPort(Milliseconds limit)
{
	// Each try closes and reopens the socket, so a failed try leaves nothing open until the next
	// one.
	return WaitUntil([this] { return Bind("127.0.0.1", CommandPort); }, limit, Milliseconds(20));
}

void Udp::Close(void)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

void Udp::ReceiveBuffer(int bytes)
{
	// SO_RCVBUFFORCE can exceed the system's maximum but needs privilege; without it the plain
	// SO_RCVBUF request is capped at that maximum.
	if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
		setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool Udp::Send(std::string_view data, const char *host, std::uint16_t port)
{
	const sockaddr_in target = Ipv4(host, port);
	const ssize_t sent = sendto(fd, data.data(), data.size(), 0,
	                            reinterpret_cast<const sockaddr *>(&target), sizeof target);
	// A short send counts as failure, as does an error.
	return sent >= 0 && static_cast<std::size_t>(sent) == data.size();
}

std::optional<std::string> Udp::Receive(Milliseconds limit, std::string *from)
{
	const Clock::time_point end = Clock::now() + limit;
	for (;;) {
		pollfd ready = {fd, POLLIN, 0};
		// Each pass waits only for the time left, so retries after EINTR or an ICMP error stay
		// within the one limit.
		const int got = poll(&ready, 1, Remaining(end));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return std::nullopt;
		// 65536 bytes holds any UDP datagram, so none is cut short.
		char buffer[65536];
		sockaddr_in sender = {};
		socklen_t senderLength = sizeof sender;
		const ssize_t length = recvfrom(fd, buffer, sizeof buffer, 0,
		                                reinterpret_cast<sockaddr *>(&sender), &senderLength);
		// An ICMP answer to an earlier send is no datagram.
		if (length < 0 && (errno == ECONNREFUSED || errno == EINTR))
			continue;
		if (length < 0)
			return std::nullopt;
		if (from != nullptr) {
			char text[INET_ADDRSTRLEN];
			*from = inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
		}
		return std::string(buffer, static_cast<std::size_t>(length));
	}
}

bool CommandPortFree(void)
{
	// The program binds any address; a socket on any address without
	// SO_REUSEADDR conflicts with every binding of the port.
	Udp probe;
	// probe closes its socket when it goes out of scope, so the port is free again for the
	// program.
	return probe.Bind("0.0.0.0", CommandPort);
}

testing::AssertionResult BindStation(Udp &replies, Udp &client, const char *address)
{
	if (!replies.Bind(address, ReplyPort, SO_REUSEADDR))
		return testing::AssertionFailure() << "cannot bind " << address << ":" << ReplyPort;
	// Port 0 lets the kernel choose a free port, so client sockets of different tests do not
	// clash.
	if (!client.Bind(address, 0))
		return testing::AssertionFailure() << "cannot bind a client socket on " << address;
	return testing::AssertionSuccess();
}
