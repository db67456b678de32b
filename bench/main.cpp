// tamborixel-bench: measures the server on the simulated board against a
// bare UDP responder, in the same run on the same loopback, so that every
// figure can be read as a ratio to what this machine allows at all.
//
// It needs ports 3110 and 3111 to itself; scripts/bench runs it in a
// network namespace of its own.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench.h"

namespace {

constexpr int ExitLimitMilliseconds = 5000;
constexpr int QuietMilliseconds = 30;
constexpr std::size_t WarmUpCommands = 200;
constexpr std::size_t Window = 8;
// Arms the reset deadline for longer than any run: the idle server then
// has a deadline to look at, and a server about to be replaced answers
// "time to reset", which cannot be taken for its successor's "Status OK".
const char LongDeadline[] = "CLEAR 100000\r\n";

const char *const SwitchCommands[] = {"RED ON\r\n", "RED OFF\r\n"};
const char *const SwitchReplies[] = {"RED ON OK\n", "RED OFF OK\n"};
const char *const StatusCommands[] = {"\r\n"};
const char *const StatusReplies[] = {"Status OK\n"};
const char *const MixCommands[] = {"RED ON\r\n", "RED OFF\r\n", "\r\n"};
const char *const MixReplies[] = {"RED ON OK\n", "RED OFF OK\n", "Status OK\n"};

struct Settings {
	std::size_t rounds;
	std::size_t commands;     // per kind, target and round
	double throughputSeconds; // per target and round
	double idleSeconds;       // each of the two idle windows
	std::size_t replacements;
	std::string server;
	std::string board;
};

Settings settings = {20, 250, 0.1, 10.0, 5, TAMBORIXEL_BENCH_SERVER, TAMBORIXEL_BENCH_BOARD_DIR};
Client client = {-1, -1};

// Programs of ours that must not outlive an interrupted benchmark: at most
// two, while one replaces the other.
volatile sig_atomic_t runningPids[2];

// Adds a process (from 0) or forgets one (to 0).
void Tracked(pid_t from, pid_t to)
{
	for (volatile sig_atomic_t &slot : runningPids)
		if (slot == from) {
			slot = to;
			return;
		}
}

void OnInterrupt(int)
{
	for (const volatile sig_atomic_t &slot : runningPids)
		if (slot > 0)
			kill(slot, SIGKILL);
	_exit(130);
}

// 0, or 1 after a usage message.
int ParseOptions(int argc, char **argv, Run *run, int *json)
{
	for (int i = 1; i < argc; i++) {
		const std::string option = argv[i];
		const char *value = i + 1 < argc ? argv[i + 1] : "";
		if (option == "--json")
			*json = 1;
		else if (option == "--smoke") {
			// Enough to cross every path once; the figures mean nothing.
			run->smoke = 1;
			settings = {1, 20, 0.05, 0.15, 1, settings.server, settings.board};
		} else if (option == "--rounds" && std::atoi(value) > 0)
			settings.rounds = static_cast<std::size_t>(std::atoi(argv[++i]));
		else if (option == "--idle-seconds" && std::atof(value) > 0.0)
			settings.idleSeconds = std::atof(argv[++i]);
		else if (option == "--server" && *value != '\0')
			settings.server = argv[++i];
		else if (option == "--board" && *value != '\0')
			settings.board = argv[++i];
		else {
			std::fprintf(stderr, "usage: tamborixel-bench [--smoke] [--json] [--rounds N] "
			                     "[--idle-seconds S] [--server PATH] [--board DIR]\n");
			return 1;
		}
	}
	// The programs run in a folder of their own, where a relative path
	// would no longer lead anywhere.
	for (std::string *path : {&settings.server, &settings.board}) {
		char *absolute = realpath(path->c_str(), nullptr);
		if (absolute == nullptr) {
			std::fprintf(stderr, "tamborixel-bench: %s: %s\n", path->c_str(), std::strerror(errno));
			return 1;
		}
		*path = absolute;
		std::free(absolute);
	}
	return 0;
}

std::string Machine(void)
{
	char line[512] = "";
	FILE *cpuinfo = std::fopen("/proc/cpuinfo", "r");
	while (cpuinfo != nullptr && std::fgets(line, sizeof line, cpuinfo) != nullptr &&
	       std::strncmp(line, "model name", 10) != 0) {
	}
	if (cpuinfo != nullptr)
		std::fclose(cpuinfo);
	const char *model = std::strchr(line, ':') != nullptr ? std::strchr(line, ':') + 2 : "?\n";
	utsname name = {};
	uname(&name);
	return std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs (" +
	       std::string(model, std::strcspn(model, "\n")) + "), Linux " + name.release;
}

std::string LoadAverage(void)
{
	double load[3] = {0, 0, 0};
	FILE *file = std::fopen("/proc/loadavg", "r");
	if (file != nullptr && std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
		load[0] = load[1] = load[2] = 0;
	if (file != nullptr)
		std::fclose(file);
	char text[64];
	std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
	return text;
}

std::string Problem(const char *what, const Program &program)
{
	return std::string(what) + ": " + program.path + (program.argument ? std::string(" ") + program.argument : "");
}

// Starts a program and waits for its first status reply: the time a user
// waits between starting the server and being served.
pid_t StartAndProbe(Run *run, const Program &program, std::vector<double> *startMillis)
{
	std::int64_t started = 0;
	const pid_t pid = StartProgram(program, &started);
	if (pid < 0) {
		run->problems.push_back(Problem("could not start", program));
		return -1;
	}
	Tracked(0, pid);
	const std::int64_t answered = ProbeUntilStatus(&client, started);
	if (answered < 0) {
		run->problems.push_back(Problem("no status reply after the start", program));
		KillProgram(pid);
		Tracked(pid, 0);
		return -1;
	}
	startMillis->push_back(static_cast<double>(answered) / static_cast<double>(Millisecond));
	DrainReplies(&client, QuietMilliseconds);
	return pid;
}

// Tells a program to stop the way a user does, with EXIT (unless its
// successor does), and insists on exit code 0.
void Stop(Run *run, pid_t pid, const char *problem)
{
	if (problem == nullptr)
		SendCommand(&client, "EXIT\r\n");
	const int status = WaitExit(pid, ExitLimitMilliseconds);
	Tracked(pid, 0);
	if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		run->problems.push_back(problem != nullptr ? problem : "a program did not end with exit code 0 after EXIT");
	DrainReplies(&client, QuietMilliseconds);
}

// One round of one target: its start, its latency series and its
// throughput, then its end.
void MeasureRound(Run *run, const Program &program, Samples *samples)
{
	const int isServer = samples == &run->server;
	const pid_t pid = StartAndProbe(run, program, &samples->startMillis);
	if (pid < 0)
		return;
	const Workload mix = {MixCommands, isServer ? MixReplies : nullptr, 3};
	const Workload switches = {SwitchCommands, isServer ? SwitchReplies : nullptr, 2};
	const Workload status = {StatusCommands, isServer ? StatusReplies : nullptr, 1};
	MeasureLatency(&client, mix, WarmUpCommands, nullptr, &run->tally);
	MeasureLatency(&client, switches, settings.commands, &samples->switchMicros.emplace_back(), &run->tally);
	MeasureLatency(&client, status, settings.commands, &samples->statusMicros.emplace_back(), &run->tally);
	const auto duration = static_cast<std::int64_t>(settings.throughputSeconds * 1e9);
	samples->throughput.push_back(MeasureThroughput(&client, mix, Window, duration, &run->tally));
	Stop(run, pid, nullptr);
}

// The server's own CPU time and wake-ups while nobody talks to it. The
// kernel counts both, so other programs on the machine cannot stretch them.
void MeasureIdle(Run *run, pid_t pid, int armed)
{
	CpuUse before = {};
	CpuUse after = {};
	SleepNanoseconds(100 * Millisecond);
	const std::int64_t start = MonotonicNanoseconds();
	const int unreadable = ReadCpuUse(pid, &before);
	SleepNanoseconds(static_cast<std::int64_t>(settings.idleSeconds * 1e9));
	const double window = static_cast<double>(MonotonicNanoseconds() - start);
	if (unreadable || ReadCpuUse(pid, &after) != 0) {
		run->problems.push_back("could not read the server's CPU use from /proc");
		return;
	}
	run->idleCpuPercent[armed] = 100.0 * static_cast<double>(after.nanoseconds - before.nanoseconds) / window;
	run->idleWakeupsPerSecond[armed] = static_cast<double>(after.wakeups - before.wakeups) * 1e9 / window;
}

// A server that has served: its idle cost without and with an armed
// deadline, its memory, then how fast a new instance takes over from it,
// replacement after replacement.
void MeasureServerLife(Run *run, const Program &server)
{
	pid_t pid = StartAndProbe(run, server, &run->server.startMillis);
	if (pid < 0)
		return;
	MeasureLatency(&client, {MixCommands, MixReplies, 3}, 1000, nullptr, &run->tally);
	DrainReplies(&client, QuietMilliseconds);
	MeasureIdle(run, pid, 0);
	SendCommand(&client, LongDeadline);
	DrainReplies(&client, QuietMilliseconds);
	MeasureIdle(run, pid, 1);
	const long rss = ReadStatusKibibytes(pid, "VmRSS:");
	const long hwm = ReadStatusKibibytes(pid, "VmHWM:");
	if (rss < 0 || hwm < 0)
		run->problems.push_back("could not read the server's memory from /proc");
	else {
		run->rssKibibytes = static_cast<double>(rss);
		run->hwmKibibytes = static_cast<double>(hwm);
	}

	for (std::size_t i = 0; i < settings.replacements && pid > 0; i++) {
		SendCommand(&client, LongDeadline);
		DrainReplies(&client, QuietMilliseconds);
		const pid_t next = StartAndProbe(run, server, &run->replaceMillis);
		Stop(run, pid, "a replaced server did not end with exit code 0");
		pid = next;
	}
	if (pid > 0)
		Stop(run, pid, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 2 && std::strcmp(argv[1], "--responder") == 0)
		return RunBareResponder();
	Run run = {};
	int json = 0;
	if (ParseOptions(argc, argv, &run, &json) != 0)
		return 2;
	struct sigaction action = {};
	action.sa_handler = OnInterrupt;
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
	// The server is measured as the unit runs it: with a service manager
	// that takes its status updates and its watchdog's pings.
	static NotifyCounts notified;
	const std::string notifySocket = NotifyListen(&notified);
	if (notifySocket.empty()) {
		std::perror("tamborixel-bench: notify socket");
		return 1;
	}
	// As many pings as can fall in an idle window: one every half period,
	// and one more where the window begins just before a ping.
	const double pingInterval = static_cast<double>(WatchdogMicroseconds) / 2e6;
	run.watchdogPerSecond = (std::floor(settings.idleSeconds / pingInterval) + 1) / settings.idleSeconds;
	run.machine = Machine();
	run.load = LoadAverage() + " before";
	// The client and the targets, which inherit it, share one processor.
	// Left to the scheduler, whether a target landed beside the client or
	// across (6.5 against 9 to 60 us a round trip here) decided more than
	// the target did, and it did not land alike for both.
	const int cpu = sched_getcpu();
	cpu_set_t one;
	CPU_ZERO(&one);
	CPU_SET(static_cast<std::size_t>(cpu), &one);
	if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) {
		std::perror("tamborixel-bench: sched_setaffinity");
		return 1;
	}
	char text[200];
	std::snprintf(text, sizeof text,
	              "%zu rounds of %zu commands per kind and target, %zu in flight for %.2f s; "
	              "idle %.2f s without and with a deadline; all on CPU %d; the server with a notify "
	              "socket and WatchdogSec=%llds",
	              settings.rounds, settings.commands, Window, settings.throughputSeconds, settings.idleSeconds, cpu,
	              static_cast<long long>(WatchdogMicroseconds / 1000000));
	run.settings = text;

	const int portTaken = ClientOpen(&client);
	if (portTaken == 0)
		SendCommand(&client, "\r\n");
	if (portTaken != 0 || DrainReplies(&client, 200)) {
		std::fprintf(stderr, "tamborixel-bench: port 3111 is taken or something answers on 3110; "
		                     "run it in a network namespace of its own, as scripts/bench does\n");
		return 1;
	}
	char workDir[] = "/tmp/tamborixel-bench.XXXXXX";
	char self[4096] = "";
	if (mkdtemp(workDir) == nullptr || readlink("/proc/self/exe", self, sizeof self - 1) < 0) {
		std::perror("tamborixel-bench");
		return 1;
	}
	const std::string logPath = std::string(workDir) + "/programs.log";
	const Program server = {settings.server.c_str(), nullptr, settings.board.c_str(), notifySocket.c_str(), workDir,
	                        logPath.c_str()};
	const Program bare = {self, "--responder", nullptr, nullptr, workDir, logPath.c_str()};

	// Alternating which target goes first spreads a slow phase of the
	// machine over both.
	for (std::size_t round = 0; round < settings.rounds && run.problems.empty(); round++) {
		MeasureRound(&run, round % 2 ? server : bare, round % 2 ? &run.server : &run.bare);
		MeasureRound(&run, round % 2 ? bare : server, round % 2 ? &run.bare : &run.server);
	}
	if (run.problems.empty())
		MeasureServerLife(&run, server);
	if (run.tally.lost != 0 || run.tally.wrong != 0)
		run.problems.push_back("replies were lost or wrong");
	run.load += ", " + LoadAverage() + " after";
	if (notified.ready.load() == 0)
		run.problems.push_back("the server never said READY=1 on its notify socket");
	if (notified.other.load() != 0)
		run.problems.push_back("the server sent notify messages other than READY, STATUS, WATCHDOG and STOPPING");
	run.settings += "; told " + std::to_string(notified.ready.load()) + " READY, " +
	                std::to_string(notified.status.load()) + " STATUS, " + std::to_string(notified.watchdog.load()) +
	                " WATCHDOG, " +
	                std::to_string(notified.stopping.load()) + " STOPPING";
	PrintReport(run, json);

	// What the programs said explains a failed run.
	FILE *log = std::fopen(logPath.c_str(), "r");
	char line[512];
	while (log != nullptr && !run.problems.empty() && std::fgets(line, sizeof line, log) != nullptr)
		std::fprintf(stderr, "tamborixel-bench: program said: %s", line);
	if (log != nullptr)
		std::fclose(log);
	std::remove(logPath.c_str());
	rmdir(workDir);
	return run.problems.empty() ? 0 : 1;
}
