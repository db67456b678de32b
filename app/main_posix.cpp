#include <cstring>

#include "app/options.h"
#include "app/startup.h"
#include "command/text.h"
#include "command/types.h"

namespace {

// Room for any text that can still run; a longer one is refused whole.
char commandLine[NewTextSize + 1];

int ContainsExit(const char *text)
{
	for (; *text != '\0'; text++)
		if ((text[0] | 0x20) == 'e' && (text[1] | 0x20) == 'x' && (text[2] | 0x20) == 'i' &&
		    (text[3] | 0x20) == 't')
			return 1;
	return 0;
}

// The arguments joined by single spaces, white space at the start removed:
// the same text a Windows program finds after its name on its command line.
void JoinArguments(int argc, char **argv)
{
	const char *const WhiteSpace = " \t\n\v\f\r";
	int first = 1;
	while (first < argc && argv[first][std::strspn(argv[first], WhiteSpace)] == '\0')
		first++;
	if (first < argc)
		argv[first] += std::strspn(argv[first], WhiteSpace);
	if (JoinWords(argc - first, argv + first, commandLine, sizeof commandLine) == 0)
		return;
	// Too long to run, but EXIT must still be found wherever it stands.
	for (int i = 1; i < argc; i++)
		if (ContainsExit(argv[i])) {
			std::strcpy(commandLine, "EXIT");
			return;
		}
	std::memset(commandLine, 'X', sizeof commandLine - 1);
	commandLine[sizeof commandLine - 1] = '\0';
}

} // namespace

int main(int argc, char **argv)
{
	const int answered = AnswerOptions(&argc, argv);
	if (answered != RunCommandLine)
		return answered;
	JoinArguments(argc, argv);
	return RunProgram(0, commandLine);
}
