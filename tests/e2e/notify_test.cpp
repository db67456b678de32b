// What the server tells a service manager that asks for systemd's notify
// protocol: a Unix datagram socket of the test's own, named in
// NOTIFY_SOCKET, plays systemd. Windows has no such protocol.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// A watchdog ping every second.
const char WatchdogMicroseconds[] = "2000000";

class Notify : public E2e {
protected:
	void SetUp(void) override
	{
		E2e::SetUp();
		if (Windows())
			GTEST_SKIP() << "Windows has no notify protocol";
		// An abstract name, as systemd gives it: '@' stands for the NUL.
		name = "@tamborixel-e2e-notify-" + std::to_string(getpid());
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		std::memcpy(address.sun_path + 1, name.c_str() + 1, name.size() - 1);
		fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address),
		               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
		          0);
		setenv("NOTIFY_SOCKET", name.c_str(), 1);
		setenv("WATCHDOG_USEC", WatchdogMicroseconds, 1);
	}

	void TearDown(void) override
	{
		unsetenv("NOTIFY_SOCKET");
		unsetenv("WATCHDOG_USEC");
		if (fd >= 0)
			close(fd);
		E2e::TearDown();
	}

	std::optional<std::string> Message(Milliseconds limit)
	{
		pollfd ready = {fd, POLLIN, 0};
		if (poll(&ready, 1, static_cast<int>(limit.count())) != 1)
			return std::nullopt;
		char buffer[512];
		const ssize_t length = recv(fd, buffer, sizeof buffer, 0);
		if (length < 0)
			return std::nullopt;
		return std::string(buffer, static_cast<std::size_t>(length));
	}

	// The next message other than a watchdog ping, which it counts.
	std::optional<std::string> Told(Milliseconds limit = ReplyLimit)
	{
		const Clock::time_point end = Clock::now() + limit;
		while (Clock::now() < end) {
			const std::optional<std::string> message = Message(Milliseconds(Remaining(end)));
			if (message && *message == "WATCHDOG=1") {
				pings++;
				continue;
			}
			return message;
		}
		return std::nullopt;
	}

	// EXIT: its reply, STOPPING=1 told next, and a clean end.
	void ExitTellsStopping(Instance &server)
	{
		Send("EXIT\r\n");
		ExpectReply("Exiting...\n");
		EXPECT_EQ(Told(), "STOPPING=1");
		ExpectCleanExit(server);
	}

	std::string name;
	int fd = -1;
	int pings = 0;
};

// READY=1 comes with the first status once the port is bound: the server
// answers as soon as it has been told.
TEST_F(Notify, ReadyOnceItListens)
{
	Instance &server = Launch();
	EXPECT_EQ(Told(StartLimit), "READY=1\nSTATUS=RED not known, GREEN not known");
	Send("\r\n");
	ExpectReply("Status OK\n");
	StopWithExit(server);
}

// A port that another program holds: once the server says it keeps trying,
// it is ready as far as systemd need wait, and the status says why nothing
// is answered; when the port comes free, the lamps' status follows.
TEST_F(Notify, ReadyWhileThePortIsTaken)
{
	Udp holder;
	ASSERT_TRUE(holder.Bind("0.0.0.0", CommandPort)) << "cannot take UDP port 3110";
	Instance &server = Launch();
	// The listener tries quickly for 15 s before it says so.
	const std::optional<std::string> ready = Told(StartLimit + Milliseconds(30000));
	ASSERT_TRUE(ready.has_value());
	EXPECT_EQ(ready->rfind("READY=1\nSTATUS=UDP port 3110 is still in use (", 0), 0u) << *ready;
	EXPECT_NE(ready->find("); still trying"), std::string::npos) << *ready;
	// The watchdog is fed while the port is tried, as at any other time.
	for (int more = 0; more < 2; more++)
		EXPECT_EQ(Message(ReplyLimit), "WATCHDOG=1");
	holder.Close();
	EXPECT_EQ(Told(), "STATUS=RED not known, GREEN not known");
	Send("\r\n");
	ExpectReply("Status OK\n");
	// It has said what kept it waiting, on standard error too.
	ExitTellsStopping(server);
}

