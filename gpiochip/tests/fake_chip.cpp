/*
 * Stands in for the chip calls with state kept in memory in the global fakeChips. Descriptors come
 * from one counter, and open maps each to a chip's path or to a line's "name:offset" key. Line
 * calls read and write levels by that key and append an entry to calls, so a test can check the
 * order of requests, configurations, sets and releases. RemoveFakeChip marks a chip's descriptors
 * dead so later calls answer ENODEV, and ReturnFakeChip brings the chip back under a new name.
 * ResetFakeChips fills the chip table; until it runs, ChipOpen finds no chip and answers ENOENT.
 */
#include "gpiochip/tests/fake_chip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gpiochip/chip.h"

FakeChips fakeChips;

namespace {

// ResetFakeChips does not reset this, so descriptor numbers keep rising from test to test.
int nextFd = 100;

// Names the set flags in a fixed order, joined by commas: LineActiveLow | LineOutput gives
// "active-low,output", and 0 gives "as-is".
std::string Flags(std::uint64_t flags)
{
	std::string text;
	const struct {
		std::uint64_t flag;
		const char *name;
	} names[] = {{LineActiveLow, "active-low"}, {LineInput, "input"}, {LineOutput, "output"},
	             {LineOpenDrain, "open-drain"}, {LineOpenSource, "open-source"}};
	for (const auto &n : names)
		if (flags & n.flag)
			text += std::string(text.empty() ? "" : ",") + n.name;
	return text.empty() ? "as-is" : text;
}

// "gpiochip0:3" for a line descriptor, from what open holds for it.
std::string LineKey(int lineFd)
{
	// The map's operator[] turns an unknown descriptor into an empty key instead of failing.
	return fakeChips.open[lineFd];
}

const FakeChip *ChipOf(int chipFd)
{
	// An unknown descriptor gives an empty path, which no chip in the table has, so the answer is
	// nullptr.
	const std::string &path = fakeChips.open[chipFd];
	for (const FakeChip &chip : fakeChips.chips)
		if (chip.path == path)
			return &chip;
	return nullptr;
}

} // namespace

void ResetFakeChips(void)
{
	fakeChips = FakeChips{};
	// The fields are path, name, label, line names and open error; eight empty names make eight
	// unnamed lines.
	FakeChip pl061 = {"/dev/gpiochip0", "gpiochip0", "9030000.pl061", std::vector<std::string>(8)};
	FakeChip named = {"/dev/gpiochip1", "gpiochip1", "pinctrl-bcm2711", {}};
	for (int i = 0; i < 58; i++)
		named.lineNames.push_back("GPIO" + std::to_string(i));
	FakeChip twinA = {"/dev/gpiochip2", "gpiochip2", "twin", std::vector<std::string>(4)};
	FakeChip twinB = {"/dev/gpiochip3", "gpiochip3", "twin", std::vector<std::string>(4)};
	// ChipOpen answers EACCES for this chip and ENOTTY for /dev/null without handing out a
	// descriptor. ChipForEach also skips /dev/null, because its path does not start with
	// /dev/gpiochip.
	FakeChip locked = {"/dev/gpiochip7", "gpiochip7", "locked", std::vector<std::string>(4), EACCES};
	FakeChip notChip = {"/dev/null", "", "", {}, ENOTTY};
	fakeChips.chips = {pl061, named, twinA, twinB, locked, notChip};
}

static FakeChip *FindFakeChip(const std::string &name)
{
	for (FakeChip &chip : fakeChips.chips)
		if (chip.name == name)
			return &chip;
	return nullptr;
}

void RemoveFakeChip(const std::string &name)
{
	FakeChip *chip = FindFakeChip(name);
	chip->present = false;
	// A descriptor belongs to the chip when it holds the chip's path, or to one of its lines when
	// its key starts with "name:". The rfind at position 0 is a prefix test.
	for (const auto &[fd, what] : fakeChips.open)
		if (what == chip->path || what.rfind(name + ":", 0) == 0)
			fakeChips.dead.insert(fd);
	// A changed stamp makes RefreshGpioLines look for missing chips at once instead of waiting out
	// LookEveryMilliseconds.
	fakeChips.devStamp++;
	fakeChips.calls.push_back("(" + name + " gone)");
}

void ReturnFakeChip(const std::string &name, const std::string &newName)
{
	FakeChip *chip = FindFakeChip(name);
	chip->present = true;
	// Old descriptors stay dead. Only a new ChipOpen on the new path reaches the chip, and lines
	// requested after that are keyed by the new name.
	chip->name = newName;
	chip->path = "/dev/" + newName;
	fakeChips.devStamp++;
	fakeChips.calls.push_back("(" + newName + " back)");
}

int ChipCheck(int fd)
{
	return fakeChips.dead.count(fd) != 0 ? ENODEV : 0;
}

std::int64_t ChipClock(void)
{
	return fakeChips.now;
}

