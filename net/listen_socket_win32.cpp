/*
 * Implements the listener's wait on Windows with a Winsock event: Prepare selects it for readable
 * data on the socket, Wait blocks on it and the stop handle together, and Close frees both.
 */
#include "net/listen_socket.h"

#include <winsock2.h>

#include "net/udp.h"
#include "platform/runtime.h"

int ListenSocketPrepare(ListenSocket *listen)
{
	const WSAEVENT event = WSACreateEvent();
	if (event == WSA_INVALID_EVENT)
		return WSAGetLastError();
	// Selecting the event also makes the socket non-blocking.
	if (WSAEventSelect(listen->socket, event, FD_READ) != 0) {
		const int error = WSAGetLastError();
		WSACloseEvent(event);
		return error;
	}
	listen->event = event;
	return 0;
}

ListenWaitResult ListenSocketWait(ListenSocket *listen, std::uint32_t milliseconds)
{
	const WSAEVENT events[2] = {listen->event, StopWaitHandle()};
	const DWORD waited = WSAWaitForMultipleEvents(2, events, FALSE,
	                                              milliseconds == ListenWaitForever ? WSA_INFINITE : milliseconds,
	                                              FALSE);
	if (waited == WSA_WAIT_TIMEOUT)
		return ListenTimedOut;
	// The stop handle is second in the events array, so its signal gives index 1.
	if (waited == WSA_WAIT_EVENT_0 + 1)
		return ListenStopping;
	// A failed wait goes on to the receive, which tells what is wrong.
	WSAResetEvent(events[0]);
	return ListenReady;
}

void ListenSocketClose(ListenSocket *listen)
{
	if (listen->event != NoWait)
		WSACloseEvent(listen->event);
	if (listen->socket != NoSocket)
		UdpClose(listen->socket);
	// Both are set to their empty values, so a second Close does nothing.
	listen->event = NoWait;
	listen->socket = NoSocket;
}
