#include "platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <windows.h>

#include "events.h"

namespace {

struct EventKind {
	DWORD id;
	WORD type;
};

// In the order of LogCause. A port that is still in use is tried on, so it
// is a warning; the rest is lost until someone acts.
const EventKind Events[LogCauses] = {
	{EventLibraryNotLoaded, EVENTLOG_ERROR_TYPE}, {EventLibraryNotStarted, EVENTLOG_ERROR_TYPE},
	{EventPortInUse, EVENTLOG_WARNING_TYPE},      {EventNoListener, EVENTLOG_ERROR_TYPE},
	{EventNoMark, EVENTLOG_ERROR_TYPE},           {EventCommandFailed, EVENTLOG_ERROR_TYPE},
};

// The main thread and the listener may each record a cause.
std::atomic<bool> recorded[LogCauses];

// Set before anything is said, by the main thread.
bool startingConsoleAllowed;

HANDLE Usable(HANDLE handle)
{
	return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN
	               ? handle
	               : nullptr;
}

HANDLE AttachStartingConsole(void)
{
	if (!AttachConsole(ATTACH_PARENT_PROCESS))
		return nullptr;
	// Ctrl-C there is the shell's: a one-shot run takes no close request
	// on Windows.
	SetConsoleCtrlHandler(nullptr, TRUE);
	return Usable(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
	                          nullptr, OPEN_EXISTING, 0, nullptr));
}

// The handle that whoever started the program gave it, or else, where
// allowed, the console it was started from. That console is attached only
// once there is something to say in it, so that a run which says nothing
// never touches it.
HANDLE StandardHandle(DWORD which)
{
	const HANDLE given = Usable(GetStdHandle(which));
	if (given != nullptr || !startingConsoleAllowed)
		return given;
	static const HANDLE console = AttachStartingConsole();
	return console;
}

// With the CR LF that ends a line on Windows.
void WriteText(HANDLE handle, const char *text)
{
	if (handle == nullptr)
		return;
	char buffer[512];
	DWORD used = 0;
	for (;; text++) {
		if (*text == '\0' || used + 2 > sizeof buffer) {
			DWORD written = 0;
			if (used > 0)
				WriteFile(handle, buffer, used, &written, nullptr);
			used = 0;
			if (*text == '\0')
				return;
		}
		if (*text == '\n')
			buffer[used++] = '\r';
		buffer[used++] = *text;
	}
}

constexpr std::size_t MessageSize = 400;

// Formats the message into message (MessageSize bytes) and writes it as a
// line of the program's.
void SayFailure(char *message, const char *format, va_list arguments)
{
	std::vsnprintf(message, MessageSize, format, arguments);
	char line[MessageSize + 16];
	std::snprintf(line, sizeof line, "tamborixel: %s\n", message);
	WriteText(StandardHandle(STD_ERROR_HANDLE), line);
}

// The message goes without the program's name, which its source says.
int RecordEvent(LogCause cause, const char *message)
{
	if (cause < 0 || cause >= LogCauses || recorded[cause].exchange(true))
		return 1;
	const HANDLE source = RegisterEventSourceA(nullptr, "tamborixel");
	if (source == nullptr)
		return 1;
	const char *strings[1] = {message};
	const BOOL reported =
		ReportEventA(source, Events[cause].type, 0, Events[cause].id, nullptr, 1, 0, strings, nullptr);
	DeregisterEventSource(source);
	return reported ? 0 : 1;
}

} // namespace

void LogFailure(const char *format, ...)
{
	char message[MessageSize];
	va_list arguments;
	va_start(arguments, format);
	SayFailure(message, format, arguments);
	va_end(arguments);
}

int LogEvent(LogCause cause, const char *format, ...)
{
	char message[MessageSize];
	va_list arguments;
	va_start(arguments, format);
	SayFailure(message, format, arguments);
	va_end(arguments);
	return RecordEvent(cause, message);
}

void WriteOutput(const char *text)
{
	WriteText(StandardHandle(STD_OUTPUT_HANDLE), text);
}

void WriteError(const char *text)
{
	WriteText(StandardHandle(STD_ERROR_HANDLE), text);
}

void UseStartingConsole(int allowed)
{
	startingConsoleAllowed = allowed != 0;
}

const char *ErrorText(int error)
{
	thread_local char text[256];
	const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
	                                    static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
	// System messages end in a full stop and CR LF, which have no place
	// inside a line of ours.
	DWORD end = length;
	while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '.'))
		end--;
	if (end == 0)
		std::snprintf(text, sizeof text, "unknown error");
	else
		text[end] = '\0';
	return text;
}

int LastSystemError(void)
{
	return static_cast<int>(GetLastError());
}
