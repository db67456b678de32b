// UDP over IPv4 in the few steps that the listener, the reply sender and
// tamborixel-send take, the same on every platform. Addresses are in network
// order. A failed step answers the platform's error number (errno, or a
// Winsock error), which UdpErrorText puts in words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_types.h"

// Winsock must be started and released around every use; POSIX needs nothing.
int UdpLibraryStart(void);
void UdpLibraryRelease(void);

// Dotted-decimal text read as the platform's inet_addr reads it.
std::uint32_t UdpAddressFromText(const char *text);

inline constexpr std::size_t UdpAddressTextSize = 16;
// Dotted-decimal text of address, into UdpAddressTextSize bytes.
void UdpAddressText(std::uint32_t address, char *text);

// A dotted address or a host name. 0 on success; otherwise message (size
// bytes) says why.
int UdpResolve(const char *host, std::uint32_t *address, char *message, std::size_t size);

// A datagram socket, or NoSocket.
SocketHandle UdpOpen(void);
// Makes sure that the socket does not block: a POSIX socket is born so and
// needs nothing, a Winsock one needs ioctlsocket.
int UdpEnsureNonBlocking(SocketHandle socket);
int UdpEnableBroadcast(SocketHandle socket);

// Room for this many bytes of datagrams queued while the program is busy; the
// system may give less, which still works.
void UdpReceiveBuffer(SocketHandle socket, int bytes);

// Datagrams that found no listener or no way are reported by UdpReceive with
// the address they went to, where the platform can tell.
void UdpReportUnreachable(SocketHandle socket);

enum UdpBindResult { UdpBound, UdpPortBusy, UdpBindFailed };

// Binds any local address on port. exclusive: no later socket may take the
// port over (Windows lets one with SO_REUSEADDR do so otherwise).
UdpBindResult UdpBind(SocketHandle socket, std::uint16_t port, int exclusive, int *error);

// One datagram; 0, or the error number.
int UdpSendTo(SocketHandle socket, const char *data, std::size_t length, std::uint32_t address,
              std::uint16_t port);

enum UdpReceiveResult { UdpReceived, UdpNothing, UdpRefused, UdpUnreachable, UdpFailed };

// One datagram, without waiting. *length is its whole length, more than size
// when it did not fit (then only size bytes are stored); *source is its
// sender. UdpNothing: none is queued. UdpRefused, UdpUnreachable: an earlier
// datagram found no listener, or no way; *source is where it went, or 0
// where the platform does not tell. UdpFailed: *error says why.
UdpReceiveResult UdpReceive(SocketHandle socket, char *buffer, std::size_t size, std::size_t *length,
                            std::uint32_t *source, int *error);

// An ICMP error for an earlier datagram that waits in the socket although a
// receive found nothing (a later send took its first report; see
// UdpReportUnreachable): UdpRefused or UdpUnreachable with *destination and
// *error, or UdpNothing. Only a socket that asked for these needs to look.
UdpReceiveResult UdpTakeUnreachable(SocketHandle socket, std::uint32_t *destination, int *error);

// Waits up to milliseconds for something to receive; 0 when there is.
int UdpWait(SocketHandle socket, std::uint32_t milliseconds);

void UdpClose(SocketHandle socket);
// Closes a socket right after a send without losing the datagram: Winsock
// is given 10 ms to hand it to the network first; on POSIX it is queued in
// the kernel already, and this is UdpClose.
void UdpCloseAfterSend(SocketHandle socket);

int UdpLastError(void);
const char *UdpErrorText(int error);
