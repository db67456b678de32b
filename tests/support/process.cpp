#include "tests/support/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

Process::~Process()
{
	Kill();
	if (outputFd >= 0)
		close(outputFd);
	if (errorFd >= 0)
		close(errorFd);
}

bool Process::Start(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                    const std::string &dir, const std::string &netns)
{
	std::vector<char *> args;
	for (const std::string &arg : argv)
		args.push_back(const_cast<char *>(arg.c_str()));
	args.push_back(nullptr);
	std::vector<char *> env;
	for (const std::string &entry : environment)
		env.push_back(const_cast<char *>(entry.c_str()));
	env.push_back(nullptr);
	// Made before the fork: the child only calls what is safe there.
	const std::string namespacePath = "/run/netns/" + netns;

	int pipeFds[2];
	int errorFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0)
		return false;
	if (pipe2(errorFds, O_CLOEXEC) != 0) {
		close(pipeFds[0]);
		close(pipeFds[1]);
		return false;
	}
	const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
	pid = fork();
	if (pid == 0) {
		setpgid(0, 0);
		// A test program killed by its time limit must not leave a server
		// holding the ports for the next run.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (!netns.empty()) {
			const int ns = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
			if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
				_exit(125);
		}
		// A terminal on standard input would let a failed reply ask a
		// question and wait for an answer nobody gives.
		dup2(devNull, STDIN_FILENO);
		dup2(pipeFds[1], STDOUT_FILENO);
		dup2(errorFds[1], STDERR_FILENO);
		// The program gets only what a shell would give it: descriptors
		// that the test runner left open would count against its limits.
		close_range(3, ~0U, 0);
		if (!dir.empty() && chdir(dir.c_str()) != 0)
			_exit(126);
		execve(args[0], args.data(), env.data());
		_exit(127);
	}
	close(pipeFds[1]);
	close(errorFds[1]);
	if (devNull >= 0)
		close(devNull);
	if (pid < 0) {
		close(pipeFds[0]);
		close(errorFds[0]);
		return false;
	}
	// Also here, so that a kill of the group cannot come before the child
	// has made it.
	setpgid(pid, pid);
	outputFd = pipeFds[0];
	errorFd = errorFds[0];
	fcntl(outputFd, F_SETFL, fcntl(outputFd, F_GETFL) | O_NONBLOCK);
	fcntl(errorFd, F_SETFL, fcntl(errorFd, F_GETFL) | O_NONBLOCK);
	return true;
}

void Process::Reap(int options)
{
	if (pid <= 0 || reaped)
		return;
	int got;
	do
		got = static_cast<int>(waitpid(pid, &status, options));
	while (got < 0 && errno == EINTR);
	if (got == pid)
		reaped = true;
}

bool Process::Running(void)
{
	Reap(WNOHANG);
	return pid > 0 && !reaped;
}

std::optional<int> Process::WaitExit(Milliseconds limit)
{
	// Drained meanwhile, so that a full pipe cannot hold the program up.
	WaitUntil(
		[this] {
			Drain();
			return !Running();
		},
		limit, Milliseconds(5));
	if (Running())
		return std::nullopt;
	Drain();
	return status;
}

int Process::ExitCode(void)
{
	if (Running() || !reaped || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

void Process::Signal(int signal)
{
	if (Running())
		kill(pid, signal);
}

void Process::Kill(void)
{
	if (!Running())
		return;
	kill(-pid, SIGKILL);
	kill(pid, SIGKILL);
	Reap(0);
}

const std::string &Process::Output(void)
{
	Drain();
	return output;
}

const std::string &Process::Errors(void)
{
	Drain();
	return errors;
}

void Process::Drain(void)
{
	const struct {
		int fd;
		std::string *text;
	} streams[] = {{outputFd, &output}, {errorFd, &errors}};
	for (const auto &stream : streams) {
		if (stream.fd < 0)
			continue;
		char buffer[4096];
		for (;;) {
			const ssize_t got = read(stream.fd, buffer, sizeof buffer);
			if (got <= 0)
				break;
			stream.text->append(buffer, static_cast<std::size_t>(got));
		}
	}
}

std::optional<std::string> RunScript(const std::vector<std::string> &argv, Milliseconds limit,
                                     std::string &problem)
{
	Process script;
	if (!script.Start(argv, Inherited())) {
		problem = "cannot start " + argv[0];
		return std::nullopt;
	}
	const std::optional<int> status = script.WaitExit(limit);
	if (!status) {
		problem = argv[1] + " still runs after " + std::to_string(limit.count()) + " ms";
		return std::nullopt;
	}
	if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
		problem = argv[1] + " failed (wait status " + std::to_string(*status) + "):\n" + script.Errors();
		return std::nullopt;
	}
	return script.Output();
}

std::string Trimmed(std::string text)
{
	while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
		text.pop_back();
	return text;
}
