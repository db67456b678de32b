// A simulated board for tests and demos: the five EAPI functions the
// program uses, over eight GPIO pins held in memory. It reads
//   EAPI_SIM_TRACE=<file>  append one line per call, flushed at once;
//   EAPI_SIM_FAIL=<list>   comma-separated names, each optionally NAME:ID,
//                          or "all": those calls fail (and are still traced);
//   EAPI_SIM_RELEASE_DELAY=<milliseconds>  EApiLibUnInitialize takes that
//                          long, as a vendor's library that is slow to let
//                          go of the board;
// when it is loaded and again at EApiLibInitialize, not on every call, so
// that a benchmark of the program measures the program; and it draws the RED
// and GREEN lamps on standard error when that is a terminal.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "outputs/eapi.h"
#include "sim/terminal.h"

namespace {

typedef EApiStatus_t Status;

constexpr Status Success = EAPI_STATUS_SUCCESS;
constexpr Status Failed = EAPI_STATUS_ERROR; // what EAPI_SIM_FAIL makes a call return
constexpr Status Unsupported = EAPI_STATUS_UNSUPPORTED; // no such pin
constexpr Status InvalidParameter = EAPI_STATUS_INVALID_PARAMETER;
constexpr Status WrongDirection = EAPI_STATUS_INVALID_DIRECTION; // a level for a pin that is no output
constexpr std::uint32_t PinCount = 8;
constexpr std::uint32_t NoPin = 0xFFFFFFFF;

// Pins start as inputs (direction 1) at level 0.
std::uint32_t direction[PinCount] = {1, 1, 1, 1, 1, 1, 1, 1};
std::uint32_t level[PinCount];

// The environment as it was at the last look; empty when not set.
struct Settings {
	char trace[1024];
	char fail[1024];
	long releaseDelay; // milliseconds
} settings;

void Copy(char *to, std::size_t size, const char *name)
{
	const char *value = std::getenv(name);
	if (value == nullptr || std::strlen(value) >= size)
		value = "";
	std::memcpy(to, value, std::strlen(value) + 1);
}

void ReadSettings(void)
{
	Copy(settings.trace, sizeof settings.trace, "EAPI_SIM_TRACE");
	Copy(settings.fail, sizeof settings.fail, "EAPI_SIM_FAIL");
	const char *delay = std::getenv("EAPI_SIM_RELEASE_DELAY");
	settings.releaseDelay = delay != nullptr ? std::strtol(delay, nullptr, 10) : 0;
}

// Read once as the library is loaded, before any call.
struct SettingsAtLoad {
	SettingsAtLoad() { ReadSettings(); }
} settingsAtLoad;

int Tracing(void)
{
	return settings.trace[0] != '\0';
}

void Trace(const char *line)
{
	// Opened per call so that every line is on disk before the call returns,
	// in binary so that lines end in LF on Windows too,
	// whoever reads the file and however the process ends.
	FILE *file = std::fopen(settings.trace, "ab");
	if (file == nullptr)
		return;
	std::fputs(line, file);
	std::fclose(file);
}

// Whether EAPI_SIM_FAIL names this call: "all", "NAME", or "NAME:ID".
int Fails(const char *function, std::uint32_t id)
{
	const char *list = settings.fail;
	const std::size_t nameLength = std::strlen(function);
	while (*list != '\0') {
		const char *end = std::strchr(list, ',');
		const std::size_t length = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
		if (length == 3 && std::strncmp(list, "all", 3) == 0)
			return 1;
		if (length >= nameLength && std::strncmp(list, function, nameLength) == 0) {
			if (length == nameLength)
				return 1;
			if (list[nameLength] == ':' && id != NoPin) {
				char *digitsEnd;
				const unsigned long wanted = std::strtoul(list + nameLength + 1, &digitsEnd, 10);
				if (digitsEnd == list + length && wanted == id)
					return 1;
			}
		}
		if (end == nullptr)
			break;
		list = end + 1;
	}
	return 0;
}

void DrawLamps(void)
{
	if (!ErrorStreamIsTerminal())
		return;
	const int red = direction[0] == 0 && level[0] != 0;
	const int green = direction[1] == 0 && level[1] != 0;
	std::fprintf(stderr, "RED %s GREEN %s\n", red ? "\xE2\x97\x8F" : "\xE2\x97\x8B",
	             green ? "\xE2\x97\x8F" : "\xE2\x97\x8B");
	std::fflush(stderr);
}

Status NoArgumentCall(const char *function)
{
	const Status status = Fails(function, NoPin) ? Failed : Success;
	if (Tracing()) {
		char line[128];
		std::snprintf(line, sizeof line, "%s -> 0x%08" PRIX32 "\n", function, status);
		Trace(line);
	}
	return status;
}

Status GpioCall(const char *function, std::uint32_t id, std::uint32_t bitmask, std::uint32_t value)
{
	Status status = Success;
	if (Fails(function, id))
		status = Failed;
	else if (id >= PinCount)
		status = Unsupported;
	else if (bitmask == 0)
		status = InvalidParameter;
	else if (std::strcmp(function, "EApiGPIOSetDirection") == 0)
		direction[id] = value != 0 ? 1 : 0;
	else if (direction[id] != 0)
		status = WrongDirection;
	else if (level[id] != (value != 0 ? 1u : 0u)) {
		level[id] = value != 0 ? 1 : 0;
		if (id <= 1)
			DrawLamps();
	}
	if (Tracing()) {
		char line[128];
		std::snprintf(line, sizeof line, "%s %" PRIu32 " 0x%08" PRIX32 " %" PRIu32 " -> 0x%08" PRIX32 "\n",
		              function, id, bitmask, value, status);
		Trace(line);
	}
	return status;
}

} // namespace

extern "C" {

Status EApiLibInitialize(void)
{
	ReadSettings();
	return NoArgumentCall("EApiLibInitialize");
}

Status EApiLibUnInitialize(void)
{
	if (settings.releaseDelay > 0)
		std::this_thread::sleep_for(std::chrono::milliseconds(settings.releaseDelay));
	return NoArgumentCall("EApiLibUnInitialize");
}

Status EApiGPIOGetDirectionCaps(std::uint32_t id, std::uint32_t *inputs, std::uint32_t *outputs)
{
	Status status = Success;
	if (Fails("EApiGPIOGetDirectionCaps", id))
		status = Failed;
	else if (id >= PinCount)
		status = Unsupported;
	else if (inputs == nullptr || outputs == nullptr)
		status = InvalidParameter;
	else {
		// Every pin of the simulated board can be an input and an output.
		*inputs = 1;
		*outputs = 1;
	}
	if (Tracing()) {
		char line[128];
		std::snprintf(line, sizeof line, "EApiGPIOGetDirectionCaps %" PRIu32 " -> 0x%08" PRIX32 "\n",
		              id, status);
		Trace(line);
	}
	return status;
}

Status EApiGPIOSetDirection(std::uint32_t id, std::uint32_t bitmask, std::uint32_t newDirection)
{
	return GpioCall("EApiGPIOSetDirection", id, bitmask, newDirection);
}

Status EApiGPIOSetLevel(std::uint32_t id, std::uint32_t bitmask, std::uint32_t newLevel)
{
	return GpioCall("EApiGPIOSetLevel", id, bitmask, newLevel);
}

} // extern "C"
