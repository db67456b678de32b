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

struct LongOption {
	const char *name;
	char letter; // the short option it stands for
};

const LongOption LongOptions[] = {{"broadcast", 'b'}, {"help", 'h'}, {"timeout", 't'}, {"version", 'V'}};

int IsOptionLetter(char letter)
{
	for (const LongOption &option : LongOptions)
		if (option.letter == letter)
			return 1;
	return 0;
}

// The option of letter, with its value for -t. 1 when the reading of the
// arguments is over (the help, the version, a usage error), else 0.
int TakeOption(SendOptions *options, char letter, const char *value)
{
	switch (letter) {
	case 'b':
		options->broadcast = 1;
		return 0;
	case 'h':
		options->action = ActionHelp;
		return 1;
	case 'V':
		options->action = ActionVersion;
		return 1;
	default:
		break;
	}
	if (ReadTimeout(value, &options->timeoutMilliseconds) == 0)
		return 0;
	UsageError(options, "timeout \"%.60s\" is not a number of seconds above 0 (at most 86400)", value);
	return 1;
}

// The value of an option that needs one when it is not joined to it: the
// next argument. Null, after the usage error, when there is none.
const char *NextValue(SendOptions *options, const char *shown, int argc, const char *const *argv, int *next)
{
	if (*next < argc)
		return argv[(*next)++];
	UsageError(options, "%s needs a number of seconds", shown);
	return nullptr;
}

// "-b", "-t5", "-t 5", "-bt5": letters, the last of which may take the
// rest of the word, or else the next argument, as its value.
int TakeShortOptions(SendOptions *options, const char *arg, int argc, const char *const *argv, int *next)
{
	for (const char *letter = arg + 1; *letter != '\0'; letter++) {
		const char shown[3] = {'-', *letter, '\0'};
		if (!IsOptionLetter(*letter)) {
			UsageError(options, "unknown option %s", shown);
			return 1;
		}
		if (*letter != 't') {
			if (TakeOption(options, *letter, nullptr) != 0)
				return 1;
			continue;
		}
		const char *value = letter[1] != '\0' ? letter + 1 : NextValue(options, shown, argc, argv, next);
		return value == nullptr || TakeOption(options, 't', value) != 0;
	}
	return 0;
}

// "--timeout 5", "--timeout=5", and any prefix that names one option alone:
// "--time=5".
int TakeLongOption(SendOptions *options, const char *arg, int argc, const char *const *argv, int *next)
{
	const char *name = arg + 2;
	const std::size_t length = std::strcspn(name, "=");
	const char *value = name[length] == '=' ? name + length + 1 : nullptr;
	const LongOption *found = nullptr;
	int matches = 0;
	for (const LongOption &option : LongOptions) {
		if (length == 0 || std::strncmp(option.name, name, length) != 0)
			continue;
		found = &option;
		matches++;
		if (option.name[length] == '\0') {
			matches = 1;
			break;
		}
	}
	if (matches != 1) {
		char shown[100];
		std::snprintf(shown, sizeof shown, "--%.*s", static_cast<int>(length < 80 ? length : 80), name);
		UsageError(options, matches == 0 ? "unknown option %s" : "option %s is ambiguous", shown);
		return 1;
	}
	char shown[20];
	std::snprintf(shown, sizeof shown, "--%s", found->name);
	if (found->letter != 't') {
		if (value == nullptr)
			return TakeOption(options, found->letter, nullptr);
		UsageError(options, "option %s takes no value", shown);
		return 1;
	}
	if (value == nullptr && (value = NextValue(options, shown, argc, argv, next)) == nullptr)
		return 1;
	return TakeOption(options, 't', value);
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

	// As getopt reads them: up to HOST, the first word that is no option
	// ("-" alone is none), or up to "--".
	int i = 1;
	while (i < argc) {
		const char *arg = argv[i];
		if (arg[0] != '-' || arg[1] == '\0')
			break;
		i++;
		if (std::strcmp(arg, "--") == 0)
			break;
		const int over = arg[1] == '-' ? TakeLongOption(options, arg, argc, argv, &i)
		                               : TakeShortOptions(options, arg, argc, argv, &i);
		if (over)
			return;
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
