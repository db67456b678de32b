#include "client/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void UsageError(SendOptions *options, const char *format, const char *argument)
{
	options->action = ActionUsageError;
	std::snprintf(options->error, sizeof options->error, format, argument);
}

// The entries of a comma-separated HOST; 0 on success.
int SplitHosts(SendOptions *options)
{
	const std::size_t length = std::strlen(options->host);
	if (length >= sizeof options->hostText) {
		UsageError(options, "%s", "HOST is too long");
		return 1;
	}
	std::memcpy(options->hostText, options->host, length + 1);
	char *entry = options->hostText;
	for (;;) {
		if (options->hostCount == MaxHosts) {
			std::snprintf(options->error, sizeof options->error, "HOST lists more than %d boards",
			              MaxHosts);
			options->action = ActionUsageError;
			return 1;
		}
		char *comma = std::strchr(entry, ',');
		if (comma != nullptr)
			*comma = '\0';
		if (*entry == '\0') {
			UsageError(options, "HOST \"%.80s\" has an empty entry", options->host);
			return 1;
		}
		options->hosts[options->hostCount++] = entry;
		if (comma == nullptr)
			return 0;
		entry = comma + 1;
	}
}

} // namespace

int ReadTimeout(const char *text, std::uint32_t *milliseconds)
{
	if (*text == '\0')
		return 1;
	char *end = nullptr;
	const double seconds = std::strtod(text, &end);
	if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0.0 ||
	    seconds * 1000.0 > static_cast<double>(MaxTimeoutMilliseconds))
		return 1;
	const double rounded = std::ceil(seconds * 1000.0);
	*milliseconds = static_cast<std::uint32_t>(rounded);
	return 0;
}

void ParseSendArguments(int argc, const char *const *argv, SendOptions *options)
{
	*options = {};
	options->action = ActionSend;
	options->timeoutMilliseconds = DefaultTimeoutMilliseconds;

	int i = 1;
	for (; i < argc; i++) {
		const char *arg = argv[i];
		if (arg[0] != '-' || arg[1] == '\0')
			break;
		if (std::strcmp(arg, "--") == 0) {
			i++;
			break;
		}
		if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
			options->action = ActionHelp;
			return;
		}
		if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
			options->action = ActionVersion;
			return;
		}
		if (std::strcmp(arg, "-b") == 0 || std::strcmp(arg, "--broadcast") == 0) {
			options->broadcast = 1;
			continue;
		}
		const char *value = nullptr;
		if (std::strcmp(arg, "-t") == 0 || std::strcmp(arg, "--timeout") == 0) {
			if (i + 1 >= argc) {
				UsageError(options, "%s needs a number of seconds", arg);
				return;
			}
			value = argv[++i];
		} else if (std::strncmp(arg, "--timeout=", 10) == 0) {
			value = arg + 10;
		} else {
			UsageError(options, "unknown option %s", arg);
			return;
		}
		if (ReadTimeout(value, &options->timeoutMilliseconds) != 0) {
			UsageError(options, "timeout \"%.60s\" is not a number of seconds above 0 (at most 86400)",
			           value);
			return;
		}
	}
	if (i >= argc) {
		UsageError(options, "%s", "no HOST given");
		return;
	}
	options->host = argv[i];
	if (options->host[0] == '\0') {
		UsageError(options, "%s", "HOST is empty");
		return;
	}
	if (SplitHosts(options) != 0)
		return;
	if (options->broadcast && options->hostCount > 1) {
		UsageError(options, "%s", "--broadcast takes one broadcast address, not a list");
		return;
	}
	options->firstWord = i + 1;
	options->wordCount = argc - (i + 1);
}
