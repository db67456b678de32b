// The few socket operations the reply sender and the listener need, over
// Winsock or POSIX sockets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_types.h"

// Winsock must be started and released around every use; POSIX needs nothing.
int SocketLibraryStart(void);
void SocketLibraryRelease(void);

// The dotted-decimal conversion of the platform (inet_addr), network order.
std::uint32_t Ipv4FromText(const char *host);

SocketHandle UdpSocketCreate(void);
int SocketSetNonBlocking(SocketHandle socket);
int SocketEnableBroadcast(SocketHandle socket);
int SocketSendTo(SocketHandle socket, const char *data, std::size_t length,
                 std::uint32_t address, std::uint16_t port);
void SocketClose(SocketHandle socket);
int SocketLastError(void);

// What a reply socket needs before it may be closed.
void ReplyLingerPause(void);