// status is the message the command brings; one that ends in "reset in "
// is followed by the seconds left, which the clock may have made one less.
struct StatusCase {
	const char *name;
	std::string command;
	std::string reply;
	std::string status;
};

bool Matches(const std::string &told, const std::string &status)
{
	if (status.size() < 9 || status.compare(status.size() - 9, 9, "reset in ") != 0)
		return told == status;
	return told.compare(0, status.size(), status) == 0;
}

// Each row runs on the state the rows before it left.
const StatusCase StatusCases[] = {
	{"RedOn", "RED ON\r\n", "RED ON OK\n", "STATUS=RED on, GREEN not known"},
	{"GreenOn", "GREEN ON\r\n", "GREEN ON OK\n", "STATUS=RED on, GREEN on"},
	{"DeadlineArmed", "CLEAR 300\r\n", "CLEAR 300 OK\n", "STATUS=RED on, GREEN on, reset in "},
	{"GreenOffClearsIt", "GREEN OFF\r\n", "GREEN OFF OK\n", "STATUS=RED on, GREEN off"},
	{"FailedSwitch", "RED BLINK\r\n", "Error\n", ""},
};

// The status follows the lamps and the deadline, once for each change, and
// is sent only when it changes.
TEST_F(Notify, StatusFollowsTheLamps)
{
	Instance &server = Launch();
	ASSERT_TRUE(Told(StartLimit).has_value());
	for (const StatusCase &c : StatusCases) {
		SCOPED_TRACE(c.name);
		Send(c.command);
		ExpectReply(c.reply);
		if (c.status.empty())
			continue;
		// The countdown of an armed deadline may come first, once a second.
		std::optional<std::string> told = Told();
		while (told && !Matches(*told, c.status) && told->find(", reset in ") != std::string::npos)
			told = Told();
		ASSERT_TRUE(told.has_value()) << "nothing told";
		EXPECT_TRUE(Matches(*told, c.status)) << *told;
	}
	// A status request changes nothing: the next message is STOPPING=1.
	Send("\r\n");
	ExpectReply("Status OK\n");
	ExitTellsStopping(server);
}

// The listener pings the watchdog while it waits for datagrams and while a
// SLEEP holds it, at half the period that WATCHDOG_USEC gives.
TEST_F(Notify, WatchdogIsFedWhileIdleAndAsleep)
{
	Instance &server = Launch();
	ASSERT_TRUE(Told(StartLimit).has_value());
	pings = 0;
	Send("SLEEP 6\r\n");
	// Pings that come while the SLEEP runs are counted until its reply.
	std::optional<std::string> reply;
	const Clock::time_point end = Clock::now() + ReplyLimit;
	while (!reply && Clock::now() < end) {
		const std::optional<std::string> message = Message(Milliseconds(100));
		if (message) {
			EXPECT_EQ(*message, "WATCHDOG=1");
			pings++;
		}
		reply = replies.Receive(Milliseconds(0));
	}
	EXPECT_EQ(reply, "SLEEP 6 OK\n");
	EXPECT_GE(pings, 4) << "a 6 s SLEEP with a ping due every second";
	// Idle, with no deadline armed: two more pings, and nothing else.
	for (int more = 0; more < 2; more++)
		EXPECT_EQ(Message(ReplyLimit), "WATCHDOG=1");
	StopWithExit(server);
}

// A command that clears the deadline takes it out of the status at once,
// also when a SLEEP follows in the same line.
TEST_F(Notify, StatusDropsAClearedDeadlineAtOnce)
{
	Instance &server = Launch();
	ASSERT_TRUE(Told(StartLimit).has_value());
	Send("CLEAR 300\r\n");
	ExpectReply("CLEAR 300 OK\n");
	EXPECT_TRUE(Matches(Told().value_or(""), "STATUS=RED not known, GREEN not known, reset in "));
	Send("RED ON SLEEP 3\r\n");
	ExpectReply("RED ON OK\n");
	// Told while the SLEEP runs, before its reply.
	std::optional<std::string> told = Told();
	while (told && told->find(", reset in ") != std::string::npos)
		told = Told();
	EXPECT_EQ(told, "STATUS=RED on, GREEN not known");
	EXPECT_FALSE(replies.Receive(Milliseconds(0)).has_value()) << "told only after the SLEEP";
	ExpectReply("SLEEP 3 OK\n");
	StopWithExit(server);
}

