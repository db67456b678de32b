// systemd's notify protocol, written directly: one datagram of
// "NAME=value" lines to the Unix socket that $NOTIFY_SOCKET names; a name
// that starts with '@' is in the abstract namespace. The protocol is small
// and stable, and libsystemd would be a dependency for four messages.
#include "net/notify.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/log.h"

namespace {

// Written by the main thread before the listener starts, then only read.
const char *notifyName;
int notifySocket = -1;
sockaddr_un notifyAddress;
socklen_t notifyAddressLength;
std::uint32_t watchdogMilliseconds;

// The name as systemd gives it, in the form connect() wants; 0 on success.
int ReadAddress(const char *name)
{
	const std::size_t length = std::strlen(name);
	if (length < 2 || length >= sizeof notifyAddress.sun_path || (name[0] != '/' && name[0] != '@'))
		return 1;
	notifyAddress = {};
	notifyAddress.sun_family = AF_UNIX;
	std::memcpy(notifyAddress.sun_path, name, length);
	// Abstract names start with a NUL byte and are not NUL-terminated.
	if (name[0] == '@')
		notifyAddress.sun_path[0] = '\0';
	notifyAddressLength = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length +
	                                             (name[0] == '@' ? 0 : 1));
	return 0;
}

// $WATCHDOG_USEC, when $WATCHDOG_PID is unset or names this process (a
// child started by the service must not take its parent's watchdog).
std::uint32_t ReadWatchdog(void)
{
	const char *usec = std::getenv("WATCHDOG_USEC");
	if (usec == nullptr || *usec == '\0')
		return 0;
	const char *pid = std::getenv("WATCHDOG_PID");
	if (pid != nullptr && *pid != '\0' && std::strtol(pid, nullptr, 10) != static_cast<long>(getpid()))
		return 0;
	char *end = nullptr;
	const unsigned long long micros = std::strtoull(usec, &end, 10);
	if (*end != '\0' || micros == 0)
		return 0;
	// Longer periods than a day are no watchdog worth waking for.
	const unsigned long long millis = micros / 1000;
	return millis == 0 ? 1 : static_cast<std::uint32_t>(millis < 86400000ULL ? millis : 86400000ULL);
}

} // namespace

void NotifyOpen(void)
{
	notifyName = std::getenv("NOTIFY_SOCKET");
	if (notifyName == nullptr || *notifyName == '\0')
		return;
	// A service manager that asked and cannot be told would wait for the
	// server in vain: say why, once, and serve on.
	if (ReadAddress(notifyName) != 0) {
		LogFailure("NOTIFY_SOCKET=%s names no Unix socket; the service manager is not told that the "
		           "server is ready",
		           notifyName);
		return;
	}
	notifySocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (notifySocket < 0) {
		LogFailure("cannot tell the service manager through NOTIFY_SOCKET=%s: %s", notifyName,
		           ErrorText(errno));
		return;
	}
	watchdogMilliseconds = ReadWatchdog();
}

int NotifySend(const char *message)
{
	if (notifySocket < 0)
		return 0;
	// Never waits: a service manager that is behind gets the message later,
	// rather than holding up the listener.
	if (sendto(notifySocket, message, std::strlen(message), MSG_DONTWAIT | MSG_NOSIGNAL,
	           reinterpret_cast<const sockaddr *>(&notifyAddress), notifyAddressLength) >= 0)
		return 0;
	const int error = errno;
	static int said;
	if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS && error != EINTR && !said) {
		LogFailure("cannot tell the service manager through NOTIFY_SOCKET=%s: %s", notifyName,
		           ErrorText(error));
		said = 1;
	}
	return 1;
}

std::uint32_t NotifyWatchdogPeriod(void)
{
	return watchdogMilliseconds;
}
