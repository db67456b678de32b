#include <windows.h>

#include "app/options.h"
#include "app/startup.h"
#include "platform/log.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
	// Only a server outlives the console it may have been started from;
	// "--" alone leaves one.
	UseStartingConsole(commandLine[0] != '\0');
	const int answered = AnswerOptionsInText(commandLine);
	if (answered != RunCommandLine)
		return answered;
	UseStartingConsole(commandLine[0] != '\0');
	return RunProgram(instance, commandLine);
}
