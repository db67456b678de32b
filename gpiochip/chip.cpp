#include "gpiochip/chip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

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

} // namespace

int ChipOpen(const char *path, int *fd, ChipInfo *info)
{
	const int chip = open(path, O_RDWR | O_CLOEXEC);
	if (chip < 0)
		return errno;
	gpiochip_info kernel = {};
	const int error = Ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &kernel);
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
	timespec now = {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t ChipDevStamp(void)
{
	struct stat dev = {};
	if (stat("/dev", &dev) != 0)
		return 0;
	return static_cast<std::int64_t>(dev.st_mtim.tv_sec) * 1000000000 + dev.st_mtim.tv_nsec;
}

void ChipForEach(int (*found)(const char *path, void *context), void *context)
{
	// The kernel names every chip device gpiochipN.
	DIR *dev = opendir("/dev");
	if (dev == nullptr)
		return;
	const dirent *entry;
	while ((entry = readdir(dev)) != nullptr) {
		char path[ChipPathSize];
		if (std::strncmp(entry->d_name, "gpiochip", 8) != 0 ||
		    std::snprintf(path, sizeof path, "/dev/%s", entry->d_name) >= static_cast<int>(sizeof path))
			continue;
		if (found(path, context) != 0)
			break;
	}
	closedir(dev);
}

int LineName(int chipFd, std::uint32_t offset, char *name, char *consumer)
{
	gpio_v2_line_info info = {};
	info.offset = offset;
	const int error = Ioctl(chipFd, GPIO_V2_GET_LINEINFO_IOCTL, &info);
	if (error != 0)
		return error;
	std::memcpy(name, info.name, ChipNameSize);
	name[ChipNameSize - 1] = '\0';
	consumer[0] = '\0';
	if (info.flags & GPIO_V2_LINE_FLAG_USED) {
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
