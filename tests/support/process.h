// A program started by a test, in a process group of its own so that
// whatever it starts can be ended with it, with its standard output and
// standard error collected.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/clock.h"
#include "tests/support/environment.h"

class Process {
public:
	Process() = default;
	Process(const Process &) = delete;
	Process &operator=(const Process &) = delete;
	~Process();

	// argv[0] is a path; the program gets exactly this environment. dir:
	// its working directory, or empty for the test's own. netns: the name
	// of a network namespace made with "ip netns add", or empty for the
	// test's own.
	bool Start(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
	           const std::string &dir = "", const std::string &netns = "");
	pid_t Pid(void) const { return pid; }
	bool Running(void);
	// The raw wait status, or nothing when the process still runs at limit.
	std::optional<int> WaitExit(Milliseconds limit);
	// The exit code of an ended process, or -1 while it runs or when it
	// did not exit normally.
	int ExitCode(void);
	void Signal(int signal);
	void Kill(void);
	// What the program wrote on standard output and standard error so far.
	const std::string &Output(void);
	const std::string &Errors(void);

private:
	void Drain(void);
	void Reap(int options);

	pid_t pid = -1;
	bool reaped = false;
	int status = 0;
	int outputFd = -1;
	int errorFd = -1;
	std::string output;
	std::string errors;
};

// Runs a script to its end with the test's environment (argv[1] names it
// in what goes wrong); its standard output, or nothing and what went wrong
// in problem.
std::optional<std::string> RunScript(const std::vector<std::string> &argv, Milliseconds limit,
                                     std::string &problem);
// A script's output without the line ends and spaces at its end.
std::string Trimmed(std::string text);
