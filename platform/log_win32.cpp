#include "platform/log.h"

#include <windows.h>

void LogFailure(const char *, ...)
{
	// A windowed program has no standard error that anyone reads, and a box
	// for every failure would hold the server up: nothing is said.
}

const char *ErrorText(int)
{
	return "";
}

int LastSystemError(void)
{
	return static_cast<int>(GetLastError());
}
