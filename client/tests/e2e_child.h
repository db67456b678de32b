// What the end-to-end tests of tamborixel-send share: child processes with
// their output collected, optionally inside a named network namespace, and
// a look at the kernel's table of bound UDP ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Limits against a hang, never expectations of speed.
inline constexpr Milliseconds StartLimit{20000};
inline constexpr Milliseconds RunLimit{60000};
inline constexpr Milliseconds ExitLimit{20000};

std::string Env(const char *name);

// Whether some socket is bound to the UDP port, from the kernel's table of
// the network namespace that table (a /proc/.../net/udp file) belongs to:
// looking does not disturb the program that binds it.
bool UdpPortBound(const std::string &table, unsigned port);

// Waits until the port is bound (wanted) or free; false at the limit.
bool WaitForPort(const std::string &table, unsigned port, bool wanted, Milliseconds limit);

// A child process with its standard output and error collected.
class Child {
public:
	Child() = default;
	Child(const Child &) = delete;
	Child &operator=(const Child &) = delete;
	~Child();

	// netns: the name of a namespace made with "ip netns add", or empty
	// for the test's own.
	bool Start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
	           const std::string &dir, const std::string &netns = "");

	// Collects the output until the child ends; false at the limit.
	bool Finish(Milliseconds limit);

	void Signal(int signal);
	pid_t Pid() const { return pid; }

	// The exit code, or -1 for a child that did not exit normally.
	int ExitCode() const;

	std::string out, err;

private:
	pid_t pid = -1;
	int fds[2] = {-1, -1};
	int status = 0;
	bool reaped = false;
};

struct SendResult {
	bool finished;
	int exitCode;
	std::string out, err;
};

// tamborixel-send with these arguments and a plain environment: it must
// need nothing from it.
std::vector<std::string> SendArgv(const std::vector<std::string> &args);
SendResult Send(const std::vector<std::string> &args, const std::string &netns = "");
