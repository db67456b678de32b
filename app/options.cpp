/*
 * Recognizes the option words ahead of the command words, either in argv or in the single text
 * Windows hands over, and answers them before anything else runs. The scan goes word by word,
 * passes over words that do not start with '-', and ends at the first option. Help and version go
 * to standard output with status 0, any other option is a usage error that names it, and "--" is
 * cut out and leaves RunCommandLine. Both entry points share ReadOption and Answer; only the
 * Windows one needs WordLength to find where a word ends.
 */
#include "app/options.h"

#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "tamborixel_version.h"

namespace {

const char Usage[] = "usage: tamborixel [-h | -V] [--] [COMMAND...]\n";

const char Help[] =
	"\n"
	"Switches a RED and a GREEN lamp (GPIO 0 and 1) through the board's EAPI\n"
	"library, for command lines over UDP.\n"
	"\n"
	"Without COMMAND it is a server: it takes command lines on UDP port 3110\n"
	"and sends each reply to UDP port 3111 of the sender, until EXIT or a\n"
	"close request. With COMMAND the words, joined by single spaces, are one\n"
	"line: a line that contains EXIT stops the server on this machine, any\n"
	"other runs once against the lamps, without replies. Either way a new\n"
	"instance first stops the one that runs and waits for it to end.\n"
	"\n"
	"Commands: RED ON|OFF, GREEN ON|OFF, SLEEP s (0 to 10), CLEAR [s], EXIT.\n"
	"\n"
	"  -h, --help     show this help\n"
	"  -V, --version  show the version\n"
	"  --             end the options: the words after it are command words\n"
	"\n"
	"Exit status: 0 done; 1 a command of a one-shot run was answered Error;\n"
	"2 a usage error.\n"
	"\n"
	"tamborixel-send sends command lines and shows the replies; see\n"
	"tamborixel(8) and tamborixel-send(1).\n";

enum OptionKind { NoOption, EndOfOptions, HelpOption, VersionOption, UnknownOption };

int IsWord(const char *word, std::size_t length, const char *name)
{
	// The length is checked first, so a word standing inside a longer line is compared only up to
	// its own end.
	return length == std::strlen(name) && std::memcmp(word, name, length) == 0;
}

OptionKind ReadOption(const char *word, std::size_t length)
{
	if (length == 0 || word[0] != '-')
		return NoOption;
	if (IsWord(word, length, "--"))
		return EndOfOptions;
	if (IsWord(word, length, "-h") || IsWord(word, length, "--help"))
		return HelpOption;
	if (IsWord(word, length, "-V") || IsWord(word, length, "--version"))
		return VersionOption;
	// A lone "-", and any "-x" or "--name" not listed above, lands here.
	return UnknownOption;
}

// The word need not be terminated: on Windows it stands in the line.
int Answer(OptionKind kind, const char *word, std::size_t length)
{
	if (kind == HelpOption) {
		// Both sizes count a terminator, so the joined text always fits.
		char text[sizeof Usage + sizeof Help];
		std::snprintf(text, sizeof text, "%s%s", Usage, Help);
		WriteOutput(text);
		return 0;
	}
	if (kind == VersionOption) {
		WriteOutput("tamborixel " TAMBORIXEL_VERSION "\n");
		return 0;
	}
	constexpr std::size_t ShownLength = 80;
	char text[sizeof Usage + ShownLength + 40];
	std::snprintf(text, sizeof text, "tamborixel: unknown option %.*s\n%s",
	              static_cast<int>(length < ShownLength ? length : ShownLength), word, Usage);
	WriteError(text);
	return UsageErrorStatus;
}

const char WhiteSpace[] = " \t";

// The length of the word at text: up to white space, and a word that
// begins with a double quote at least to the next one, as the command
// language reads it.
std::size_t WordLength(const char *text)
{
	std::size_t length = 0;
	// For "a b"c d the closing quote is at 4, so length is 5, and "c" adds 1 to give 6. A quote
	// that never closes takes the rest of the text.
	if (text[0] == '"') {
		const char *close = std::strchr(text + 1, '"');
		length = close != nullptr ? static_cast<std::size_t>(close - text) + 1 : std::strlen(text);
	}
	return length + std::strcspn(text + length, WhiteSpace);
}

} // namespace

int AnswerOptions(int *argc, char **argv)
{
	for (int i = 1; i < *argc; i++) {
		const std::size_t length = std::strlen(argv[i]);
		const OptionKind kind = ReadOption(argv[i], length);
		if (kind == EndOfOptions) {
			// Moves argv[i+1] through argv[*argc] one place down, the ending null pointer
			// included.
			std::memmove(argv + i, argv + i + 1, static_cast<std::size_t>(*argc - i) * sizeof *argv);
			(*argc)--;
			return RunCommandLine;
		}
		if (kind != NoOption)
			return Answer(kind, argv[i], length);
	}
	return RunCommandLine;
}

int AnswerOptionsInText(char *commandLine)
{
	char *word = commandLine + std::strspn(commandLine, WhiteSpace);
	while (*word != '\0') {
		const std::size_t length = WordLength(word);
		const OptionKind kind = ReadOption(word, length);
		char *next = word + length;
		next += std::strspn(next, WhiteSpace);
		if (kind == EndOfOptions) {
			// The words after it take its place; with none, the white
			// space before it goes too.
			if (*next == '\0')
				while (word > commandLine && std::strchr(WhiteSpace, word[-1]) != nullptr)
					word--;
			// "RED ON --" becomes "RED ON", and "-- RED ON" also becomes "RED ON".
			std::memmove(word, next, std::strlen(next) + 1);
			return RunCommandLine;
		}
		if (kind != NoOption)
			return Answer(kind, word, length);
		word = next;
	}
	return RunCommandLine;
}
