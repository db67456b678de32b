// The bare responder: the least any program can do to answer this
// protocol, and so the limit the server is measured against.
#include "bench/bench.h"

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "command/types.h"

namespace {

// As long as the server's status reply, so that both send the same bytes.
const char Answer[] = "Status OK\n";

// The program of the round before may hold the port a moment longer than
// its exit suggests; the server retries for the same reason.
int BindCommandPort(void)
{
	sockaddr_in any = {};
	any.sin_family = AF_INET;
	any.sin_addr.s_addr = htonl(INADDR_ANY);
	any.sin_port = htons(CommandPort);
	const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	for (int attempt = 0; fd >= 0 && attempt < 40; attempt++) {
		if (bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) == 0)
			return fd;
		SleepNanoseconds(50 * Millisecond);
	}
	return -1;
}

} // namespace

int RunBareResponder(void)
{
	const int listen = BindCommandPort();
	if (listen < 0)
		return 1;
	char datagram[NewTextSize];
	for (;;) {
		sockaddr_in from = {};
		socklen_t fromLength = sizeof from;
		const ssize_t length = recvfrom(listen, datagram, sizeof datagram, 0,
		                                reinterpret_cast<sockaddr *>(&from), &fromLength);
		if (length < 0)
			continue;
		if (length == 6 && std::memcmp(datagram, "EXIT\r\n", 6) == 0)
			return 0;
		// A fresh socket per reply, as the server makes it.
		from.sin_port = htons(ReplyPort);
		const int reply = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (reply < 0)
			continue;
		sendto(reply, Answer, sizeof Answer - 1, 0, reinterpret_cast<const sockaddr *>(&from),
		       sizeof from);
		close(reply);
	}
}
