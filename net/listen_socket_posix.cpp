#include "net/listen_socket.h"

#include <poll.h>

#include "net/udp.h"
#include "platform/runtime.h"

int ListenSocketPrepare(ListenSocket *)
{
	// poll needs nothing, and UdpOpen made the socket non-blocking.
	return 0;
}

ListenWaitResult ListenSocketWait(ListenSocket *listen, std::uint32_t milliseconds)
{
	pollfd fds[2] = {
		{listen->socket, POLLIN, 0},
		{StopWaitHandle(), POLLIN, 0},
	};
	const int ready = poll(fds, 2, milliseconds == ListenWaitForever ? -1 : static_cast<int>(milliseconds));
	if (ready == 0)
		return ListenTimedOut;
	if (ready > 0 && fds[1].revents != 0)
		return ListenStopping;
	// A failed wait goes on to the receive, which tells what is wrong.
	return ListenReady;
}

void ListenSocketClose(ListenSocket *listen)
{
	if (listen->socket != NoSocket)
		UdpClose(listen->socket);
	listen->socket = NoSocket;
}
