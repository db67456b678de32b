/*
 * Defines the program's EAPI functions as wrappers that load the vendor library on first use and
 * forward to the functions found in it, answering EAPI_STATUS_NOT_INITIALIZED when the library or
 * a function is missing. SetSignalOutput drives a pin through these wrappers and records the
 * resulting level, which SignalOutputLevel reports. ReleaseSignalLibrary uninitialises and unloads
 * the library and marks it unavailable for good.
 */
#include "outputs/signal_outputs.h"

#include "outputs/eapi.h"
#include "outputs/library.h"
#include "platform/log.h"

namespace {

// The listener's alone once it runs, as every switch is.
int levels[Lamps] = {LampLevelUnknown, LampLevelUnknown};

// Pointer types taken from the declared prototypes, so they follow any change there; SetDirection
// and SetLevel share one signature.
typedef decltype(&EApiLibInitialize) NoArgumentFunction;
typedef decltype(&EApiGPIOGetDirectionCaps) DirectionCapsFunction;
typedef decltype(&EApiGPIOSetLevel) GpioFunction;

enum LoadState { NotLoaded, Loaded, Unavailable };

// Written by the main thread before the listener starts and after it has
// been stopped, so the listener only ever reads it.
struct {
	LoadState state;
	LibraryHandle library;
	NoArgumentFunction initialize;
	NoArgumentFunction uninitialize;
	DirectionCapsFunction directionCaps;
	GpioFunction setDirection;
	GpioFunction setLevel;
} eapi;

template <typename Function>
Function Resolve(const char *name)
{
	// A missing symbol is logged and left null; only the wrapper for that function then answers
	// EAPI_STATUS_NOT_INITIALIZED.
	const Function function = reinterpret_cast<Function>(LibrarySymbol(eapi.library, name));
	if (function == nullptr)
		LogEvent(CauseLibraryNotLoaded, "the EAPI library has no function %s: %s", name, LibraryError());
	return function;
}

// Loads the library once; after a failed load or the release it stays away.
int EnsureLoaded(void)
{
	if (eapi.state == NotLoaded) {
		// Set before trying, so a failed open is never retried; a successful open becomes Loaded
		// even when functions are missing.
		eapi.state = Unavailable;
		eapi.library = LibraryOpen(EApiLibraryName);
		if (eapi.library == nullptr)
			LogEvent(CauseLibraryNotLoaded,
			         "cannot load the EAPI library: %s; every RED and GREEN will answer Error",
			         LibraryError());
		if (eapi.library != nullptr) {
			eapi.initialize = Resolve<NoArgumentFunction>("EApiLibInitialize");
			eapi.uninitialize = Resolve<NoArgumentFunction>("EApiLibUnInitialize");
			eapi.directionCaps = Resolve<DirectionCapsFunction>("EApiGPIOGetDirectionCaps");
			eapi.setDirection = Resolve<GpioFunction>("EApiGPIOSetDirection");
			eapi.setLevel = Resolve<GpioFunction>("EApiGPIOSetLevel");
			eapi.state = Loaded;
		}
	}
	return eapi.state == Loaded;
}

} // namespace

EApiStatus_t EApiLibInitialize(void)
{
	if (!EnsureLoaded() || eapi.initialize == nullptr)
		return EAPI_STATUS_NOT_INITIALIZED;
	const EApiStatus_t status = eapi.initialize();
	if (status != EAPI_STATUS_SUCCESS)
		LogEvent(CauseLibraryNotStarted, "EApiLibInitialize of the EAPI library %s failed with status 0x%08X",
		         EApiLibraryName, static_cast<unsigned>(status));
	return status;
}

EApiStatus_t EApiLibUnInitialize(void)
{
	if (!EnsureLoaded() || eapi.uninitialize == nullptr)
		return EAPI_STATUS_NOT_INITIALIZED;
	return eapi.uninitialize();
}

EApiStatus_t EApiGPIOGetDirectionCaps(EApiId_t id, std::uint32_t *inputs, std::uint32_t *outputs)
{
	if (!EnsureLoaded() || eapi.directionCaps == nullptr)
		return EAPI_STATUS_NOT_INITIALIZED;
	return eapi.directionCaps(id, inputs, outputs);
}

EApiStatus_t EApiGPIOSetDirection(EApiId_t id, std::uint32_t bitmask, std::uint32_t direction)
{
	if (!EnsureLoaded() || eapi.setDirection == nullptr)
		return EAPI_STATUS_NOT_INITIALIZED;
	return eapi.setDirection(id, bitmask, direction);
}

EApiStatus_t EApiGPIOSetLevel(EApiId_t id, std::uint32_t bitmask, std::uint32_t level)
{
	if (!EnsureLoaded() || eapi.setLevel == nullptr)
		return EAPI_STATUS_NOT_INITIALIZED;
	return eapi.setLevel(id, bitmask, level);
}

int SetSignalOutput(std::uint32_t gpioId, std::uint32_t level)
{
	// The direction is set before each level, over the whole bitmask; if it fails, levels is left
	// untouched.
	if (EApiGPIOSetDirection(gpioId, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT) != EAPI_STATUS_SUCCESS)
		return 1;
	// A failed direction call left the level alone; after a failed level
	// call nobody knows it.
	const int set = EApiGPIOSetLevel(gpioId, EAPI_GPIO_BITMASK_ALL, level) == EAPI_STATUS_SUCCESS;
	// Only ids below Lamps are recorded; if SetSignalOutput(1, 1) fails in the level call,
	// SignalOutputLevel(1) then answers LampLevelUnknown.
	if (gpioId < Lamps)
		levels[gpioId] = set ? static_cast<int>(level) : LampLevelUnknown;
	return set ? 0 : 1;
}

int SignalOutputLevel(std::uint32_t gpioId)
{
	return gpioId < Lamps ? levels[gpioId] : LampLevelUnknown;
}

int ReleaseSignalLibrary(void)
{
	// While the state is still NotLoaded, this loads the library only to uninitialise it.
	const EApiStatus_t status = EApiLibUnInitialize();
	if (eapi.state == Loaded)
		LibraryClose(eapi.library);
	// Drops every function pointer; Unavailable then stops EnsureLoaded from loading again.
	eapi = {};
	eapi.state = Unavailable;
	return status == EAPI_STATUS_SUCCESS ? 0 : 1;
}
