// tamborixel-bench: what its files share. main.cpp runs the measurements,
// client.cpp plays the client, process.cpp starts and reads the programs
// under measurement, responder.cpp is the bare responder they are compared
// with, and report.cpp turns what was found into figures and budgets.
#pragma once

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/clock.h"

constexpr std::int64_t Millisecond = 1000000;

inline void SleepNanoseconds(std::int64_t nanoseconds)
{
	timespec left = {static_cast<time_t>(nanoseconds / 1000000000),
	                 static_cast<long>(nanoseconds % 1000000000)};
	while (nanoseconds > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}

// Commands go to 127.0.0.1:3110 from an ephemeral port, replies are taken
// on port 3111, as any client does. The same code measures the server and
// the bare responder, so that the two differ only in what answers.
struct Client {
	int commands;
	int replies;
};

// unsigned long long, as printf wants it.
struct Tally {
	unsigned long long sent;
	unsigned long long answered;
	unsigned long long lost;  // no reply within a second
	unsigned long long wrong; // a reply other than the one the command asks for
};

// A cycle of commands and the replies they must get; expected is null when
// any reply will do (the bare responder answers every datagram alike).
struct Workload {
	const char *const *commands;
	const char *const *expected;
	std::size_t kinds;
};

int ClientOpen(Client *client); // 1 when port 3111 is taken
int SendCommand(const Client *client, const char *text);
// Reads replies until none has come for quietMilliseconds; 1 when there were any.
int DrainReplies(const Client *client, int quietMilliseconds);
// One command at a time; each round trip in microseconds goes to micros.
void MeasureLatency(const Client *client, const Workload &work, std::size_t count,
                    std::vector<double> *micros, Tally *tally);
// Closed loop: window commands in flight, each reply sends the next one.
// Returns the answered commands per second.
double MeasureThroughput(const Client *client, const Workload &work, std::size_t window,
                         std::int64_t durationNanoseconds, Tally *tally);
// Sends a status request every quarter millisecond until a plain "Status OK"
// arrives. Returns the time from since to that reply, or -1 after 5 s.
std::int64_t ProbeUntilStatus(const Client *client, std::int64_t since);

struct Program {
	const char *path;
	const char *argument;   // one argument, or null for none
	const char *libraryDir; // put first on LD_LIBRARY_PATH, or null
	const char *notifySocket; // NOTIFY_SOCKET with the unit's watchdog, or null
	const char *workDir;    // where it runs; the server removes Info.log there
	const char *logPath;    // its standard output and error
};

// *started is the time just before the exec. Returns the process id, or -1.
pid_t StartProgram(const Program &program, std::int64_t *started);
// The raw wait status, or -1 when it still ran after the limit (then it is killed).
int WaitExit(pid_t pid, int limitMilliseconds);
void KillProgram(pid_t pid);

struct CpuUse {
	std::uint64_t nanoseconds; // run time of all threads
	std::uint64_t wakeups;     // voluntary context switches of all threads
};

int ReadCpuUse(pid_t pid, CpuUse *use); // 0 when every thread could be read
// A "kB" line of /proc/<pid>/status such as "VmRSS:", or -1.
long ReadStatusKibibytes(pid_t pid, const char *field);

// The service manager's side of systemd's notify protocol: an abstract
// socket of the benchmark's own, drained by a thread as systemd would,
// which counts what arrives.
struct NotifyCounts {
	std::atomic<unsigned long long> ready;
	std::atomic<unsigned long long> status;
	std::atomic<unsigned long long> watchdog;
	std::atomic<unsigned long long> stopping;
	std::atomic<unsigned long long> other;
};
// The watchdog period that the server is given, as the unit sets it.
constexpr std::int64_t WatchdogMicroseconds = 20000000;
// The name for NOTIFY_SOCKET ("@..."), or empty when it cannot be made.
std::string NotifyListen(NotifyCounts *counts);

// Answers every datagram on the command port until killed.
int RunBareResponder(void);

// What one target showed, round by round.
struct Samples {
	std::vector<std::vector<double>> switchMicros;
	std::vector<std::vector<double>> statusMicros;
	std::vector<double> throughput;  // commands per second
	std::vector<double> startMillis; // exec to the first status reply
};

// Everything one run found; a figure not measured stays NaN.
struct Run {
	int smoke; // the figures mean nothing, so no budget is judged
	std::string machine;
	std::string load; // /proc/loadavg before and after
	std::string settings;
	Samples server;
	Samples bare;
	std::vector<double> replaceMillis; // a replacing server's exec to its first reply
	double idleCpuPercent[2] = {NAN, NAN}; // without and with an armed deadline
	double idleWakeupsPerSecond[2] = {NAN, NAN};
	double watchdogPerSecond = 0; // the most pings it owes the watchdog in an idle window
	double rssKibibytes = NAN;
	double hwmKibibytes = NAN;
	Tally tally;
	std::vector<std::string> problems; // anything that makes the run fail
};

// A table for a person, or JSON for a program.
void PrintReport(const Run &run, int json);