std::int64_t ChipDevStamp(void)
{
	return fakeChips.devStamp;
}

int ChipOpen(const char *path, int *fd, ChipInfo *info)
{
	for (const FakeChip &chip : fakeChips.chips) {
		if (chip.path != path || !chip.present)
			continue;
		if (chip.openError != 0)
			return chip.openError;
		*fd = nextFd++;
		fakeChips.open[*fd] = chip.path;
		std::snprintf(info->name, sizeof info->name, "%s", chip.name.c_str());
		std::snprintf(info->label, sizeof info->label, "%s", chip.label.c_str());
		info->lines = static_cast<std::uint32_t>(chip.lineNames.size());
		return 0;
	}
	return ENOENT;
}

void ChipReleaseInfo(int fd, ChipRelease *release)
{
	*release = {};
	const FakeChip *chip = ChipOf(fd);
	std::snprintf(release->module, sizeof release->module, "%s", chip->module.c_str());
	release->keepsOutputs = chip->keepsOutputs;
	std::snprintf(release->kernel, sizeof release->kernel, "%s", fakeChips.kernel.c_str());
}

void ChipClose(int fd)
{
	fakeChips.open.erase(fd);
	fakeChips.dead.erase(fd);
}

void ChipForEach(int (*found)(const char *path, void *context), void *context)
{
	for (const FakeChip &chip : fakeChips.chips)
		if (chip.present && chip.path.rfind("/dev/gpiochip", 0) == 0 && found(chip.path.c_str(), context) != 0)
			return;
}

int LineName(int chipFd, std::uint32_t offset, char *name, char *consumer, int *used)
{
	if (fakeChips.dead.count(chipFd) != 0)
		return ENODEV;
	const FakeChip *chip = ChipOf(chipFd);
	if (chip == nullptr || offset >= chip->lineNames.size())
		return EINVAL;
	std::snprintf(name, ChipNameSize, "%s", chip->lineNames[offset].c_str());
	*used = fakeChips.busyAnswers > 0 ? 1 : 0;
	std::snprintf(consumer, ChipNameSize, "%s", *used ? fakeChips.holder.c_str() : "");
	return 0;
}

int LineIsOutput(int chipFd, std::uint32_t offset, int *output)
{
	if (fakeChips.dead.count(chipFd) != 0)
		return ENODEV;
	*output = fakeChips.inputs.count(ChipOf(chipFd)->name + ":" + std::to_string(offset)) == 0 ? 1 : 0;
	return 0;
}

int LineRequest(int chipFd, std::uint32_t offset, std::uint64_t flags, int *lineFd)
{
	if (fakeChips.dead.count(chipFd) != 0)
		return ENODEV;
	const FakeChip *chip = ChipOf(chipFd);
	const std::string key = chip->name + ":" + std::to_string(offset);
	fakeChips.calls.push_back("request " + key + " " + Flags(flags));
	// Each EBUSY uses up one answer, so a later request succeeds.
	if (fakeChips.busyAnswers > 0) {
		fakeChips.busyAnswers--;
		return EBUSY;
	}
	*lineFd = nextFd++;
	fakeChips.open[*lineFd] = key;
	return 0;
}

int LineGetValue(int lineFd, int *value)
{
	if (fakeChips.dead.count(lineFd) != 0)
		return ENODEV;
	*value = fakeChips.levels[LineKey(lineFd)];
	fakeChips.calls.push_back("get " + LineKey(lineFd) + " -> " + std::to_string(*value));
	return 0;
}

int LineSetConfig(int lineFd, std::uint64_t flags, int value)
{
	// The call is logged before the dead and failure checks, so a refused configuration still
	// shows in calls. A level is logged only for an output.
	fakeChips.calls.push_back("config " + LineKey(lineFd) + " " + Flags(flags) +
	                          ((flags & LineOutput) ? " " + std::to_string(value) : ""));
	if (fakeChips.dead.count(lineFd) != 0)
		return ENODEV;
	if (fakeChips.failSetConfig != 0)
		return fakeChips.failSetConfig;
	if (flags & LineOutput) {
		// Configuring a line as an output clears its forgotten mark, so SetLineLevel's retry after
		// EPERM succeeds.
		fakeChips.levels[LineKey(lineFd)] = value;
		fakeChips.forgotten.erase(LineKey(lineFd));
	}
	return 0;
}

int LineSetValue(int lineFd, int value)
{
	fakeChips.calls.push_back("set " + LineKey(lineFd) + " " + std::to_string(value));
	if (fakeChips.dead.count(lineFd) != 0)
		return ENODEV;
	if (fakeChips.forgotten.count(LineKey(lineFd)) != 0)
		return EPERM;
	fakeChips.levels[LineKey(lineFd)] = value;
	return 0;
}

void LineRelease(int lineFd)
{
	fakeChips.calls.push_back("release " + LineKey(lineFd));
	fakeChips.open.erase(lineFd);
	fakeChips.dead.erase(lineFd);
}
