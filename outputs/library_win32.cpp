/*
 * Implements the run-time loader with LoadLibraryA, GetProcAddress and FreeLibrary.
 */
#include "outputs/library.h"

#include <windows.h>

#include "platform/log.h"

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
	// These calls leave their failure in the thread's last error, which becomes the system's
	// message text here.
	return ErrorText(LastSystemError());
}
