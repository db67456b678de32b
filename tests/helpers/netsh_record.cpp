// A stand-in for netsh.exe, for the installer test: Wine's netsh does
// nothing, so this one appends its arguments, as one line, to netsh.log
// beside itself, where the test reads what the installer asked of the
// firewall. Exit code 0 when the line was written.
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

// The command line without the program's own name, which the caller may or
// may not have quoted.
const char *Arguments(const char *line)
{
	if (*line == '"') {
		const char *end = std::strchr(line + 1, '"');
		line = end != nullptr ? end + 1 : line + std::strlen(line);
	} else {
		while (*line != '\0' && *line != ' ' && *line != '\t')
			line++;
	}
	while (*line == ' ' || *line == '\t')
		line++;
	return line;
}

} // namespace

int main()
{
	char path[MAX_PATH + 16];
	const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
	if (length == 0 || length >= MAX_PATH)
		return 1;
	char *slash = std::strrchr(path, '\\');
	if (slash == nullptr)
		return 1;
	const int written = std::snprintf(slash + 1, sizeof path - static_cast<std::size_t>(slash + 1 - path), "netsh.log");
	if (written < 0 || static_cast<std::size_t>(written) >= sizeof path - static_cast<std::size_t>(slash + 1 - path))
		return 1;
	FILE *log = std::fopen(path, "ab");
	if (log == nullptr)
		return 1;
	const int failed = std::fprintf(log, "%s\n", Arguments(GetCommandLineA())) < 0;
	return std::fclose(log) != 0 || failed;
}
