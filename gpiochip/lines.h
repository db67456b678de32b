// The chips and lines of a read configuration on the running system: found,
// taken and switched, let go of when their chip goes away, and found and
// taken again when it comes back. What goes wrong is said on standard
// error; what stays wrong (a missing chip or line) is said once.
#pragma once

#include "gpiochip/config.h"
#include "outputs/eapi_status.h"

// How often a missing chip or line is looked for at most, unless a device
// has come or gone in /dev since the last look.
inline constexpr std::int64_t LookEveryMilliseconds = 1000;

// Opens the chips that are there and finds their lines; the rest is looked
// for again by RefreshGpioLines. 1, with message, when two mappings turn
// out to be one line: a mistake like one in the text.
int OpenGpioLines(GpioConfig *config, char *message, std::size_t size);

// Before every call: lets go of a chip that has gone, looks for what is
// missing when it is due, and takes every line that was an output again,
// as an output at its last level.
void RefreshGpioLines(GpioConfig *config);

// The line as an output (taken at the level it has, the first time), as an
// input, and its level.
EApiStatus_t MakeOutput(GpioConfig *config, GpioMapping *mapping);
EApiStatus_t MakeInput(GpioConfig *config, GpioMapping *mapping);
EApiStatus_t SetLineLevel(GpioConfig *config, GpioMapping *mapping, int level);

// Releases every line taken and closes every chip.
void CloseGpioLines(GpioConfig *config);
