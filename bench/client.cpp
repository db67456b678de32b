#include "bench/bench.h"

#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "command/types.h"

namespace {

constexpr unsigned long long GiveUpAfterLost = 3;
constexpr std::int64_t ProbeInterval = Millisecond / 4;
constexpr std::int64_t StartLimit = 5000 * Millisecond;
// Larger than any reply the server sends, so that a reply is never cut.
constexpr std::size_t ReplyBufferSize = 2048;

sockaddr_in Ipv4Address(std::uint32_t host, std::uint16_t port)
{
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(host);
	address.sin_port = htons(port);
	return address;
}

// Blocking, within the socket's one-second limit, unless flags say
// MSG_DONTWAIT: one system call per reply, the same for both targets, keeps
// the client's share of a round trip small. 0 when a reply came.
int Receive(const Client *client, char *buffer, int flags)
{
	ssize_t got = 0;
	do
		got = recv(client->replies, buffer, ReplyBufferSize - 1, flags);
	while (got < 0 && errno == EINTR);
	if (got < 0)
		return 1;
	buffer[got] = '\0';
	return 0;
}

int WaitReadable(const Client *client, std::int64_t nanoseconds)
{
	pollfd ready = {client->replies, POLLIN, 0};
	const timespec limit = {static_cast<time_t>(nanoseconds / 1000000000),
	                        static_cast<long>(nanoseconds % 1000000000)};
	return ppoll(&ready, 1, nanoseconds > 0 ? &limit : nullptr, nullptr) > 0;
}

void Check(const Workload &work, unsigned long long index, const char *reply, Tally *tally)
{
	tally->answered++;
	if (work.expected != nullptr && std::strcmp(reply, work.expected[index % work.kinds]) != 0)
		tally->wrong++;
}

} // namespace

int ClientOpen(Client *client)
{
	client->commands = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	client->replies = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	const timeval limit = {1, 0};
	const sockaddr_in any = Ipv4Address(INADDR_ANY, ReplyPort);
	// No SO_REUSEADDR: a second socket on the reply port would take a share
	// of the replies, so a busy port must fail here instead.
	return client->commands < 0 || client->replies < 0 ||
	       setsockopt(client->replies, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
	       bind(client->replies, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0;
}

int SendCommand(const Client *client, const char *text)
{
	const sockaddr_in server = Ipv4Address(INADDR_LOOPBACK, CommandPort);
	return sendto(client->commands, text, std::strlen(text), 0,
	              reinterpret_cast<const sockaddr *>(&server), sizeof server) < 0;
}

int DrainReplies(const Client *client, int quietMilliseconds)
{
	char buffer[ReplyBufferSize];
	int any = 0;
	// A zero wait would be no limit to ppoll; a nanosecond is as good as none.
	while (WaitReadable(client, static_cast<std::int64_t>(quietMilliseconds) * Millisecond + 1))
		any |= Receive(client, buffer, MSG_DONTWAIT) == 0;
	return any;
}

void MeasureLatency(const Client *client, const Workload &work, std::size_t count,
                    std::vector<double> *micros, Tally *tally)
{
	char buffer[ReplyBufferSize];
	unsigned long long lostInARow = 0;
	// A target that has stopped answering would cost a second per command.
	for (std::size_t i = 0; i < count && lostInARow < GiveUpAfterLost; i++) {
		const std::int64_t start = MonotonicNanoseconds();
		tally->sent++;
		if (SendCommand(client, work.commands[i % work.kinds]) != 0 ||
		    Receive(client, buffer, 0) != 0) {
			tally->lost++;
			lostInARow++;
			continue;
		}
		const std::int64_t end = MonotonicNanoseconds();
		lostInARow = 0;
		Check(work, i, buffer, tally);
		if (micros != nullptr)
			micros->push_back(static_cast<double>(end - start) / 1000.0);
	}
}

double MeasureThroughput(const Client *client, const Workload &work, std::size_t window,
                         std::int64_t durationNanoseconds, Tally *tally)
{
	char buffer[ReplyBufferSize];
	unsigned long long sent = 0;
	unsigned long long received = 0;
	const std::int64_t start = MonotonicNanoseconds();
	for (; sent < window; sent++)
		SendCommand(client, work.commands[sent % work.kinds]);
	while (received < sent) {
		if (Receive(client, buffer, 0) != 0) {
			// One reply lost stalls the window; what is still owed is lost.
			tally->lost += sent - received;
			break;
		}
		Check(work, received, buffer, tally);
		received++;
		if (MonotonicNanoseconds() - start < durationNanoseconds)
			SendCommand(client, work.commands[sent++ % work.kinds]);
	}
	tally->sent += sent;
	return static_cast<double>(received) * 1e9 / static_cast<double>(MonotonicNanoseconds() - start);
}

std::int64_t ProbeUntilStatus(const Client *client, std::int64_t since)
{
	char buffer[ReplyBufferSize];
	std::int64_t nextProbe = 0;
	for (std::int64_t now = MonotonicNanoseconds(); now - since < StartLimit; now = MonotonicNanoseconds()) {
		// Until the program has bound the port a request is simply dropped.
		if (now >= nextProbe) {
			SendCommand(client, "\r\n");
			nextProbe = now + ProbeInterval;
		}
		if (!WaitReadable(client, nextProbe - now))
			continue;
		while (Receive(client, buffer, MSG_DONTWAIT) == 0)
			if (std::strcmp(buffer, "Status OK\n") == 0)
				return MonotonicNanoseconds() - since;
	}
	return -1;
}
