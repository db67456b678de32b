/*
 * Winsock side of the reply sender's socket operations. Each returns 0 on success or 1 on failure,
 * and the caller reads the reason from SocketLastError. Every use sits between SocketLibraryStart
 * and SocketLibraryRelease.
 */
#include "net/socket.h"

#include <winsock2.h>
#include <windows.h>

int SocketLibraryStart(void)
{
	WSADATA data;
	// Asks for Winsock 2.2; the WSADATA it fills is not read.
	return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : 1;
}

void SocketLibraryRelease(void)
{
	WSACleanup();
}

std::uint32_t Ipv4FromText(const char *host)
{
	return inet_addr(host);
}

SocketHandle UdpSocketCreate(void)
{
	const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
	return s;
}

int SocketSetNonBlocking(SocketHandle socket)
{
	u_long on = 1;
	return ioctlsocket(socket, static_cast<long>(FIONBIO), &on) == 0 ? 0 : 1;
}

int SocketEnableBroadcast(SocketHandle socket)
{
	// Winsock takes the boolean option as one byte.
	const char on = 1;
	return setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, 1) == 0 ? 0 : 1;
}

int SocketSendTo(SocketHandle socket, const char *data, std::size_t length,
                 std::uint32_t address, std::uint16_t port)
{
	sockaddr_in target = {};
	target.sin_family = AF_INET;
	target.sin_addr.s_addr = address;
	target.sin_port = htons(port);
	const int sent = sendto(socket, data, static_cast<int>(length), 0,
	                        reinterpret_cast<const sockaddr *>(&target), sizeof target);
	// Any count other than SOCKET_ERROR is taken as sent.
	return sent == SOCKET_ERROR ? 1 : 0;
}

void SocketClose(SocketHandle socket)
{
	closesocket(socket);
}

int SocketLastError(void)
{
	return WSAGetLastError();
}

void ReplyLingerPause(void)
{
	// Closing a non-blocking socket at once can discard a datagram that
	// Winsock has not handed to the network yet.
	Sleep(10);
}
