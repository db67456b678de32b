// The command line of tamborixel-send: options, HOST and the command words.
#pragma once

#include <cstddef>
#include <cstdint>

// Long enough for a SLEEP 10 and the replies around it.
inline constexpr std::uint32_t DefaultTimeoutMilliseconds = 15000;
// A day: longer waits are more likely a typing error than a plan.
inline constexpr std::uint32_t MaxTimeoutMilliseconds = 86400000;

// At most this many hosts in a HOST list, and the length of the list.
inline constexpr int MaxHosts = 256;
inline constexpr std::size_t HostTextSize = 4096;

enum SendAction { ActionSend, ActionHelp, ActionVersion, ActionUsageError };

struct SendOptions {
	SendAction action;
	const char *host; // HOST as given
	int broadcast;    // HOST is a broadcast address
	int hostCount;    // the entries of a comma-separated HOST, 1 for one host
	const char *hosts[MaxHosts];
	char hostText[HostTextSize]; // the entries, each terminated
	int firstWord; // index into argv of the first command word
	int wordCount;
	std::uint32_t timeoutMilliseconds;
	char error[160]; // what is wrong, for ActionUsageError
};

// Options come before HOST; HOST may be a comma-separated list. every argument after HOST is a command word,
// also one that starts with '-' ("SLEEP -1"). "--" ends the options.
void ParseSendArguments(int argc, const char *const *argv, SendOptions *options);

// A positive number of seconds, fractions allowed, up to the maximum.
// 0 on success.
int ReadTimeout(const char *text, std::uint32_t *milliseconds);
