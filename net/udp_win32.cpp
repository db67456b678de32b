#include "net/udp.h"

#include <cstdio>
#include <windows.h>

#include "net/udp_platform.h"
#include "platform/log.h"

int UdpLibraryStart(void)
{
	WSADATA data;
	return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : 1;
}

void UdpLibraryRelease(void)
{
	WSACleanup();
}

SocketHandle UdpOpen(void)
{
	return socket(AF_INET, SOCK_DGRAM, 0);
}

int UdpEnsureNonBlocking(SocketHandle socket)
{
	u_long on = 1;
	return ioctlsocket(socket, static_cast<long>(FIONBIO), &on) == 0 ? 0 : WSAGetLastError();
}

int UdpEnableBroadcast(SocketHandle socket)
{
	const char on = 1;
	return setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, 1) == 0 ? 0 : WSAGetLastError();
}

void UdpReceiveBuffer(SocketHandle socket, int bytes)
{
	setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
}

void UdpReportUnreachable(SocketHandle)
{
	// Winsock reports an ICMP "port unreachable" for an earlier send as a
	// reset of the connection on the next receive, also on a UDP socket.
}

UdpBindResult UdpBind(SocketHandle socket, std::uint16_t port, int exclusive, int *error)
{
	if (exclusive) {
		const BOOL on = TRUE;
		setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
	}
	const sockaddr_in any = UdpSocketAddress(htonl(INADDR_ANY), port);
	if (bind(socket, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0)
		return UdpBound;
	*error = WSAGetLastError();
	// An exclusive holder makes the bind fail with "access denied".
	return *error == WSAEADDRINUSE || *error == WSAEACCES ? UdpPortBusy : UdpBindFailed;
}

int UdpSendTo(SocketHandle socket, const char *data, std::size_t length, std::uint32_t address,
              std::uint16_t port)
{
	const sockaddr_in target = UdpSocketAddress(address, port);
	const int sent = sendto(socket, data, static_cast<int>(length), 0,
	                        reinterpret_cast<const sockaddr *>(&target), sizeof target);
	if (sent == SOCKET_ERROR)
		return WSAGetLastError();
	return static_cast<std::size_t>(sent) == length ? 0 : WSAEMSGSIZE;
}

UdpReceiveResult UdpReceive(SocketHandle socket, char *buffer, std::size_t size, std::size_t *length,
                            std::uint32_t *source, int *error)
{
	sockaddr_in from = {};
	int fromLength = sizeof from;
	const int got = recvfrom(socket, buffer, static_cast<int>(size), 0, reinterpret_cast<sockaddr *>(&from),
	                         &fromLength);
	if (got != SOCKET_ERROR) {
		*length = static_cast<std::size_t>(got);
		*source = from.sin_addr.s_addr;
		return UdpReceived;
	}
	*error = WSAGetLastError();
	switch (*error) {
	case WSAEWOULDBLOCK:
		return UdpNothing;
	case WSAEMSGSIZE:
		// Winsock does not tell the whole length: more than fits.
		*length = size + 1;
		*source = from.sin_addr.s_addr;
		return UdpReceived;
	case WSAECONNRESET:
	case WSAENETUNREACH:
	case WSAEHOSTUNREACH:
		*source = fromLength >= static_cast<int>(sizeof from) ? from.sin_addr.s_addr : 0;
		return *error == WSAECONNRESET ? UdpRefused : UdpUnreachable;
	default:
		return UdpFailed;
	}
}

UdpReceiveResult UdpTakeUnreachable(SocketHandle, std::uint32_t *, int *)
{
	// Winsock reports such an error on the next receive itself.
	return UdpNothing;
}

int UdpWait(SocketHandle socket, std::uint32_t milliseconds)
{
	fd_set readable;
	FD_ZERO(&readable);
	FD_SET(socket, &readable);
	timeval wait = {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
	// A failed wait goes on to the receive, which tells what is wrong.
	return select(0, &readable, nullptr, nullptr, &wait) == 0 ? 1 : 0;
}

void UdpCloseAfterSend(SocketHandle socket)
{
	// Closing a non-blocking socket at once can discard a datagram that
	// Winsock has not handed to the network yet.
	Sleep(10);
	UdpClose(socket);
}

void UdpClose(SocketHandle socket)
{
	closesocket(socket);
}

int UdpLastError(void)
{
	return WSAGetLastError();
}

const char *UdpErrorText(int error)
{
	static char text[300];
	std::snprintf(text, sizeof text, "%s (Winsock error %d)", ErrorText(error), error);
	return text;
}

const char *UdpResolveErrorText(int result)
{
	return UdpErrorText(result);
}
