#include "gpiochip/chip.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/clock.h"

static_assert(LineActiveLow == GPIO_V2_LINE_FLAG_ACTIVE_LOW && LineInput == GPIO_V2_LINE_FLAG_INPUT &&
              LineOutput == GPIO_V2_LINE_FLAG_OUTPUT && LineOpenDrain == GPIO_V2_LINE_FLAG_OPEN_DRAIN &&
              LineOpenSource == GPIO_V2_LINE_FLAG_OPEN_SOURCE,
              "the library's line flags are the kernel's");

namespace {

// What gpioinfo shows as the holder of a line the library has taken.
const char Consumer[] = "tamborixel";

int Ioctl(int fd, unsigned long request, void *argument)
{
	int result;
	do
		result = ioctl(fd, request, argument);
	while (result < 0 && errno == EINTR);
	return result < 0 ? errno : 0;
}

// Whether the device node at path is a GPIO chip, asked of the file's type
// and of sysfs without opening it: opening some devices has effects of its
// own (a terminal may become ours, a tape rewinds, a FIFO may block). The
// path may be a link, as udev makes them: the device it leads to counts.
int IsChipDevice(const char *path, dev_t *device)
{
	struct stat node = {};
	if (stat(path, &node) != 0)
		return errno;
	if (!S_ISCHR(node.st_mode))
		return ENOTTY;
	char subsystem[64];
	if (std::snprintf(subsystem, sizeof subsystem, "/sys/dev/char/%u:%u/subsystem", major(node.st_rdev),
	                  minor(node.st_rdev)) >= static_cast<int>(sizeof subsystem))
		return ENOTTY;
	// A device that sysfs does not know is none of the kernel's chips; one
	// that sysfs will not say is not opened either.
	char bus[PATH_MAX];
	if (realpath(subsystem, bus) == nullptr)
		return errno == ENOENT || errno == ENOTDIR ? ENOTTY : errno;
	if (std::strcmp(bus, "/sys/bus/gpio") != 0)
		return ENOTTY;
	*device = node.st_rdev;
	return 0;
}

} // namespace

int ChipOpen(const char *path, int *fd, ChipInfo *info)
{
	dev_t device;
	int error = IsChipDevice(path, &device);
	if (error != 0)
		return error;
	const int chip = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
	if (chip < 0)
		return errno;
	// The path may have been given to another device since it was checked.
	struct stat opened = {};
	if (fstat(chip, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != device)
		error = ENOTTY;
	gpiochip_info kernel = {};
	if (error == 0)
		error = Ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &kernel);
	if (error != 0) {
		close(chip);
		return error;
	}
	std::memcpy(info->name, kernel.name, ChipNameSize);
	std::memcpy(info->label, kernel.label, ChipNameSize);
	info->name[ChipNameSize - 1] = '\0';
	info->label[ChipNameSize - 1] = '\0';
	info->lines = kernel.lines;
	*fd = chip;
	return 0;
}

void ChipClose(int fd)
{
	close(fd);
}

int ChipCheck(int fd)
{
	gpiochip_info kernel = {};
	return Ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &kernel);
}

std::int64_t ChipClock(void)
{
	return MonotonicMilliseconds();
}

std::int64_t ChipDevStamp(void)
{
	struct stat dev = {};
	if (stat("/dev", &dev) != 0)
		return 0;
	return static_cast<std::int64_t>(dev.st_mtim.tv_sec) * 1000000000 + dev.st_mtim.tv_nsec;
}

void ChipReleaseInfo(int fd, ChipRelease *release)
{
	*release = {};
	release->keepsOutputs = -1;
	utsname system = {};
	if (uname(&system) == 0)
		std::snprintf(release->kernel, sizeof release->kernel, "%s", system.release);
	// The chip's device in sysfs sits below the device that its driver
	// serves; the driver's link to its module is there when the module
	// has an entry in /sys/module, and its parameters are in that entry.
	struct stat node = {};
	if (fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode))
		return;
	char link[96];
	if (std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/../driver", major(node.st_rdev),
	                  minor(node.st_rdev)) >= static_cast<int>(sizeof link))
		return;
	char driver[PATH_MAX];
	if (realpath(link, driver) == nullptr)
		return;
	char module[PATH_MAX + 8];
	const char *name = std::strrchr(driver, '/') + 1;
	char found[PATH_MAX];
	if (std::snprintf(module, sizeof module, "%s/module", driver) < static_cast<int>(sizeof module) &&
	    realpath(module, found) != nullptr)
		name = std::strrchr(found, '/') + 1;
	if (std::snprintf(release->module, sizeof release->module, "%s", name) >=
	    static_cast<int>(sizeof release->module)) {
		release->module[0] = '\0';
		return;
	}
	// A module's entry is named with underscores where a driver's name may
	// have dashes.
	for (char *c = release->module; *c != '\0'; c++)
		if (*c == '-')
			*c = '_';
	char parameter[128];
	if (std::snprintf(parameter, sizeof parameter, "/sys/module/%s/parameters/persist_gpio_outputs",
	                  release->module) >= static_cast<int>(sizeof parameter))
		return;
	const int file = open(parameter, O_RDONLY | O_CLOEXEC);
	if (file < 0)
		return;
	char value = 0;
	if (read(file, &value, 1) == 1) {
		if (value == 'Y' || value == 'y' || value == '1')
			release->keepsOutputs = 1;
		else if (value == 'N' || value == 'n' || value == '0')
			release->keepsOutputs = 0;
	}
	close(file);
}