// A status that the manager's full queue turned away is sent again once
// there is room, although nothing has changed since.
TEST_F(Notify, StatusTurnedAwayIsSentAgain)
{
	Instance &server = Launch();
	ASSERT_TRUE(Told(StartLimit).has_value());
	// The test fills its own queue, as a manager that is behind would.
	const int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	ASSERT_GE(filler, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	std::memcpy(address.sun_path + 1, name.c_str() + 1, name.size() - 1);
	const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
	int queued = 0;
	while (sendto(filler, "FILL", 4, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&address), length) == 4)
		queued++;
	close(filler);
	ASSERT_GT(queued, 0);

	Send("RED ON\r\n");
	ExpectReply("RED ON OK\n");
	// Past the least time between two statuses, and two commands later, the
	// server has tried to tell the change while the queue was full.
	std::this_thread::sleep_for(Milliseconds(500));
	Barrier();
	Barrier();
	for (; queued > 0; queued--) {
		std::optional<std::string> message = Message(ReplyLimit);
		while (message && *message != "FILL")
			message = Message(ReplyLimit);
		ASSERT_EQ(message, "FILL");
	}
	EXPECT_EQ(Told(), "STATUS=RED on, GREEN not known");
	StopWithExit(server);
}

struct UnusableCase {
	const char *name;
	std::string socket; // NOTIFY_SOCKET; {dir} is the test's folder
	std::string said;
};

void PrintTo(const UnusableCase &c, std::ostream *out)
{
	*out << c.name;
}

const UnusableCase UnusableCases[] = {
	{"MissingPath", "{dir}/missing/notify",
	 "tamborixel: cannot tell the service manager through NOTIFY_SOCKET={dir}/missing/notify: No such file or "
	 "directory"},
	{"RegularFile", "{dir}/file",
	 "tamborixel: cannot tell the service manager through NOTIFY_SOCKET={dir}/file: Connection refused"},
	{"UnboundAbstractName", "@tamborixel-e2e-nobody-listens",
	 "tamborixel: cannot tell the service manager through NOTIFY_SOCKET=@tamborixel-e2e-nobody-listens: "
	 "Connection refused"},
	{"NoSocketAddress", "notify",
	 "tamborixel: NOTIFY_SOCKET=notify names no Unix socket; the service manager is not told that the server is "
	 "ready"},
};

class UnusableNotifySocket : public Notify, public testing::WithParamInterface<UnusableCase> {};

std::string WithFolder(std::string text, const std::string &dir)
{
	const std::size_t at = text.find("{dir}");
	return at == std::string::npos ? text : text.replace(at, 5, dir);
}

// A socket that cannot be used is said once, and the server serves on.
TEST_P(UnusableNotifySocket, IsSaidOnce)
{
	const UnusableCase &c = GetParam();
	std::string problem;
	const std::string dir = TemporaryFolder("tamborixel-e2e-notify", problem);
	ASSERT_FALSE(dir.empty()) << problem;
	std::ofstream(dir + "/file") << "not a socket\n";
	setenv("NOTIFY_SOCKET", WithFolder(c.socket, dir).c_str(), 1);
	Instance &server = StartServer();
	Send("RED ON\r\n");
	ExpectReply("RED ON OK\n");
	StopWithExit(server, {WithFolder(c.said, dir)});
	RemoveUnlessFailed(dir, HasFailure(), "the notify folder");
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableNotifySocket, testing::ValuesIn(UnusableCases), CaseName<UnusableCase>);

} // namespace
