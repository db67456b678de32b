#include "platform/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// One write, so that the text stays whole in a journal shared with the
// EAPI library and others.
void WriteWhole(int fd, const char *text, std::size_t length)
{
	if (write(fd, text, length) < 0) {
		// Nowhere else to say it.
	}
}

void LogLine(const char *format, va_list arguments)
{
	char message[400];
	std::vsnprintf(message, sizeof message, format, arguments);
	char line[sizeof message + 16];
	const int length = std::snprintf(line, sizeof line, "tamborixel: %s\n", message);
	if (length > 0)
		WriteWhole(STDERR_FILENO, line, static_cast<std::size_t>(length));
}

} // namespace

void LogFailure(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	LogLine(format, arguments);
	va_end(arguments);
}

int LogEvent(LogCause, const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	LogLine(format, arguments);
	va_end(arguments);
	return 1;
}

void WriteOutput(const char *text)
{
	WriteWhole(STDOUT_FILENO, text, std::strlen(text));
}

void WriteError(const char *text)
{
	WriteWhole(STDERR_FILENO, text, std::strlen(text));
}

void UseStartingConsole(int)
{
}

const char *ErrorText(int error)
{
	return std::strerror(error);
}

int LastSystemError(void)
{
	return errno;
}
