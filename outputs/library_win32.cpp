#include "outputs/library.h"

#include <cstdio>
#include <windows.h>

const char EApiLibraryName[] = "aaeonEAPI.dll";

LibraryHandle LibraryOpen(const char *name)
{
	return LoadLibraryA(name);
}

LibraryFunction LibrarySymbol(LibraryHandle library, const char *name)
{
	return reinterpret_cast<LibraryFunction>(
		GetProcAddress(static_cast<HMODULE>(library), name));
}

void LibraryClose(LibraryHandle library)
{
	FreeLibrary(static_cast<HMODULE>(library));
}

const char *LibraryError(void)
{
	static char text[256];
	const DWORD error = GetLastError();
	const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
	                                    error, 0, text, sizeof text, nullptr);
	if (length == 0)
		std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
	return text;
}
