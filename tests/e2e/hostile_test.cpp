// What a hostile or broken network does to the server: floods, lines cut
// anywhere, interleaved senders, a kill without warning, commands piling up
// behind a SLEEP. Each case ends with a request the server must still answer.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {


// Resident memory of a process in KiB, from /proc; 0 when unknown.
long ResidentKiB(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stol(line.substr(6));
	return 0;
}

// What the command processor answers when "GREEN ON" is cut by a line end
// after its first `kept` characters.
std::optional<std::string> AnswerToCutGreenOn(std::size_t kept)
{
	static const std::string command = "GREEN ON";
	const std::string line = command.substr(0, kept);
	if (line.empty())
		return "Status OK\n";
	if (line == command)
		return "GREEN ON OK\n";
	if (line.rfind("GREEN", 0) == 0)
		return "Error\n"; // GREEN without ON: an empty or partial argument
	return std::nullopt;  // no keyword yet
}

TEST_F(E2e, LineEndInEveryPosition)
{
	Instance &server = StartServer();
	const std::string command = "GREEN ON";
	for (const char *end : {"\r", "\n", "\r\n", "\n\r"}) {
		for (std::size_t at = 0; at <= command.size(); at++) {
			const std::string datagram = command.substr(0, at) + end + command.substr(at);
			SCOPED_TRACE(testing::PrintToString(datagram));
			Send(datagram);
			if (const std::optional<std::string> answer = AnswerToCutGreenOn(at))
				ExpectReply(*answer);
			Barrier();
		}
	}
	StopWithExit(server);
}

TEST_F(E2e, NulBytesEndTheText)
{
	Instance &server = StartServer();
	Send(std::string("\0GREEN ON\r\n", 11));
	Barrier();
	Send(std::string("RED ON\r\n\0GREEN ON\r\n", 19));
	ExpectReply("RED ON OK\n");
	Send(std::string("RED\0 ON\r\n", 9));
	Send("\r\n");
	// "RED" waited in the pending line; the line end completes it.
	ExpectReply("Error\n");
	Barrier();
	EXPECT_EQ(Trace(server), Join({StartTrace, Switched(0, 1)}));
	StopWithExit(server);
}

// Senders on several sockets and two addresses; the partial lines of the
// two addresses interleave into one pending line.
void Flood(int datagrams, std::atomic<bool> *stop, std::atomic<int> *sent)
{
	Udp first, second, third;
	first.Bind("127.0.0.1", 0);
	second.Bind("127.0.0.1", 0);
	third.Bind("127.0.0.2", 0);
	const std::string junk(600, 'q');
	for (int i = 0; i < datagrams && !(stop != nullptr && *stop); i++) {
		switch (i % 5) {
		case 0: first.Send("GRE"); break;
		case 1: third.Send("EN ON\r\n"); break;
		case 2: second.Send(junk); break;
		case 3: third.Send("\r\n"); break;
		default: first.Send("SLEEP 0\r\n"); break;
		}
		if (sent != nullptr)
			(*sent)++;
		// A breath now and then, so that the flood is not only a test of
		// the kernel's queue.
		if (i % 200 == 199)
			std::this_thread::sleep_for(Milliseconds(1));
	}
}

TEST_F(E2e, FloodLeavesServerAnsweringAndMemoryFlat)
{
	Instance &server = StartServer();
	// A first round brings every code path into memory.
	Flood(500, nullptr, nullptr);
	ASSERT_TRUE(WorkedOff(Milliseconds(60000))) << "the server stopped answering after the first round";
	Barrier();
	const long before = ResidentKiB(server.process.Pid());

	Flood(20000, nullptr, nullptr);
	// The server works off its queue; then it must answer again.
	ASSERT_TRUE(WorkedOff(Milliseconds(60000))) << "the server stopped answering after the flood";
	Barrier();

	const long after = ResidentKiB(server.process.Pid());
	// A sanitized server's quarantine and shadow memory grow with work: its
	// memory says nothing.
	if (!Windows() && !SanitizedServer) {
		ASSERT_GT(before, 0);
		// The server allocates nothing per datagram; a few pages may
		// still be touched for the first time.
		EXPECT_LE(after, before + 256) << "resident KiB before " << before << ", after " << after;
	}
	RecordProperty("rss_kib_before", static_cast<int>(before));
	RecordProperty("rss_kib_after", static_cast<int>(after));
	StopWithExit(server);
}

TEST_F(E2e, KilledServerLeavesNothingBehind)
{
	Instance &first = StartServer();
	first.process.Kill();
	ASSERT_TRUE(first.process.WaitExit(ExitLimit).has_value());

	// A stale mark would make the next start send EXIT to nobody.
	Instance *second = nullptr;
	EXPECT_FALSE(NewServerSendsExit(&second)) << "EXIT sent to an instance that no longer exists";
	ASSERT_TRUE(WaitReady(*second));
	Send("GREEN ON\r\n");
	ExpectReply("GREEN ON OK\n");
	StopWithExit(*second);
}

TEST_F(E2e, CloseRequestDuringFlood)
{
	if (Windows())
		GTEST_SKIP() << "close requests are signals on Linux only";
	Instance &server = StartServer();
	std::atomic<bool> stop{false};
	std::atomic<int> sent{0};
	std::thread flood(Flood, 1000000, &stop, &sent);
	EXPECT_TRUE(WaitUntil([&] { return sent >= 2000; }, ReplyLimit, Milliseconds(10)));
	server.process.Signal(SIGTERM);
	ExpectCleanExit(server);
	stop = true;
	flood.join();
	const std::vector<std::string> trace = Trace(server);
	ASSERT_FALSE(trace.empty());
	EXPECT_EQ(trace.back(), EndTrace);
}

// Commands that arrive during a 10-second SLEEP wait in the socket's
// receive buffer; the listener asks for room for well over a thousand.
TEST_F(E2e, CommandsQueuedBehindSleepAreHandled)
{
	const int queued = 1500;
	Instance &server = StartServer();
	Udp waiting, sender;
	ASSERT_TRUE(BindStation(waiting, sender, "127.0.0.3"));
	waiting.ReceiveBuffer(8 * 1024 * 1024);
	// The listener is in the SLEEP once its first command has answered.
	Send("RED ON SLEEP 10\r\n");
	ExpectReply("RED ON OK\n");
	for (int i = 0; i < queued; i++)
		ASSERT_TRUE(sender.Send("\r\n"));

	ExpectReply("SLEEP 10 OK\n", nullptr, Milliseconds(20000));
	// Replies on loopback are in the receiver's queue as soon as they are
	// sent: once the marker's reply is in, so are all that came before.
	ASSERT_TRUE(WorkedOff(Milliseconds(60000)));
	int answered = 0;
	while (waiting.Receive(Milliseconds(0)))
		answered++;
	RecordProperty("queued_behind_sleep", queued);
	RecordProperty("answered_after_sleep", answered);
	std::printf("commands queued behind SLEEP 10: %d, answered: %d\n", queued, answered);
	// Beyond net.core.rmem_max only a privileged server gets its buffer.
	if (geteuid() == 0 && !Windows()) {
		EXPECT_GE(answered, 1000);
	}
	Barrier();
	StopWithExit(server);
}

} // namespace
