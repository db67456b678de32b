/*
 * Table-driven tests of ParseSendArguments. Each row gives the arguments after the program name
 * and the SendOptions fields expected from them. The Arguments table covers option syntax,
 * timeouts, the help and version actions and usage errors. The Hosts table covers the
 * comma-separated HOST list, its limits and the broadcast flag.
 */
#include "client/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

// Reads the arguments after the program name. Into options, whose hosts
// point into itself.
void Parse(const std::vector<const char *> &args, SendOptions *options)
{
	// The program name takes index 0, so the row's first argument is at index 1. In host_only, the
	// host is at 1 and firstWord is 2.
	std::vector<const char *> argv = {"tamborixel-send"};
	argv.insert(argv.end(), args.begin(), args.end());
	ParseSendArguments(static_cast<int>(argv.size()), argv.data(), options);
}

struct ArgumentCase {
	const char *name;
	std::vector<const char *> args; // after the program name
	SendAction action;
	const char *host;
	// The argv index of the first command word, counting the program name.
	int firstWord;
	int wordCount;
	// In milliseconds.
	std::uint32_t timeout;
	const char *error; // a part of the message, for usage errors
};

// For {"--timeout", "2.5", "h", "GREEN", "ON"}, the host is at index 3, so firstWord is 4 and
// wordCount is 2, and 2.5 s gives 2500 ms. Without a timeout option the value is 15000. 0.0001 s
// rounds up to 1 ms, and 86400 s (86400000 ms) is the largest value accepted. An option word after
// the host, such as a trailing "--timeout", is a command word.
const ArgumentCase ArgumentCases[] = {
	{"host_only", {"127.0.0.1"}, ActionSend, "127.0.0.1", 2, 0, 15000, ""},
	{"host_and_words", {"board", "RED", "ON"}, ActionSend, "board", 2, 2, 15000, ""},
	{"timeout", {"--timeout", "2.5", "h", "GREEN", "ON"}, ActionSend, "h", 4, 2, 2500, ""},
	{"timeout_joined", {"--timeout=0.25", "h"}, ActionSend, "h", 3, 0, 250, ""},
	{"timeout_short", {"-t", "30", "h"}, ActionSend, "h", 4, 0, 30000, ""},
	{"timeout_rounds_up", {"-t", "0.0001", "h"}, ActionSend, "h", 4, 0, 1, ""},
	{"timeout_longest", {"-t", "86400", "h"}, ActionSend, "h", 4, 0, 86400000, ""},
	// As getopt reads them: a value joined to its letter, letters together,
	// a long option named by any prefix that is its alone.
	{"timeout_short_joined", {"-t1", "h"}, ActionSend, "h", 3, 0, 1000, ""},
	{"letters_together", {"-bt2", "h"}, ActionSend, "h", 3, 0, 2000, ""},
	{"letters_together_value_apart", {"-bt", "2", "h"}, ActionSend, "h", 4, 0, 2000, ""},
	{"long_prefix", {"--time", "3", "h"}, ActionSend, "h", 4, 0, 3000, ""},
	{"long_prefix_joined", {"--t=0.5", "h"}, ActionSend, "h", 3, 0, 500, ""},
	{"help_prefix", {"--he"}, ActionHelp, nullptr, 0, 0, 15000, ""},
	{"help_among_letters", {"-bh", "h"}, ActionHelp, nullptr, 0, 0, 15000, ""},
	{"dash_alone_is_a_host", {"-"}, ActionSend, "-", 2, 0, 15000, ""},
	{"options_end_at_the_host", {"h", "-t1"}, ActionSend, "h", 2, 1, 15000, ""},
	// After HOST every word is the command's, also one like an option.
	{"words_like_options", {"h", "SLEEP", "-1", "--help"}, ActionSend, "h", 2, 3, 15000, ""},
	{"double_dash", {"--", "-host"}, ActionSend, "-host", 3, 0, 15000, ""},
	{"help", {"--help"}, ActionHelp, nullptr, 0, 0, 15000, ""},
	{"help_short_before_host", {"-h", "host", "RED"}, ActionHelp, nullptr, 0, 0, 15000, ""},
	{"version", {"--version"}, ActionVersion, nullptr, 0, 0, 15000, ""},
	{"version_short", {"-V"}, ActionVersion, nullptr, 0, 0, 15000, ""},
	{"nothing", {}, ActionUsageError, nullptr, 0, 0, 15000, "no HOST"},
	{"options_only", {"-t", "3"}, ActionUsageError, nullptr, 0, 0, 3000, "no HOST"},
	{"empty_host", {""}, ActionUsageError, nullptr, 0, 0, 15000, "HOST is empty"},
	{"unknown_option", {"--verbose", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "unknown option --verbose"},
	{"timeout_missing", {"h", "--timeout"}, ActionSend, "h", 2, 1, 15000, ""},
	{"timeout_without_value", {"--timeout"}, ActionUsageError, nullptr, 0, 0, 15000, "needs a number"},
	{"short_timeout_without_value", {"-bt"}, ActionUsageError, nullptr, 0, 0, 15000, "-t needs a number"},
	{"unknown_letter", {"-bx", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "unknown option -x"},
	{"unknown_long_with_value", {"--wait=3", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "unknown option --wait"},
	{"value_without_a_name", {"--=3", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "unknown option --"},
	{"value_for_a_flag", {"--broadcast=yes", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "--broadcast takes no value"},
	{"timeout_joined_not_a_number", {"-t1s", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "\"1s\""},
	{"timeout_zero", {"-t", "0", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "not a number"},
	{"timeout_negative", {"-t", "-1", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "not a number"},
	{"timeout_word", {"-t", "soon", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "\"soon\""},
	{"timeout_trailing", {"-t", "5s", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "not a number"},
	{"timeout_empty", {"--timeout=", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "not a number"},
	{"timeout_nan", {"-t", "nan", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "not a number"},
	{"timeout_one_over", {"-t", "86400.001", "h"}, ActionUsageError, nullptr, 0, 0, 15000, "not a number"},
};

class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, AreRead)
{
	const ArgumentCase &row = GetParam();
	SendOptions options;
	Parse(row.args, &options);
	EXPECT_EQ(options.action, row.action);
	if (row.action == ActionSend) {
		EXPECT_STREQ(options.host, row.host);
		EXPECT_EQ(options.firstWord, row.firstWord);
		EXPECT_EQ(options.wordCount, row.wordCount);
	}
	// Rows for help, version or an error text skip this check. The timeout values written in those
	// rows are not compared.
	if (row.action != ActionHelp && row.action != ActionVersion && row.error[0] == '\0') {
		EXPECT_EQ(options.timeoutMilliseconds, row.timeout);
	}
	if (row.action == ActionUsageError) {
		// The row's text need only appear somewhere in the message.
		EXPECT_NE(std::string(options.error).find(row.error), std::string::npos) << options.error;
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(ArgumentCases),
                         CaseName<ArgumentCase>);

struct HostCase {
	const char *name;
	std::vector<const char *> args; // after the program name
	// Empty with no error only in most_hosts, which is checked by count and by its last entry.
	std::vector<std::string> hosts; // empty for a usage error
	int broadcast;
	const char *error;
};

// Builds "h0,h1,..." with exactly MaxHosts entries; TooManyHosts adds one more.
const std::string ManyHosts = [] {
	std::string list = "h0";
	for (int i = 1; i < MaxHosts; i++)
		list += ",h" + std::to_string(i);
	return list;
}();
const std::string TooManyHosts = ManyHosts + ",h";
// With its NUL, a host of HostTextSize characters needs one byte more than the size.
const std::string TooLongHost(HostTextSize, 'h');

// An empty entry anywhere in the list is an error, and broadcast takes a single address only.
// --broadcast after HOST is a command word, so broadcast stays 0 in that row.
const HostCase HostCases[] = {
	{"one", {"10.1.1.5", "RED", "ON"}, {"10.1.1.5"}, 0, ""},
	{"list", {"10.1.1.5,board7,10.1.1.6", "RED"}, {"10.1.1.5", "board7", "10.1.1.6"}, 0, ""},
	{"broadcast", {"--broadcast", "10.1.1.255", "RED", "ON"}, {"10.1.1.255"}, 1, ""},
	{"broadcast_short", {"-b", "-t", "2", "10.1.1.255"}, {"10.1.1.255"}, 1, ""},
	{"broadcast_after_host_is_a_word", {"10.1.1.5", "--broadcast"}, {"10.1.1.5"}, 0, ""},
	{"most_hosts", {ManyHosts.c_str()}, {}, 0, ""},
	{"one_host_too_many", {TooManyHosts.c_str()}, {}, 0, "more than 256"},
	{"empty_entry", {"10.1.1.5,,10.1.1.6"}, {}, 0, "empty entry"},
	{"trailing_comma", {"10.1.1.5,"}, {}, 0, "empty entry"},
	{"leading_comma", {",10.1.1.5"}, {}, 0, "empty entry"},
	{"broadcast_list", {"--broadcast", "10.1.1.255,10.1.2.255"}, {}, 1, "not a list"},
	{"too_long", {TooLongHost.c_str()}, {}, 0, "too long"},
};

class Hosts : public testing::TestWithParam<HostCase> {};

TEST_P(Hosts, AreRead)
{
	const HostCase &row = GetParam();
	SendOptions options;
	Parse(row.args, &options);
	if (row.error[0] != '\0') {
		EXPECT_EQ(options.action, ActionUsageError);
		EXPECT_NE(std::string(options.error).find(row.error), std::string::npos) << options.error;
		return;
	}
	// The message is printed so that a list rejected by mistake shows why.
	ASSERT_EQ(options.action, ActionSend) << options.error;
	EXPECT_EQ(options.broadcast, row.broadcast);
	if (row.hosts.empty()) {
		EXPECT_EQ(options.hostCount, MaxHosts);
		EXPECT_STREQ(options.hosts[MaxHosts - 1], "h255");
		return;
	}
	ASSERT_EQ(options.hostCount, static_cast<int>(row.hosts.size()));
	for (int i = 0; i < options.hostCount; i++)
		EXPECT_EQ(options.hosts[i], row.hosts[static_cast<std::size_t>(i)]);
}

INSTANTIATE_TEST_SUITE_P(Table, Hosts, testing::ValuesIn(HostCases), CaseName<HostCase>);

} // namespace
