// The few calls of the kernel's GPIO character device (uAPI v2) that the
// library needs. Results are 0 for success, otherwise an errno value, so
// that the caller can tell "busy" from "gone" and say why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/utsname.h>

inline constexpr std::size_t ChipNameSize = 32; // the kernel's name and label size
inline constexpr std::size_t ChipPathSize = 128;

struct ChipInfo {
	char name[ChipNameSize];  // "gpiochip0"
	char label[ChipNameSize]; // "9030000.pl061", may be empty
	std::uint32_t lines;
};

// The line flags the library asks for, as the kernel names them.
inline constexpr std::uint64_t LineActiveLow = 1u << 1;
inline constexpr std::uint64_t LineInput = 1u << 2;
inline constexpr std::uint64_t LineOutput = 1u << 3;
inline constexpr std::uint64_t LineOpenDrain = 1u << 6;
inline constexpr std::uint64_t LineOpenSource = 1u << 7;

// Opens the device at path, once sysfs has said it is a GPIO chip; EINVAL
// or ENOTTY when it is none, and then it has not been opened.
int ChipOpen(const char *path, int *fd, ChipInfo *info);
void ChipClose(int fd);
// 0 while the chip behind fd is there; ENODEV once its driver has let go of
// it (unbound, or the device removed), for good: the chip comes back, if at
// all, as a new device.
int ChipCheck(int fd);

// What the kernel shows about what a chip's driver does with a line that
// the library lets go of.
struct ChipRelease {
	// The driver's module as /sys/module names it ("pinctrl_bcm2835"),
	// empty when sysfs does not say which driver serves the chip.
	char module[ChipNameSize];
	// Its parameter persist_gpio_outputs: 1 when a released output stays
	// an output, 0 when it becomes an input, -1 when the driver has none.
	int keepsOutputs;
	char kernel[sizeof utsname::release]; // the kernel's release, "6.12.57+deb13-arm64"
};
void ChipReleaseInfo(int fd, ChipRelease *release);

// Calls found(path, context) for every GPIO chip device in /dev; stops
// early when found returns non-zero. Links are passed over, so each chip
// is found once.
void ChipForEach(int (*found)(const char *path, void *context), void *context);
// The same for the entries named gpiochip* in folder; 0, or why the folder
// cannot be read.
int ChipScan(const char *folder, int (*found)(const char *path, void *context), void *context);

// Milliseconds of a clock that only goes forward.
std::int64_t ChipClock(void);
// A value that changes when a device appears in or leaves /dev.
std::int64_t ChipDevStamp(void);

// The line's name (empty when it has none), whether it is in use and, when
// it is, who holds it: empty when the kernel does (a hog, a pin given to
// another function).
int LineName(int chipFd, std::uint32_t offset, char *name, char *consumer, int *used);

// Whether the line is an output, as the kernel last saw it: requesting a
// line makes the kernel ask its driver.
int LineIsOutput(int chipFd, std::uint32_t offset, int *output);

// Takes one line for the library with flags; *lineFd is its request.
int LineRequest(int chipFd, std::uint32_t offset, std::uint64_t flags, int *lineFd);
int LineGetValue(int lineFd, int *value);
// New flags; for an output, value is its level from the first moment.
int LineSetConfig(int lineFd, std::uint64_t flags, int value);
int LineSetValue(int lineFd, int value);
void LineRelease(int lineFd);
