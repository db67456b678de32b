// An EAPI library over the Linux kernel's GPIO character device: the five
// functions tamborixel calls, for the lines that /etc/tamborixel/gpio.conf
// (or the file named by EAPI_GPIO_CONFIG) maps to EAPI ids. The program
// loads it as it loads a vendor's library and calls it from one thread at a
// time, so it keeps its state without locks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gpiochip/config.h"
#include "outputs/eapi_exports.h"

namespace {

const char DefaultConfigPath[] = "/etc/tamborixel/gpio.conf";

// A server that is being replaced lets go of its lines a moment after the
// new one starts; a line held longer is someone else's.
constexpr int BusyRetryMilliseconds = 1000;
constexpr int BusyRetryStep = 50;

int initialized;
GpioConfig config;

const char *ConfigPath(void)
{
	const char *path = std::getenv("EAPI_GPIO_CONFIG");
	return path != nullptr && *path != '\0' ? path : DefaultConfigPath;
}

GpioMapping *FindMapping(EApiId_t id)
{
	for (int i = 0; i < config.mappingCount; i++)
		if (config.mappings[i].id == id)
			return &config.mappings[i];
	return nullptr;
}

// Why a call on a mapped line failed, on standard error, so that the
// service's journal says what the reply "Error" cannot.
EApiStatus_t LineFailed(const GpioMapping &mapping, const char *what, int error,
                        EApiStatus_t status)
{
	const GpioChip &chip = config.chips[mapping.chip];
	char line[300];
	std::snprintf(line, sizeof line, "EAPI id %u (line %u of %s): %s: %s\n", mapping.id,
	              mapping.offset, chip.name, what, std::strerror(error));
	std::fputs(line, stderr);
	return status;
}

void SleepMilliseconds(int milliseconds)
{
	timespec pause = {0, static_cast<long>(milliseconds) * 1000000L};
	while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
	}
}

// Requests the line for the library, waiting out a short-lived holder.
EApiStatus_t TakeLine(GpioMapping *mapping, std::uint64_t flags)
{
	const GpioChip &chip = config.chips[mapping->chip];
	int error = 0;
	for (int waited = 0;; waited += BusyRetryStep) {
		error = LineRequest(chip.fd, mapping->offset, flags, &mapping->lineFd);
		if (error == 0)
			return EAPI_STATUS_SUCCESS;
		if (error != EBUSY || waited >= BusyRetryMilliseconds)
			break;
		SleepMilliseconds(BusyRetryStep);
	}
	mapping->lineFd = -1;
	if (error == EBUSY) {
		char name[ChipNameSize];
		char consumer[ChipNameSize] = {};
		LineName(chip.fd, mapping->offset, name, consumer);
		char what[80];
		std::snprintf(what, sizeof what, "held by \"%s\"", consumer);
		return LineFailed(*mapping, what, error, EAPI_STATUS_BUSY_COLLISION);
	}
	return LineFailed(*mapping, "cannot take the line", error, EAPI_STATUS_ERROR);
}

// The first time, the line is taken as it is and becomes an output at the
// level it has: a lamp that is lit stays lit, without a flicker, when a new
// server or a one-shot run takes over.
EApiStatus_t MakeOutput(GpioMapping *mapping)
{
	if (mapping->lineFd >= 0 && mapping->output)
		return EAPI_STATUS_SUCCESS;
	if (mapping->lineFd < 0) {
		const EApiStatus_t status = TakeLine(mapping, mapping->flags & LineActiveLow);
		if (status != EAPI_STATUS_SUCCESS)
			return status;
	}
	int level = 0;
	int error = LineGetValue(mapping->lineFd, &level);
	if (error != 0)
		return LineFailed(*mapping, "cannot read the level", error, EAPI_STATUS_READ_ERROR);
	error = LineSetConfig(mapping->lineFd, LineOutput | mapping->flags, level);
	if (error != 0)
		return LineFailed(*mapping, "cannot make it an output", error, EAPI_STATUS_WRITE_ERROR);
	mapping->output = 1;
	return EAPI_STATUS_SUCCESS;
}

