/*
 * Starts, waits for, kills and inspects the benchmark's child programs. StartProgram spawns one
 * with a filtered environment and appends its output to the shared log. WaitExit and KillProgram
 * each reap the pid they are given. ReadCpuUse and ReadStatusKibibytes read /proc through FieldOf,
 * where the first matching line decides the value.
 */
#include "bench/bench.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// An empty prefix matches any text, which FieldOf relies on to take a file's first line.
int StartsWith(const char *text, const char *prefix)
{
	return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The value after field on the first line that starts with it (the whole
// first line when field is empty), or -1.
long FieldOf(const char *path, const char *field)
{
	FILE *file = std::fopen(path, "r");
	if (file == nullptr)
		return -1;
	char line[256];
	long value = -1;
	// For "voluntary_ctxt_switches:\t42", strtol skips the tab and yields 42. With an empty field,
	// schedstat yields its first number, the run time.
	while (value < 0 && std::fgets(line, sizeof line, file) != nullptr)
		if (StartsWith(line, field))
			value = std::strtol(line + std::strlen(field), nullptr, 10);
	std::fclose(file);
	return value;
}

} // namespace

pid_t StartProgram(const Program &program, std::int64_t *started)
{
	// The caller's library path and the board's trace and failures would
	// change what the server does.
	std::vector<std::string> environment;
	for (char **entry = environ; *entry != nullptr; entry++)
		if (!StartsWith(*entry, "LD_LIBRARY_PATH=") && !StartsWith(*entry, "EAPI_SIM_") &&
		    !StartsWith(*entry, "NOTIFY_SOCKET=") && !StartsWith(*entry, "WATCHDOG_"))
			environment.emplace_back(*entry);
	// Only the server gets the board's library path and the notify variables; the bare responder
	// runs with neither.
	if (program.libraryDir != nullptr)
		environment.push_back(std::string("LD_LIBRARY_PATH=") + program.libraryDir);
	if (program.notifySocket != nullptr) {
		environment.push_back(std::string("NOTIFY_SOCKET=") + program.notifySocket);
		environment.push_back("WATCHDOG_USEC=" + std::to_string(WatchdogMicroseconds));
	}
	std::vector<char *> envp;
	for (std::string &entry : environment)
		envp.push_back(entry.data());
	envp.push_back(nullptr);
	std::string path = program.path;
	std::string argument = program.argument != nullptr ? program.argument : "";
	// With no argument, the second slot is the terminating null, so the program sees argc 1.
	char *argv[] = {path.data(), program.argument != nullptr ? argument.data() : nullptr, nullptr};

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	// Standard output and, through the dup, standard error both append to one log, which two
	// programs may write at once during a replacement.
	posix_spawn_file_actions_addopen(&actions, 1, program.logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	posix_spawn_file_actions_addchdir_np(&actions, program.workDir);
	pid_t pid = -1;
	*started = MonotonicNanoseconds();
	const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
	posix_spawn_file_actions_destroy(&actions);
	return failed != 0 ? -1 : pid;
}

int WaitExit(pid_t pid, int limitMilliseconds)
{
	// Polls once a millisecond, so the limit counts roughly in milliseconds. On running out, it
	// kills and reaps the program and reports -1.
	for (int waited = 0; waited < limitMilliseconds; waited++) {
		int status = 0;
		const pid_t done = waitpid(pid, &status, WNOHANG);
		if (done == pid)
			return status;
		if (done < 0 && errno != EINTR)
			return -1;
		SleepNanoseconds(Millisecond);
	}
	KillProgram(pid);
	return -1;
}

void KillProgram(pid_t pid)
{
	kill(pid, SIGKILL);
	// The blocking wait reaps the killed child; only an interrupted wait is repeated.
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
	}
}

int ReadCpuUse(pid_t pid, CpuUse *use)
{
	// Each thread's schedstat counts its run time in nanoseconds; the
	// ticks of /proc/<pid>/stat are too coarse for an idle program.
	char path[64];
	std::snprintf(path, sizeof path, "/proc/%ld/task", static_cast<long>(pid));
	DIR *tasks = opendir(path);
	if (tasks == nullptr)
		return 1;
	*use = {};
	int failed = 0;
	while (const dirent *task = readdir(tasks)) {
		if (task->d_name[0] == '.')
			continue;
		char taskPath[sizeof path + sizeof task->d_name + 16];
		std::snprintf(taskPath, sizeof taskPath, "%s/%s/schedstat", path, task->d_name);
		const long nanoseconds = FieldOf(taskPath, "");
		std::snprintf(taskPath, sizeof taskPath, "%s/%s/status", path, task->d_name);
		const long switches = FieldOf(taskPath, "voluntary_ctxt_switches:");
		// A thread that ends between readdir and these reads fails here, and the whole reading
		// then counts as failed, though the sums still add what was read.
		failed |= nanoseconds < 0 || switches < 0;
		use->nanoseconds += static_cast<std::uint64_t>(nanoseconds < 0 ? 0 : nanoseconds);
		use->wakeups += static_cast<std::uint64_t>(switches < 0 ? 0 : switches);
	}
	closedir(tasks);
	return failed;
}

long ReadStatusKibibytes(pid_t pid, const char *field)
{
	char path[64];
	std::snprintf(path, sizeof path, "/proc/%ld/status", static_cast<long>(pid));
	return FieldOf(path, field);
}
