/*
 * Stands in for the service manager's notify socket. It binds an abstract Unix datagram socket
 * named after this process, and a detached thread counts each kind of message that arrives there.
 * main reads those counts from the shared NotifyCounts after the run.
 */
#include "bench/bench.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

std::string NotifyListen(NotifyCounts *counts)
{
	const std::string name = "@tamborixel-bench-notify-" + std::to_string(getpid());
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The leading '@' marks an abstract address. It stays out of the copy, so sun_path[0] remains
	// zero, and the length given to bind counts that zero byte in its place.
	std::memcpy(address.sun_path + 1, name.c_str() + 1, name.size() - 1);
	const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address),
	                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) != 0) {
		if (fd >= 0)
			close(fd);
		// An empty name tells the caller that no socket could be had.
		return {};
	}
	// Runs until the benchmark ends. Started before the benchmark pins
	// itself to one processor, it may run on another, as systemd does.
	std::thread([fd, counts] {
		char message[512];
		for (;;) {
			const ssize_t length = recv(fd, message, sizeof message - 1, 0);
			if (length < 0)
				continue;
			message[length] = '\0';
			// READY=1 and STATUS= match as prefixes, so "READY=1\nSTATUS=..." counts once as
			// READY. WATCHDOG=1 and STOPPING=1 must make up the whole datagram.
			if (std::strncmp(message, "READY=1\n", 8) == 0)
				counts->ready++;
			else if (std::strncmp(message, "STATUS=", 7) == 0)
				counts->status++;
			else if (std::strcmp(message, "WATCHDOG=1") == 0)
				counts->watchdog++;
			else if (std::strcmp(message, "STOPPING=1") == 0)
				counts->stopping++;
			else
				counts->other++;
		}
	}).detach();
	return name;
}