int ChipScan(const char *folder, int (*found)(const char *path, void *context), void *context)
{
	DIR *dir = opendir(folder);
	if (dir == nullptr)
		return errno;
	const dirent *entry;
	while ((entry = readdir(dir)) != nullptr) {
		// The kernel names every chip device gpiochipN; udev's links to one
		// may be named alike, and a chip found twice would match its label
		// twice.
		char path[ChipPathSize];
		if (std::strncmp(entry->d_name, "gpiochip", 8) != 0 || entry->d_type == DT_LNK ||
		    std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name) >= static_cast<int>(sizeof path))
			continue;
		struct stat node = {};
		if (entry->d_type == DT_UNKNOWN && (lstat(path, &node) != 0 || S_ISLNK(node.st_mode)))
			continue;
		if (found(path, context) != 0)
			break;
	}
	closedir(dir);
	return 0;
}

void ChipForEach(int (*found)(const char *path, void *context), void *context)
{
	ChipScan("/dev", found, context);
}

int LineName(int chipFd, std::uint32_t offset, char *name, char *consumer, int *used)
{
	gpio_v2_line_info info = {};
	info.offset = offset;
	const int error = Ioctl(chipFd, GPIO_V2_GET_LINEINFO_IOCTL, &info);
	if (error != 0)
		return error;
	std::memcpy(name, info.name, ChipNameSize);
	name[ChipNameSize - 1] = '\0';
	consumer[0] = '\0';
	*used = (info.flags & GPIO_V2_LINE_FLAG_USED) != 0 ? 1 : 0;
	if (*used) {
		std::memcpy(consumer, info.consumer, ChipNameSize);
		consumer[ChipNameSize - 1] = '\0';
	}
	return 0;
}

int LineIsOutput(int chipFd, std::uint32_t offset, int *output)
{
	gpio_v2_line_info info = {};
	info.offset = offset;
	const int error = Ioctl(chipFd, GPIO_V2_GET_LINEINFO_IOCTL, &info);
	if (error != 0)
		return error;
	*output = (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0 ? 1 : 0;
	return 0;
}

int LineRequest(int chipFd, std::uint32_t offset, std::uint64_t flags, int *lineFd)
{
	gpio_v2_line_request request = {};
	request.offsets[0] = offset;
	request.num_lines = 1;
	std::memcpy(request.consumer, Consumer, sizeof Consumer);
	request.config.flags = flags;
	const int error = Ioctl(chipFd, GPIO_V2_GET_LINE_IOCTL, &request);
	if (error != 0)
		return error;
	*lineFd = request.fd;
	return 0;
}

int LineGetValue(int lineFd, int *value)
{
	gpio_v2_line_values values = {};
	values.mask = 1;
	const int error = Ioctl(lineFd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
	if (error != 0)
		return error;
	*value = (values.bits & 1) != 0 ? 1 : 0;
	return 0;
}

int LineSetConfig(int lineFd, std::uint64_t flags, int value)
{
	gpio_v2_line_config config = {};
	config.flags = flags;
	if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
		config.num_attrs = 1;
		config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
		config.attrs[0].attr.values = value != 0 ? 1 : 0;
		config.attrs[0].mask = 1;
	}
	return Ioctl(lineFd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config);
}

int LineSetValue(int lineFd, int value)
{
	gpio_v2_line_values values = {};
	values.bits = value != 0 ? 1 : 0;
	values.mask = 1;
	return Ioctl(lineFd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
}

void LineRelease(int lineFd)
{
	close(lineFd);
}