EApiStatus_t MakeInput(GpioMapping *mapping)
{
	const std::uint64_t flags = LineInput | (mapping->flags & LineActiveLow);
	if (mapping->lineFd < 0) {
		const EApiStatus_t status = TakeLine(mapping, flags);
		if (status != EAPI_STATUS_SUCCESS)
			return status;
	} else if (mapping->output) {
		const int error = LineSetConfig(mapping->lineFd, flags, 0);
		if (error != 0)
			return LineFailed(*mapping, "cannot make it an input", error, EAPI_STATUS_WRITE_ERROR);
	}
	mapping->output = 0;
	return EAPI_STATUS_SUCCESS;
}

// The checks every GPIO call makes; the mapping, or nullptr with *status set.
GpioMapping *Lookup(EApiId_t id, std::uint32_t bitmask, EApiStatus_t *status)
{
	*status = EAPI_STATUS_SUCCESS;
	GpioMapping *mapping = nullptr;
	if (!initialized)
		*status = EAPI_STATUS_NOT_INITIALIZED;
	else if ((mapping = FindMapping(id)) == nullptr)
		*status = EAPI_STATUS_UNSUPPORTED;
	else if ((bitmask & 1) == 0)
		*status = EAPI_STATUS_INVALID_BITMASK;
	return *status == EAPI_STATUS_SUCCESS ? mapping : nullptr;
}

} // namespace

// Only the EAPI functions leave the library; everything else is hidden.
#define EAPI_EXPORT __attribute__((visibility("default")))

extern "C" {

EAPI_EXPORT EApiStatus_t EApiLibInitialize(void)
{
	if (initialized)
		return EAPI_STATUS_INITIALIZED;
	if (ReadGpioConfig(ConfigPath(), &config) != 0)
		return EAPI_STATUS_ERROR;
	initialized = 1;
	return EAPI_STATUS_SUCCESS;
}

// The lines are released; their levels stay where the driver keeps them.
EAPI_EXPORT EApiStatus_t EApiLibUnInitialize(void)
{
	if (!initialized)
		return EAPI_STATUS_NOT_INITIALIZED;
	CloseGpioConfig(&config);
	initialized = 0;
	return EAPI_STATUS_SUCCESS;
}

EAPI_EXPORT EApiStatus_t EApiGPIOGetDirectionCaps(EApiId_t id, std::uint32_t *inputs, std::uint32_t *outputs)
{
	EApiStatus_t status;
	if (Lookup(id, 1, &status) == nullptr)
		return status;
	if (inputs == nullptr || outputs == nullptr)
		return EAPI_STATUS_INVALID_PARAMETER;
	// A mapped id is one line, which can be either.
	*inputs = 1;
	*outputs = 1;
	return EAPI_STATUS_SUCCESS;
}

EAPI_EXPORT EApiStatus_t EApiGPIOSetDirection(EApiId_t id, std::uint32_t bitmask, std::uint32_t direction)
{
	EApiStatus_t status;
	GpioMapping *mapping = Lookup(id, bitmask, &status);
	if (mapping == nullptr)
		return status;
	return (direction & 1) == EAPI_GPIO_INPUT ? MakeInput(mapping) : MakeOutput(mapping);
}

EAPI_EXPORT EApiStatus_t EApiGPIOSetLevel(EApiId_t id, std::uint32_t bitmask, std::uint32_t level)
{
	EApiStatus_t status;
	GpioMapping *mapping = Lookup(id, bitmask, &status);
	if (mapping == nullptr)
		return status;
	if (mapping->lineFd < 0 || !mapping->output)
		return EAPI_STATUS_INVALID_DIRECTION;
	const int error = LineSetValue(mapping->lineFd, static_cast<int>(level & 1));
	if (error != 0)
		return LineFailed(*mapping, "cannot set the level", error, EAPI_STATUS_WRITE_ERROR);
	return EAPI_STATUS_SUCCESS;
}

} // extern "C"
