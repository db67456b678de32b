/*
 * Runs programs as child processes under fork and execve, optionally after entering a named
 * network namespace, and collects their standard output and error through two pipes. It also scans
 * a kernel UDP table until a port is bound or free. A Child is used as Start, then Finish, then
 * ExitCode. Start fills pid and the two read ends in fds. Finish drains both pipes to end of file
 * and then reaps the child, setting status and reaped, which ExitCode reads. Send runs that
 * sequence once for the program named by TAMBORIXEL_SEND.
 */
#include "client/tests/e2e_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

// An unset variable gives the empty string, so callers cannot tell it from one set to nothing.
std::string Env(const char *name)
{
	const char *value = std::getenv(name);
	return value == nullptr ? std::string() : std::string(value);
}

bool UdpPortBound(const std::string &table, unsigned port)
{
	std::ifstream file(table);
	char wanted[8];
	// Matches how the table writes a port, as a colon and four upper-case hex digits; port 3111
	// becomes ":0C27".
	std::snprintf(wanted, sizeof wanted, ":%04X", port);
	std::string line;
	// The first line is the column header.
	std::getline(file, line);
	while (std::getline(file, line)) {
		// "  sl  local_address rem_address ...": the port ends the second field.
		const std::size_t colon = line.find(':');
		const std::size_t local = line.find_first_not_of(' ', colon + 1);
		// The local address, such as "0100007F:0C27", ends at this space, so its last five
		// characters are the colon and the port.
		const std::size_t end = line.find(' ', local);
		if (local != std::string::npos && end != std::string::npos &&
		    line.compare(end - 5, 5, wanted) == 0)
			return true;
	}
	return false;
}

bool WaitForPort(const std::string &table, unsigned port, bool wanted, Milliseconds limit)
{
	const Clock::time_point end = Clock::now() + limit;
	// The table is read before the deadline is checked, so a port already in the wanted state
	// gives true even with a zero limit.
	while (UdpPortBound(table, port) != wanted) {
		if (Clock::now() >= end)
			return false;
		std::this_thread::sleep_for(Milliseconds(10));
	}
	return true;
}

Child::~Child()
{
	// A child that Finish did not reap is killed and waited for, so no server outlives the Child
	// or stays a zombie.
	if (pid > 0 && !reaped) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	for (int fd : fds)
		if (fd >= 0)
			close(fd);
}

bool Child::Start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &dir, const std::string &netns)
{
	int outPipe[2], errPipe[2];
	// The flag is cleared on the copies dup2 makes at 1 and 2, so the executed program keeps only
	// those ends.
	if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
		return false;
	std::vector<char *> args, envp;
	for (const std::string &arg : argv)
		args.push_back(const_cast<char *>(arg.c_str()));
	args.push_back(nullptr);
	for (const std::string &entry : env)
		envp.push_back(const_cast<char *>(entry.c_str()));
	envp.push_back(nullptr);
	const std::string namespacePath = "/run/netns/" + netns;
	pid = fork();
	if (pid == 0) {
		// A test ended by its time limit must not leave a server
		// holding the ports.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (!netns.empty()) {
			const int ns = open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
			// The distinct exit codes 125, 126 and 127 tell a failed namespace entry, a failed
			// chdir and a failed execve apart.
			if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
				_exit(125);
		}
		// A program that reads its input sees end of file at once instead of waiting.
		const int null = open("/dev/null", O_RDONLY);
		dup2(null, STDIN_FILENO);
		dup2(outPipe[1], STDOUT_FILENO);
		dup2(errPipe[1], STDERR_FILENO);
		if (!dir.empty() && chdir(dir.c_str()) != 0)
			_exit(126);
		execve(args[0], args.data(), envp.data());
		_exit(127);
	}
	// Without these closes, the parent's own write ends would keep the pipes open, and Finish
	// would never see end of file.
	close(outPipe[1]);
	close(errPipe[1]);
	fds[0] = outPipe[0];
	fds[1] = errPipe[0];
	// A failed fork leaves pid at -1 and gives false.
	return pid > 0;
}

bool Child::Finish(Milliseconds limit)
{
	const Clock::time_point end = Clock::now() + limit;
	// Both phases, reading and reaping, share one deadline. A timeout leaves reaped false, so the
	// destructor kills the child.
	while (fds[0] >= 0 || fds[1] >= 0) {
		pollfd ready[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
		// The remaining time is computed again on each pass, so repeated wakeups cannot stretch
		// the limit.
		const auto left = std::chrono::duration_cast<Milliseconds>(end - Clock::now()).count();
		if (left <= 0)
			return false;
		// A poll timeout or interruption goes back to the top, where the deadline is checked.
		if (poll(ready, 2, static_cast<int>(left)) <= 0)
			continue;
		for (int i = 0; i < 2; i++) {
			if (ready[i].revents == 0)
				continue;
			char buffer[4096];
			const ssize_t got = read(fds[i], buffer, sizeof buffer);
			if (got > 0) {
				(i == 0 ? out : err).append(buffer, static_cast<std::size_t>(got));
			} else {
				// End of file or a read error closes this end. Its -1 is then ignored by poll, so
				// the other stream is still read.
				close(fds[i]);
				fds[i] = -1;
			}
		}
	}
	// Both pipes can reach end of file before the child exits, so the child is polled every 5 ms
	// until it can be reaped.
	while (Clock::now() < end) {
		if (waitpid(pid, &status, WNOHANG) == pid) {
			reaped = true;
			return true;
		}
		std::this_thread::sleep_for(Milliseconds(5));
	}
	return false;
}

void Child::Signal(int signal)
{
	kill(pid, signal);
}

int Child::ExitCode() const
{
	// Gives -1 both for a child that was never reaped and for one ended by a signal.
	return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> SendArgv(const std::vector<std::string> &args)
{
	std::vector<std::string> argv = {Env("TAMBORIXEL_SEND")};
	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

SendResult Send(const std::vector<std::string> &args, const std::string &netns)
{
	Child child;
	SendResult result = {false, -1, "", ""};
	// The environment holds only PATH. If Start fails, finished stays false and exitCode stays -1.
	if (!child.Start(SendArgv(args), {"PATH=/usr/bin:/bin"}, "", netns))
		return result;
	result.finished = child.Finish(RunLimit);
	result.exitCode = child.ExitCode();
	result.out = child.out;
	result.err = child.err;
	return result;
}
