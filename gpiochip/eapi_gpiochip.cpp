// An EAPI library over the Linux kernel's GPIO character device: the five
// functions tamborixel calls, for the lines that /etc/tamborixel/gpio.conf
// (or the file named by EAPI_GPIO_CONFIG) maps to EAPI ids. The program
// loads it as it loads a vendor's library and calls it from one thread at a
// time, so it keeps its state without locks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpiochip/config.h"
#include "gpiochip/lines.h"
#include "outputs/eapi.h"

namespace {

const char DefaultConfigPath[] = "/etc/tamborixel/gpio.conf";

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

void SayLine(const char *message)
{
	if (message[0] == '\0')
		return;
	char line[ConfigMessageSize + 1];
	std::snprintf(line, sizeof line, "%s\n", message);
	std::fputs(line, stderr);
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
	if (*status == EAPI_STATUS_SUCCESS)
		RefreshGpioLines(&config);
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
	char message[ConfigMessageSize];
	const int refused = ReadGpioConfig(ConfigPath(), &config, message, sizeof message);
	SayLine(message);
	if (refused)
		return EAPI_STATUS_ERROR;
	// A chip or line that is not there yet does not fail the start: it is
	// looked for again on later calls.
	if (OpenGpioLines(&config, message, sizeof message) != 0) {
		SayLine(message);
		CloseGpioLines(&config);
		return EAPI_STATUS_ERROR;
	}
	initialized = 1;
	return EAPI_STATUS_SUCCESS;
}

// The lines are released; their levels stay where the driver keeps them.
EAPI_EXPORT EApiStatus_t EApiLibUnInitialize(void)
{
	if (!initialized)
		return EAPI_STATUS_NOT_INITIALIZED;
	CloseGpioLines(&config);
	initialized = 0;
	return EAPI_STATUS_SUCCESS;
}

EAPI_EXPORT EApiStatus_t EApiGPIOGetDirectionCaps(EApiId_t id, std::uint32_t *inputs, std::uint32_t *outputs)
{
	EApiStatus_t status;
	const GpioMapping *mapping = Lookup(id, 1, &status);
	if (mapping == nullptr)
		return status;
	if (inputs == nullptr || outputs == nullptr)
		return EAPI_STATUS_INVALID_PARAMETER;
	if (!mapping->found)
		return EAPI_STATUS_ERROR;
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
	return (direction & 1) == EAPI_GPIO_INPUT ? MakeInput(&config, mapping) : MakeOutput(&config, mapping);
}

EAPI_EXPORT EApiStatus_t EApiGPIOSetLevel(EApiId_t id, std::uint32_t bitmask, std::uint32_t level)
{
	EApiStatus_t status;
	GpioMapping *mapping = Lookup(id, bitmask, &status);
	if (mapping == nullptr)
		return status;
	return SetLineLevel(&config, mapping, static_cast<int>(level & 1));
}

} // extern "C"
