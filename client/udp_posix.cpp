/*
 * Does the client's network steps on Linux: it resolves an IPv4 host, opens a UDP reply socket
 * bound on every local address, sends command datagrams and waits for replies until a deadline.
 * The reply socket has IP_RECVERR set, so ICMP errors for sent datagrams go to its error queue.
 * ReceiveDatagram drains that queue through ReadQueuedError and reports refused or unreachable
 * together with the datagram's destination. Start and stop do nothing on this platform. Every
 * failure text is written into the caller's buffer.
 */
#include "client/udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// POSIX sockets need no setup, so this always reports success with 0.
int ClientNetStart(void)
{
	return 0;
}

void ClientNetStop(void)
{
}

int ResolveHost(const char *host, std::uint32_t *address, char *message, std::size_t size)
{
	addrinfo hints = {};
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_DGRAM;
	addrinfo *found = nullptr;
	// The hints allow only IPv4 datagram addresses, and only the first result is used.
	const int result = getaddrinfo(host, nullptr, &hints, &found);
	if (result != 0 || found == nullptr) {
		// With EAI_SYSTEM the cause is in errno rather than in the getaddrinfo code.
		std::snprintf(message, size, "%s", result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result));
		return 1;
	}
	*address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
	// The address has already been copied out, so the list can be freed.
	freeaddrinfo(found);
	return 0;
}

ReplySocketResult OpenReplySocket(std::uint16_t port, ClientSocket *socket, char *message,
                                  std::size_t size)
{
	const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		std::snprintf(message, size, "%s", std::strerror(errno));
		return ReplySocketFailed;
	}
	// Without it Linux keeps an ICMP "port unreachable" for the command
	// datagram from an unconnected socket to itself.
	const int on = 1;
	setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
	// No reuse option is set before bind, so a port held by any other socket fails with EADDRINUSE
	// instead of being shared.
	sockaddr_in any = {};
	any.sin_family = AF_INET;
	any.sin_addr.s_addr = htonl(INADDR_ANY);
	any.sin_port = htons(port);
	if (bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
		const int error = errno;
		std::snprintf(message, size, "%s", std::strerror(error));
		close(fd);
		// A busy port is told apart from other failures so the caller can handle it on its own.
		return error == EADDRINUSE ? ReplyPortBusy : ReplySocketFailed;
	}
	*socket = static_cast<ClientSocket>(fd);
	return ReplySocketOpen;
}

int EnableBroadcast(ClientSocket socket, char *message, std::size_t size)
{
	const int on = 1;
	// Without SO_BROADCAST the system refuses a sendto to a broadcast address.
	if (setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
		std::snprintf(message, size, "%s", std::strerror(errno));
		return 1;
	}
	return 0;
}

int SendDatagram(ClientSocket socket, const char *data, std::size_t length, std::uint32_t address,
                 std::uint16_t port, char *message, std::size_t size)
{
	sockaddr_in target = {};
	target.sin_family = AF_INET;
	target.sin_addr.s_addr = address;
	target.sin_port = htons(port);
	// An ICMP error for an earlier datagram to another board fails the
	// next send once, and is read from the error queue all the same; a
	// real failure of this send repeats.
	ssize_t sent = -1;
	// Only the four ICMP-style errnos are retried, up to 8 tries. For example, one pending refusal
	// from another board fails the first try, and the second try succeeds.
	for (int attempt = 0; attempt < 8; attempt++) {
		sent = sendto(static_cast<int>(socket), data, length, MSG_NOSIGNAL,
		              reinterpret_cast<const sockaddr *>(&target), sizeof target);
		if (sent >= 0 || (errno != ECONNREFUSED && errno != EHOSTUNREACH && errno != ENETUNREACH &&
		                  errno != EHOSTDOWN))
			break;
	}
	// A short count is reported as a failure like any other.
	if (sent < 0 || static_cast<std::size_t>(sent) != length) {
		std::snprintf(message, size, "%s", sent < 0 ? std::strerror(errno) : "sent only in part");
		return 1;
	}
	return 0;
}

