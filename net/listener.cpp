#include "net/listener.h"

#include "command/processor.h"
#include "net/listen_socket.h"
#include "net/notify.h"
#include "net/udp.h"
#include "platform/log.h"
#include "platform/runtime.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> holdsPort{0};

// A server of ours that is ending lets go of the port within moments, so the
// port is tried often at first. Whatever holds it past that may hold it for
// long (a stopped process, another program), and the listener keeps trying
// at a slower pace until the port is free or the program stops, so that it
// is never left running without one.
constexpr std::uint32_t BindQuickMilliseconds = 15000;
constexpr std::uint32_t BindQuickStep = 50;
constexpr std::uint32_t BindSlowStep = 1000;
// An armed deadline is examined at least this often: it is wall-clock time,
// and a clock that jumps must be noticed soon. With none armed there is
// nothing to examine, and the listener sleeps until a datagram or the stop.
constexpr std::uint32_t DeadlineCheckMilliseconds = 100;

// Says why the port is not listened on, once on standard error with what
// follows from it, and to the service manager as the status of a server
// that is as ready as it will be for now: systemctl start need not wait.
// A status cut to its buffer still says enough.
void SayWithoutPort(LogCause cause, const char *consequence, const char *format, int error)
{
	char status[NotifyStatusSize];
	std::snprintf(status, sizeof status, format, static_cast<unsigned>(CommandPort), UdpErrorText(error));
	NotifyReady(status);
	LogEvent(cause, "%s%s", status, consequence);
}

int CannotListen(int error)
{
	SayWithoutPort(CauseNoListener, "; no command will be answered", "cannot listen on UDP port %u: %s", error);
	return 1;
}

// A socket bound to the command port, ready for the wait; 0 on success.
int OpenWithRetry(ListenSocket *listen)
{
	int said = 0;
	for (std::uint32_t waited = 0;;) {
		listen->socket = UdpOpen();
		if (listen->socket == NoSocket)
			return CannotListen(UdpLastError());
		int error = 0;
		const UdpBindResult bound = UdpBind(listen->socket, CommandPort, 0, &error);
		if (bound == UdpBound)
			break;
		ListenSocketClose(listen);
		if (bound == UdpBindFailed)
			return CannotListen(error);
		if (!said && waited >= BindQuickMilliseconds) {
			SayWithoutPort(CausePortInUse, "", "UDP port %u is still in use (%s); still trying", error);
			said = 1;
		}
		// The watchdog is fed meanwhile: a server that waits for its port
		// is alive, and ready as far as the service manager need know.
		const std::uint32_t due = NotifyDue();
		std::uint32_t step = waited < BindQuickMilliseconds ? BindQuickStep : BindSlowStep;
		if (due < step)
			step = due;
		if (PauseMilliseconds(step) != 0)
			return 1;
		waited += step;
	}
	UdpReceiveBuffer(listen->socket, ListenReceiveBufferBytes);
	const int error = ListenSocketPrepare(listen);
	if (error != 0)
		return CannotListen(error);
	if (said)
		LogFailure("listening on UDP port %u", static_cast<unsigned>(CommandPort));
	return 0;
}

} // namespace

void ListenerThread(void)
{
	if (UdpLibraryStart() != 0)
		return;

	char receive[NewTextSize] = {};
	PendingLine pending = {};
	ReplyAddress reply = {};
	ResetDeadline deadline = 0;
	ListenSocket listen = {NoSocket, NoWait};
	NotifyFollowDeadline(&deadline);

	// The stop is raised as soon as the main loop has taken a quit request,
	// so nothing queued behind an EXIT is handled.
	if (OpenWithRetry(&listen) == 0) {
		holdsPort.store(1);
		NotifyReady(nullptr);
		while (!StopRaised()) {
			ExpireResetDeadline(pending, reply, &deadline);
			// Told after the reply has gone, so that it costs the client
			// nothing.
			const std::uint32_t due = NotifyDue();
			// A datagram that is queued already needs no wait: a client
			// that sends its next command as soon as a reply is in finds
			// the listener here, not asleep, and a busy listener saves a
			// system call per command.
			std::size_t length = 0;
			std::uint32_t source = 0;
			int error = 0;
			UdpReceiveResult received =
				UdpReceive(listen.socket, receive, sizeof receive, &length, &source, &error);
			if (received == UdpNothing) {
				std::uint32_t wait = deadline != 0 ? DeadlineCheckMilliseconds : ListenWaitForever;
				if (due < wait)
					wait = due;
				const ListenWaitResult waited = ListenSocketWait(&listen, wait);
				if (waited == ListenTimedOut)
					continue;
				if (waited == ListenStopping)
					break;
				received = UdpReceive(listen.socket, receive, sizeof receive, &length, &source, &error);
			}
			if (received == UdpFailed) {
				LogEvent(CauseNoListener, "receiving on UDP port %u failed: %s; the listener has ended, so no "
				         "command will be answered",
				         static_cast<unsigned>(CommandPort), UdpErrorText(error));
				break;
			}
			// Nothing, or an ICMP answer to an earlier reply: not a fault of
			// this socket.
			if (received != UdpReceived)
				continue;
			// Nothing to do for an empty datagram, and one that leaves no
			// room for its terminating NUL would arrive cut: drop both.
			if (length == 0 || length >= sizeof receive)
				continue;
			UdpAddressText(source, reply);
			receive[length] = '\0';
			ProcessCommandData(receive, pending, reply, &deadline);
		}
	}
	holdsPort.store(0);
	ListenSocketClose(&listen);
	UdpLibraryRelease();
}

int ListenerHoldsPort(void)
{
	return holdsPort.load();
}
