// Prints the version resource of a program as Windows reads it for the
// file's properties, one line each: "FileVersion 0.2.0", "ProductVersion
// 0.2.0", "numbers 0.2.0.0" (the fixed part). Exit code 1 when the program
// has none.
#include <cstdio>
#include <windows.h>

namespace {

void PrintString(void *data, const char *name)
{
	char path[100];
	std::snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
	char *value = nullptr;
	UINT length = 0;
	if (VerQueryValueA(data, path, reinterpret_cast<void **>(&value), &length) && length > 0)
		std::printf("%s %s\n", name, value);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2)
		return 2;
	DWORD handle = 0;
	const DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
	static char data[65536];
	if (size == 0 || size > sizeof data || !GetFileVersionInfoA(argv[1], 0, size, data))
		return 1;
	PrintString(data, "FileVersion");
	PrintString(data, "ProductVersion");
	VS_FIXEDFILEINFO *fixed = nullptr;
	UINT length = 0;
	if (VerQueryValueA(data, "\\", reinterpret_cast<void **>(&fixed), &length) && length >= sizeof *fixed)
		std::printf("numbers %u.%u.%u.%u\n", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
		            static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
		            static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
		            static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
	return 0;
}