namespace {

// An ICMP error for one of the command datagrams, with the address that
// datagram went to: with several boards, one that cannot be reached must
// not end the wait for the others. Reading it also clears it, so that poll
// does not report it again.
int ReadQueuedError(int fd, ReceiveResult *result, std::uint32_t *destination, char *message,
                    std::size_t messageSize)
{
	sockaddr_in target = {};
	// The datagram's payload is not needed, so one data byte is enough; the control buffer holds
	// the extended error record.
	char control[512];
	char data[1];
	iovec part = {data, sizeof data};
	msghdr header = {};
	header.msg_name = &target;
	header.msg_namelen = sizeof target;
	header.msg_iov = &part;
	header.msg_iovlen = 1;
	header.msg_control = control;
	header.msg_controllen = sizeof control;
	// MSG_DONTWAIT makes an empty queue return 1 at once, so the caller goes on to recvfrom.
	if (recvmsg(fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
		return 1;
	int error = 0;
	for (cmsghdr *c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
		if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
			sock_extended_err extended;
			std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
			error = static_cast<int>(extended.ee_errno);
		}
	}
	// A record without an IP_RECVERR error is treated as nothing queued.
	if (error == 0)
		return 1;
	*destination = target.sin_addr.s_addr;
	std::snprintf(message, messageSize, "%s", std::strerror(error));
	*result = error == ECONNREFUSED ? ReceiveRefused : ReceiveUnreachable;
	return 0;
}

} // namespace

ReceiveResult ReceiveDatagram(ClientSocket socket, char *buffer, std::size_t size,
                              std::size_t *length, std::uint32_t *source, std::uint32_t milliseconds,
                              char *message, std::size_t messageSize)
{
	const int fd = static_cast<int>(socket);
	// The deadline is fixed once, and each pass gives poll only the time left. For example, with
	// 2000 ms and an interrupt at 700 ms, poll then gets 1300 ms.
	const std::uint64_t end = MonotonicMilliseconds() + milliseconds;
	for (;;) {
		const std::uint64_t now = MonotonicMilliseconds();
		if (now >= end)
			return ReceiveTimedOut;
		pollfd ready = {fd, POLLIN, 0};
		const int got = poll(&ready, 1, static_cast<int>(end - now));
		if (got < 0 && errno == EINTR)
			continue;
		if (got == 0)
			return ReceiveTimedOut;
		// If nothing is queued behind POLLERR, the code falls through to a normal read.
		if (ready.revents & POLLERR) {
			ReceiveResult queued = ReceiveError;
			if (ReadQueuedError(fd, &queued, source, message, messageSize) == 0)
				return queued;
		}
		sockaddr_in from = {};
		socklen_t fromLength = sizeof from;
		// One byte is kept back for the NUL written below; a longer datagram is cut to size - 1
		// bytes.
		const ssize_t received = recvfrom(fd, buffer, size - 1, MSG_DONTWAIT,
		                                  reinterpret_cast<sockaddr *>(&from), &fromLength);
		if (received < 0) {
			// poll can report readiness with nothing left to read; looping rechecks the deadline.
			if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
				continue;
			// An error returned by recvfrom does not say which destination it concerns, so the
			// source is reported as 0.
			if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH ||
			    errno == EHOSTDOWN) {
				const int error = errno;
				*source = 0;
				std::snprintf(message, messageSize, "%s", std::strerror(error));
				return error == ECONNREFUSED ? ReceiveRefused : ReceiveUnreachable;
			}
			std::snprintf(message, messageSize, "%s", std::strerror(errno));
			return ReceiveError;
		}
		buffer[received] = '\0';
		*length = static_cast<std::size_t>(received);
		*source = from.sin_addr.s_addr;
		return DatagramReceived;
	}
}

void CloseReplySocket(ClientSocket socket)
{
	close(static_cast<int>(socket));
}

std::uint64_t MonotonicMilliseconds(void)
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// Seconds and nanoseconds are folded into whole milliseconds.
	return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
