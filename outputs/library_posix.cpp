/*
 * Implements the run-time loader with dlopen, dlsym and dlclose, and names the EAPI library by its
 * Linux soname.
 */
#include "outputs/library.h"

#include <dlfcn.h>

// The soname PICMG EAPI libraries carry on Linux.
const char EApiLibraryName[] = "libEApi.so.1";

LibraryHandle LibraryOpen(const char *name)
{
	// RTLD_NOW makes an unresolved dependency fail here, not at a later call.
	return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

LibraryFunction LibrarySymbol(LibraryHandle library, const char *name)
{
	return reinterpret_cast<LibraryFunction>(dlsym(library, name));
}

void LibraryClose(LibraryHandle library)
{
	dlclose(library);
}

const char *LibraryError(void)
{
	const char *text = dlerror();
	return text != nullptr ? text : "unknown error";
}
