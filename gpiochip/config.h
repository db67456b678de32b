// The configuration file: which EAPI id is which line of which GPIO chip.
//
//   # EAPI id   chip            line      options
//   0           gpiochip0       17        active-low
//   1           pinctrl-bcm2711 GPIO27
//
// A chip is named as gpiochipN, by the path of its device, or by its label;
// a line by its offset or its name. Reading the file only reads the text:
// the chips and lines it names are looked for afterwards (lines.h), and
// again while they are missing, because a chip may appear after the server
// has started and may go away and come back while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "gpiochip/chip.h"

inline constexpr int MaxChips = 16;
inline constexpr int MaxMappings = 64;
// Room for one message about the file: its path, a line number and a word.
inline constexpr std::size_t ConfigMessageSize = 600;
inline constexpr std::size_t ConfigPathSize = 256;

struct GpioChip {
	char word[ChipPathSize]; // as the file names it: gpiochipN, a path or a label
	int fileLine;            // the file's line that names it first
	int fd;                  // -1 while it is missing
	char name[ChipNameSize]; // the kernel's name while it is open, "gpiochip0"
	std::uint32_t lines;
	std::uint32_t said; // what was said about it last, so that each thing is said once
	int releaseSeen;    // what its driver does with a released line has been looked at
	char releaseSaid[ChipNameSize]; // the driver's module, when that was said
};

struct GpioMapping {
	std::uint32_t id;
	int chip; // index into GpioConfig::chips
	char lineWord[ChipNameSize]; // an offset or a name
	int fileLine;
	std::uint64_t flags; // LineActiveLow, LineOpenDrain, LineOpenSource
	int found;           // offset is the line on the open chip
	std::uint32_t offset;
	int lineFd; // the library's request, -1 while the line is not taken
	int output; // the request is an output
	int held;   // made an output by a call: taken again as one, at level, when its chip comes back
	int level;  // the last level set, as the EAPI sees it (active-low is the kernel's business)
	std::uint32_t said;
};

struct GpioConfig {
	char path[ConfigPathSize];
	GpioChip chips[MaxChips];
	int chipCount;
	GpioMapping mappings[MaxMappings];
	int mappingCount;
	// When the missing chips and lines were last looked for, and what /dev
	// looked like then.
	std::int64_t lookedAt;
	std::int64_t devStamp;
	int lookNow; // a chip has just gone: look for it again at once
};

// Reads the text of the file at path into config; no chip is opened. A
// refused file gives 1 and message: one line that names the file, the line
// and the offending word or byte, and config maps nothing, so that half a
// configuration never switches anything. On success message is empty or a
// warning (a file that maps nothing). The path must be a regular file.
int ReadGpioConfig(const char *path, GpioConfig *config, char *message, std::size_t size);

// The same for text read from file, which path names in messages.
int ParseGpioConfig(const char *path, std::FILE *file, GpioConfig *config, char *message, std::size_t size);
