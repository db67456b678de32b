#include "net/udp.h"

#include <cerrno>
#include <cstring>
#include <ctime> // linux/errqueue.h needs struct timespec
#include <linux/errqueue.h>
#include <poll.h>
#include <unistd.h>

#include "net/udp_platform.h"

namespace {

int IsUnreachable(int error)
{
	return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN;
}

// An ICMP error for an earlier datagram, with the address it went to, from
// the socket's error queue (see UdpReportUnreachable). Reading it also
// clears it, so that poll does not report it again.
int ReadQueuedError(int fd, std::uint32_t *destination, int *error)
{
	sockaddr_in target = {};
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
	if (recvmsg(fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
		return 1;
	*error = 0;
	for (cmsghdr *c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
		if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
			sock_extended_err extended;
			std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
			*error = static_cast<int>(extended.ee_errno);
		}
	}
	*destination = target.sin_addr.s_addr;
	return *error == 0 ? 1 : 0;
}

} // namespace

int UdpLibraryStart(void)
{
	return 0;
}

void UdpLibraryRelease(void)
{
}

SocketHandle UdpOpen(void)
{
	// Non-blocking from birth: making it so afterwards took two fcntl calls
	// per reply, more than a quarter of the server's system calls per command.
	const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	return fd < 0 ? NoSocket : fd;
}

int UdpEnsureNonBlocking(SocketHandle)
{
	// UdpOpen, the only source of sockets here, made it so already.
	return 0;
}

int UdpEnableBroadcast(SocketHandle socket)
{
	// Linux wants a whole int for a boolean option, not one byte.
	const int on = 1;
	return setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? 0 : errno;
}

void UdpReceiveBuffer(SocketHandle socket, int bytes)
{
	// Beyond net.core.rmem_max only a privileged process may go; otherwise
	// the kernel's ceiling is taken.
	if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
		setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void UdpReportUnreachable(SocketHandle socket)
{
	// Without it Linux reports an ICMP "port unreachable" on an unconnected
	// socket only as a bare error, without the address it was about.
	const int on = 1;
	setsockopt(socket, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
}

UdpBindResult UdpBind(SocketHandle socket, std::uint16_t port, int, int *error)
{
	// Linux shares a port only with sockets that all ask for it, so every
	// binding here is exclusive.
	const sockaddr_in any = UdpSocketAddress(htonl(INADDR_ANY), port);
	if (bind(socket, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0)
		return UdpBound;
	*error = errno;
	return *error == EADDRINUSE ? UdpPortBusy : UdpBindFailed;
}

int UdpSendTo(SocketHandle socket, const char *data, std::size_t length, std::uint32_t address,
              std::uint16_t port)
{
	const sockaddr_in target = UdpSocketAddress(address, port);
	// An ICMP error for an earlier datagram to another host fails the next
	// send once (and stays readable in the error queue); a real failure of
	// this send repeats.
	for (int attempt = 0;; attempt++) {
		const ssize_t sent = sendto(socket, data, length, MSG_NOSIGNAL,
		                            reinterpret_cast<const sockaddr *>(&target), sizeof target);
		if (sent >= 0)
			return static_cast<std::size_t>(sent) == length ? 0 : EMSGSIZE;
		if (!IsUnreachable(errno) || attempt == 8)
			return errno;
	}
}

UdpReceiveResult UdpReceive(SocketHandle socket, char *buffer, std::size_t size, std::size_t *length,
                            std::uint32_t *source, int *error)
{
	for (;;) {
		sockaddr_in from = {};
		socklen_t fromLength = sizeof from;
		// MSG_TRUNC makes recvfrom tell the whole length of a datagram that
		// did not fit, so that the caller can drop it instead of acting on
		// a part.
		const ssize_t got = recvfrom(socket, buffer, size, MSG_TRUNC | MSG_DONTWAIT,
		                             reinterpret_cast<sockaddr *>(&from), &fromLength);
		if (got >= 0) {
			*length = static_cast<std::size_t>(got);
			*source = from.sin_addr.s_addr;
			return UdpReceived;
		}
		if (errno == EINTR)
			continue;
		*error = errno;
		if (*error == EAGAIN || *error == EWOULDBLOCK)
			return UdpNothing;
		if (!IsUnreachable(*error))
			return UdpFailed;
		// The queue, where asked for, tells which datagram it was about.
		*source = 0;
		int queued = 0;
		if (ReadQueuedError(socket, source, &queued) == 0)
			*error = queued;
		return *error == ECONNREFUSED ? UdpRefused : UdpUnreachable;
	}
}

UdpReceiveResult UdpTakeUnreachable(SocketHandle socket, std::uint32_t *destination, int *error)
{
	if (ReadQueuedError(socket, destination, error) != 0)
		return UdpNothing;
	return *error == ECONNREFUSED ? UdpRefused : UdpUnreachable;
}

int UdpWait(SocketHandle socket, std::uint32_t milliseconds)
{
	pollfd ready = {socket, POLLIN, 0};
	// A failed wait, a signal included, goes on to the receive, which tells
	// what is wrong, or that nothing is there.
	return poll(&ready, 1, static_cast<int>(milliseconds)) == 0 ? 1 : 0;
}

void UdpCloseAfterSend(SocketHandle socket)
{
	UdpClose(socket);
}

void UdpClose(SocketHandle socket)
{
	close(socket);
}

int UdpLastError(void)
{
	return errno;
}

const char *UdpErrorText(int error)
{
	return std::strerror(error);
}

const char *UdpResolveErrorText(int result)
{
	return result == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(result);
}
