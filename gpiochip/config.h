// The configuration file: which EAPI id is which line of which GPIO chip.
//
//   # EAPI id   chip            line      options
//   0           gpiochip0       17        active-low
//   1           pinctrl-bcm2711 GPIO27
//
// A chip is named as gpiochipN, by the path of its device, or by its label;
// a line by its offset or its name.
#pragma once

#include <cstdint>

#include "gpiochip/chip.h"

inline constexpr int MaxChips = 16;
inline constexpr int MaxMappings = 64;

struct GpioChip {
	char name[ChipNameSize]; // the kernel's name, "gpiochip0"
	std::uint32_t lines;
	int fd;
};

struct GpioMapping {
	std::uint32_t id;
	int chip; // index into GpioConfig::chips
	std::uint32_t offset;
	std::uint64_t flags; // LineActiveLow, LineOpenDrain, LineOpenSource
	int lineFd;          // the library's request, -1 while the line is not taken
	int output;          // taken as an output
};

struct GpioConfig {
	GpioChip chips[MaxChips];
	int chipCount;
	GpioMapping mappings[MaxMappings];
	int mappingCount;
};

// Reads the file at path and opens the chips it names. On any error it
// writes one line on standard error that names the file, the line number
// and the offending word, maps nothing, and returns 1: half a configuration
// never switches anything.
int ReadGpioConfig(const char *path, GpioConfig *config);

// Releases every line taken and closes every chip.
void CloseGpioConfig(GpioConfig *config);
