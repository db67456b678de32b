// Equipment for the end-to-end tests: the real program started through a
// launcher script, UDP endpoints on loopback, and the simulated board's trace.
//
// The launcher decides which build runs (Linux, or Windows under Wine), so
// nothing here may assume how fast a program starts: every wait has a
// generous limit and ends as soon as what it waits for has happened.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/clock.h"
#include "tests/support/process.h"
#include "tests/support/udp.h"

// A sanitizer build of the suite runs a sanitizer build of the server.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SanitizedServer = true;
#else
inline constexpr bool SanitizedServer = false;
#endif

// A fresh Wine prefix can take half a minute before the program runs.
inline constexpr Milliseconds StartLimit{60000};
inline constexpr Milliseconds ExitLimit{20000};
// How long silence must last before a missing reply counts as not sent. Only
// used where no later reply can prove the silence (see Barrier).
inline constexpr Milliseconds QuietTime{300};

struct LaunchOptions {
	std::vector<std::string> args;
	bool noBoard = false;
	std::string fail;               // EAPI_SIM_FAIL, when not empty
	bool infoLog = true;            // plant an Info.log in the working directory
	int fileLimit = 0;              // ulimit -n for the program, when not 0
	std::string trace;              // another instance's trace file, to see both in order
	bool pidNamespace = false;      // in a pid namespace of its own (unshare -p), as root
	std::string after;              // a FIFO: the program starts once a line can be read from it
	bool asNobody = false;          // run by nobody (uid 65534, no groups), as root
};

// One datagram and the replies it must get, in order.
struct Step {
	std::string datagram;
	std::vector<std::string> replies;
};

inline LaunchOptions WithArgs(std::vector<std::string> args)
{
	LaunchOptions options;
	options.args = std::move(args);
	return options;
}

// One started program with its own working directory and trace file.
struct Instance {
	std::string dir;
	std::string trace;
	Process process;
	Clock::time_point started;
};

// Waits until a window helper (the launcher's --window) says "ready", or
// has ended without.
testing::AssertionResult WaitWindowReady(Process &window);

std::vector<std::string> Trace(const Instance &instance);
// Whether the Linux program with this pid has marked itself as running.
bool InstanceMarkListed(pid_t pid);
bool TraceExists(const Instance &instance);
bool InfoLogExists(const Instance &instance);

// The simulated board's trace lines for the calls the program makes. Inline,
// so that they are ready before the tables of every test file.
inline const std::vector<std::string> StartTrace = {
	"EApiLibInitialize -> 0x00000000",
	"EApiGPIOGetDirectionCaps 0 -> 0x00000000",
};
inline const std::string EndTrace = "EApiLibUnInitialize -> 0x00000000";
std::vector<std::string> Switched(int gpio, int level);
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);

class E2e : public ::testing::Test {
protected:
	void SetUp(void) override;
	void TearDown(void) override;

	bool Windows(void) const { return platform == "windows"; }
	// The Linux build run natively, not under an emulator.
	bool NativeLinux(void) const { return platform == "linux"; }

	// Starts the launcher; does not wait for anything.
	Instance &Launch(const LaunchOptions &options = {});
	// Launch, then wait until the server answers a status request.
	Instance &StartServer(const LaunchOptions &options = {});
	// Status requests from an address of their own until one is answered,
	// so that late answers to early requests reach no test's receiver.
	bool WaitReady(Instance &instance);
	// Launches a server while the test holds the command port, where a new
	// server sends EXIT to an instance it believes runs: whether EXIT came
	// (it goes out before the first EAPI call, and the server then waits
	// for that instance to end). The port is let go then, so that the
	// server's listener can have it.
	bool NewServerSendsExit(Instance **server);

	// Sends from the test's client to 127.0.0.1:3110.
	void Send(std::string_view data);
	void ExpectReply(const std::string &expected, Udp *receiver = nullptr, Milliseconds limit = ReplyLimit);
	// Sends each step's datagram and expects its replies before the next.
	void SendSteps(const std::vector<Step> &steps);
	void ExpectQuiet(Milliseconds time, Udp *receiver = nullptr);
	// A status request answered with "Status OK\n": since datagrams are
	// handled in order, it proves that nothing before it sent a reply
	// beyond those already taken.
	void Barrier(void);
	// Sends numbered markers until the reply to the latest one is in: all
	// that was sent before it has then been handled and answered. A full
	// queue may drop a marker, so after a while the next one follows.
	bool WorkedOff(Milliseconds limit);

	void ExpectCleanExit(Instance &instance, Milliseconds limit = ExitLimit);
	// What the program said on standard error, line by line; the Windows
	// program says nothing, so there it is not checked.
	void ExpectSaid(Instance &instance, const std::vector<std::string> &lines);
	// Waits until the program's standard error holds text.
	bool WaitSaid(Instance &instance, const std::string &text, Milliseconds limit);
	// "EXIT\r\n", "Exiting...\n", exit code 0, library released last,
	// nothing said on standard error but the lines given.
	void StopWithExit(Instance &instance, const std::vector<std::string> &said = {});
	// What a new instance says while it waits for an older one to end.
	static std::string WaitingFor(const Instance &older);
	// Waits until the trace has at least count lines.
	bool WaitTrace(const Instance &instance, std::size_t count, Milliseconds limit);

	Udp replies; // 127.0.0.1:3111
	Udp client;  // ephemeral port on 127.0.0.1

private:
	std::string platform;
	std::string launcher;
	std::string root;
	std::deque<Instance> instances;
	Udp readyClient;
	Udp readyReplies;
};
