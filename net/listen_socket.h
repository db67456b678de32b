// The listener's socket and its wait: for a datagram or for the stop,
// whichever comes first.
#pragma once

#include <cstdint>

#include "platform_types.h"

struct ListenSocket {
	SocketHandle socket;
	WaitHandle event; // Winsock's readable-data event; unused on POSIX
};

// Room for commands that arrive while one runs (a SLEEP holds the listener
// up to 10 seconds): a small datagram costs the kernel about 1 KiB of
// receive buffer, so this keeps well over a thousand of them.
inline constexpr int ListenReceiveBufferBytes = 2 * 1024 * 1024;

enum ListenWaitResult { ListenTimedOut, ListenReady, ListenStopping };

// A wait that only readable data or the stop ends.
inline constexpr std::uint32_t ListenWaitForever = 0xFFFFFFFF;

// Readies the bound socket for ListenSocketWait: on Windows an event that
// signals readable data, whose selection also makes the socket
// non-blocking. 0, or the error number.
int ListenSocketPrepare(ListenSocket *listen);

// Waits for readable data or the stop, at most milliseconds (or forever).
ListenWaitResult ListenSocketWait(ListenSocket *listen, std::uint32_t milliseconds);

void ListenSocketClose(ListenSocket *listen);
