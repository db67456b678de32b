#include "platform/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

void LogFailure(const char *format, ...)
{
	char message[400];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(message, sizeof message, format, arguments);
	va_end(arguments);
	char line[sizeof message + 16];
	const int length = std::snprintf(line, sizeof line, "tamborixel: %s\n", message);
	// One write, so that the line stays whole in a journal shared with the
	// EAPI library and others.
	if (length > 0 && write(STDERR_FILENO, line, static_cast<std::size_t>(length)) < 0) {
		// Nowhere else to say it.
	}
}

const char *ErrorText(int error)
{
	return std::strerror(error);
}

int LastSystemError(void)
{
	return errno;
}
