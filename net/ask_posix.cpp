#include "net/ask.h"

#include <cstdio>
#include <unistd.h>

int AskYesNo(const char *text, const char *caption)
{
	// Only a person at a terminal can answer; a service must never hang on
	// a question, so there the answer is No.
	if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) {
		std::fprintf(stderr, "tamborixel: %s: %s\n", caption, text);
		return 1;
	}
	std::fprintf(stderr, "tamborixel: %s: %s\nCarry on? [y/n] ", caption, text);
	char answer[16];
	if (std::fgets(answer, sizeof answer, stdin) == nullptr)
		return 1;
	return answer[0] == 'y' || answer[0] == 'Y' ? 0 : 1;
}
