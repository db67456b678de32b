#include "gpiochip/lines.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// A server that is being replaced lets go of its lines a moment after the
// new one starts; a line held longer is someone else's.
constexpr int BusyRetryMilliseconds = 1000;
constexpr int BusyRetryStep = 50;

const char LookingAgain[] = "; looking for it again about once a second";

std::uint32_t Hash(const char *text)
{
	std::uint32_t hash = 2166136261u;
	for (; *text != '\0'; text++)
		hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
	return hash | 1; // 0 stands for "nothing said"
}

// One line on standard error, written at once so that it stays one line in
// a journal that other writers share: "path:line: what".
void Say(const GpioConfig &config, int fileLine, const char *format, ...)
{
	char what[400];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(what, sizeof what, format, arguments);
	va_end(arguments);
	// Room for the longest path, line number and what.
	char line[ConfigPathSize + 16 + sizeof what];
	std::snprintf(line, sizeof line, "%s:%d: %s\n", config.path, fileLine, what);
	std::fputs(line, stderr);
}

std::uint32_t HashOf(const char *what, const char *more, char *text, std::size_t size)
{
	std::snprintf(text, size, "%s%s", what, more);
	return Hash(text);
}

// The same, unless it is what was said last about the same thing: a chip or
// line that stays missing is said once, not on every call.
void SayOnce(const GpioConfig &config, int fileLine, std::uint32_t *said, const char *what, const char *more)
{
	char text[ConfigMessageSize];
	const std::uint32_t hash = HashOf(what, more, text, sizeof text);
	if (*said == hash)
		return;
	*said = hash;
	Say(config, fileLine, "%s", text);
}

int IsChipName(const char *word)
{
	if (std::strncmp(word, "gpiochip", 8) != 0 || word[8] == '\0')
		return 0;
	for (const char *digit = word + 8; *digit != '\0'; digit++)
		if (*digit < '0' || *digit > '9')
			return 0;
	return 1;
}

void SleepMilliseconds(int milliseconds)
{
	timespec pause = {0, static_cast<long>(milliseconds) * 1000000L};
	while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
	}
}

// Its driver has let go of the chip: the requests are dead, and the chip
// comes back, if at all, as a new device, maybe under another gpiochipN.
void LoseChip(GpioConfig *config, int index)
{
	GpioChip &chip = config->chips[index];
	if (chip.fd < 0)
		return;
	for (int i = 0; i < config->mappingCount; i++) {
		GpioMapping &mapping = config->mappings[i];
		if (mapping.chip != index)
			continue;
		if (mapping.lineFd >= 0)
			LineRelease(mapping.lineFd);
		mapping.lineFd = -1;
		mapping.output = 0;
		mapping.found = 0;
	}
	ChipClose(chip.fd);
	chip.fd = -1;
	Say(*config, chip.fileLine, "GPIO chip \"%s\" (%s) is gone%s", chip.word, chip.name, LookingAgain);
	// That it is missing now has been said.
	char missing[300];
	char text[ConfigMessageSize];
	std::snprintf(missing, sizeof missing, "no GPIO chip \"%s\"", chip.word);
	chip.said = HashOf(missing, LookingAgain, text, sizeof text);
	config->lookNow = 1;
}

// Why a call on a mapped line failed, on standard error, so that the
// service's journal says what the reply "Error" cannot.
EApiStatus_t LineFailed(GpioConfig *config, const GpioMapping &mapping, const char *what, int error,
                        EApiStatus_t status)
{
	const GpioChip &chip = config->chips[mapping.chip];
	char line[300];
	std::snprintf(line, sizeof line, "EAPI id %u (line %u of %s): %s: %s\n", mapping.id, mapping.offset,
	              chip.name, what, std::strerror(error));
	std::fputs(line, stderr);
	if (error == ENODEV)
		LoseChip(config, mapping.chip);
	return status;
}

struct LabelSearch {
	const char *label;
	char path[ChipPathSize];
	int matches;
};

int MatchLabel(const char *path, void *context)
{
	LabelSearch *search = static_cast<LabelSearch *>(context);
	int fd;
	ChipInfo info;
	if (ChipOpen(path, &fd, &info) != 0)
		return 0;
	ChipClose(fd);
	if (std::strcmp(info.label, search->label) == 0) {
		if (search->matches++ == 0)
			std::snprintf(search->path, sizeof search->path, "%s", path);
	}
	return 0;
}

// Opens the chip as the file names it; 0, or 1 with why in problem.
int OpenChip(GpioChip *chip, char *problem, std::size_t size)
{
	const char *word = chip->word;
	char path[ChipPathSize];
	if (word[0] == '/') {
		std::snprintf(path, sizeof path, "%s", word);
	} else if (IsChipName(word)) {
		if (std::snprintf(path, sizeof path, "/dev/%s", word) >= static_cast<int>(sizeof path)) {
			std::snprintf(problem, size, "no GPIO chip \"%s\"", word);
			return 1;
		}
	} else {
		LabelSearch search = {word, {}, 0};
		ChipForEach(MatchLabel, &search);
		if (search.matches == 0) {
			std::snprintf(problem, size, "no GPIO chip \"%s\"", word);
			return 1;
		}
		if (search.matches > 1) {
			std::snprintf(problem, size, "%d GPIO chips have the label \"%s\"; name the chip as gpiochipN",
			              search.matches, word);
			return 1;
		}
		std::memcpy(path, search.path, sizeof path);
	}

	int fd;
	ChipInfo info;
	const int error = ChipOpen(path, &fd, &info);
	if (error == ENOENT || error == ENODEV || error == ENXIO)
		std::snprintf(problem, size, "no GPIO chip \"%s\"", word);
	else if (error == ENOTTY || error == EINVAL)
		std::snprintf(problem, size, "\"%s\" is not a GPIO chip", word);
	else if (error != 0)
		std::snprintf(problem, size, "cannot open GPIO chip \"%s\" (%s): %s", word, path, std::strerror(error));
	if (error != 0)
		return 1;
	std::memcpy(chip->name, info.name, sizeof chip->name);
	chip->lines = info.lines;
	chip->fd = fd;
	return 0;
}

// Drivers that return a released line to an input unless their module's
// parameter persist_gpio_outputs is set; their kernels from before the
// parameter always do. What follows the fix in the message: where it holds.
struct LineDropper {
	const char *module;
	const char *where;
};
const LineDropper LineDroppers[] = {
	{"pinctrl_bcm2835", " (kernel 6.11 or later; Raspberry Pi OS keeps lines by default)"},
};

// Raspberry Pi's own kernels keep a released output as it is, with or
// without the parameter: their releases carry "+rpt" (Raspberry Pi OS
// since its Debian 12 edition) or end in "+" ("6.1.21-v8+").
int RaspberryPiKernel(const char *release)
{
	const std::size_t length = std::strlen(release);
	return std::strstr(release, "+rpt") != nullptr || (length > 0 && release[length - 1] == '+');
}

// A lamp on a chip whose driver returns released lines to inputs goes dark
// whenever the program ends, though the program leaves its level as it is:
// said once for the driver, when a chip of it is first opened, with the
// kernel's fix.
void SayWhatReleaseDoes(GpioConfig *config, GpioChip *chip)
{
	if (chip->releaseSeen)
		return;
	chip->releaseSeen = 1;
	ChipRelease release;
	ChipReleaseInfo(chip->fd, &release);
	if (release.module[0] == '\0' || release.keepsOutputs == 1)
		return;
	for (int i = 0; i < config->chipCount; i++)
		if (std::strcmp(config->chips[i].releaseSaid, release.module) == 0)
			return;
	const char *where = "";
	int known = 0;
	for (const LineDropper &dropper : LineDroppers) {
		if (std::strcmp(dropper.module, release.module) == 0) {
			where = dropper.where;
			known = 1;
		}
	}
	char why[160];
	if (release.keepsOutputs == 0)
		std::snprintf(why, sizeof why, "%s.persist_gpio_outputs=N", release.module);
	else if (known && !RaspberryPiKernel(release.kernel))
		std::snprintf(why, sizeof why, "kernel %s has no %s.persist_gpio_outputs", release.kernel, release.module);
	else
		return;
	Say(*config, chip->fileLine,
	    "GPIO chip \"%s\" returns released lines to inputs: its lamps go dark when the program ends (%s); "
	    "to keep them lit, put %s.persist_gpio_outputs=1 on the kernel command line%s",
	    chip->word, why, release.module, where);
	std::memcpy(chip->releaseSaid, release.module, sizeof chip->releaseSaid);
}

enum LineSearch { LineFound, LineMissing, LineTwice };

// The line that the mapping names on its open chip: its offset, or by its
// name.
LineSearch FindLine(const GpioConfig &config, GpioMapping *mapping, char *problem, std::size_t size)
{
	const GpioChip &chip = config.chips[mapping->chip];
	const char *word = mapping->lineWord;
	std::uint32_t offset = 0;
	if (word[0] >= '0' && word[0] <= '9') {
		// The text has been read: a number of 32 bits.
		for (const char *digit = word; *digit != '\0'; digit++)
			offset = offset * 10 + static_cast<std::uint32_t>(*digit - '0');
		if (offset >= chip.lines) {
			std::snprintf(problem, size, "no line %s on GPIO chip \"%s\", which has %u lines (0 to %u)", word,
			              chip.word, chip.lines, chip.lines - 1);
			return LineMissing;
		}
	} else {
		int matches = 0;
		for (std::uint32_t line = 0; line < chip.lines; line++) {
			char name[ChipNameSize];
			char consumer[ChipNameSize];
			int used;
			if (LineName(chip.fd, line, name, consumer, &used) == 0 && std::strcmp(name, word) == 0) {
				if (matches++ == 0)
					offset = line;
			}
		}
		if (matches == 0) {
			std::snprintf(problem, size, "no line \"%s\" on GPIO chip \"%s\"", word, chip.word);
			return LineMissing;
		}
		if (matches > 1) {
			std::snprintf(problem, size, "%d lines of GPIO chip \"%s\" are named \"%s\"; name the line by its offset",
			              matches, chip.word, word);
			return LineMissing;
		}
	}
	for (int i = 0; i < config.mappingCount; i++) {
		const GpioMapping &other = config.mappings[i];
		if (&other != mapping && other.found && other.offset == offset &&
		    std::strcmp(config.chips[other.chip].name, chip.name) == 0) {
			std::snprintf(problem, size, "line \"%s\" of GPIO chip \"%s\" is mapped twice (first on line %d)",
			              word, chip.word, other.fileLine);
			return LineTwice;
		}
	}
	mapping->offset = offset;
	return LineFound;
}

// Looks for every chip and line that is missing, and takes the lines that
// were outputs again. 1, with message, when two mappings are one line and
// that is a mistake to refuse the file for (at the start).
int LookForMissing(GpioConfig *config, char *message, std::size_t size)
{
	char problem[300];
	for (int i = 0; i < config->chipCount; i++) {
		GpioChip &chip = config->chips[i];
		if (chip.fd >= 0)
			continue;
		if (OpenChip(&chip, problem, sizeof problem) != 0) {
			SayOnce(*config, chip.fileLine, &chip.said, problem, LookingAgain);
			continue;
		}
		if (chip.said != 0)
			Say(*config, chip.fileLine, "found GPIO chip \"%s\" as %s", chip.word, chip.name);
		chip.said = 0;
		SayWhatReleaseDoes(config, &chip);
	}
	for (int i = 0; i < config->mappingCount; i++) {
		GpioMapping &mapping = config->mappings[i];
		const GpioChip &chip = config->chips[mapping.chip];
		if (chip.fd < 0 || mapping.found)
			continue;
		const LineSearch search = FindLine(*config, &mapping, problem, sizeof problem);
		if (search == LineTwice && message != nullptr) {
			std::snprintf(message, size, "%s:%d: %s", config->path, mapping.fileLine, problem);
			return 1;
		}
		if (search != LineFound) {
			SayOnce(*config, mapping.fileLine, &mapping.said, problem, search == LineMissing ? LookingAgain : "");
			continue;
		}
		if (mapping.said != 0)
			Say(*config, mapping.fileLine, "found line \"%s\" of GPIO chip \"%s\"", mapping.lineWord, chip.word);
		mapping.said = 0;
		mapping.found = 1;
		if (mapping.held)
			MakeOutput(config, &mapping);
	}
	return 0;
}

// Requests the line for the library, waiting out a short-lived holder.
EApiStatus_t TakeLine(GpioConfig *config, GpioMapping *mapping, std::uint64_t flags)
{
	const GpioChip &chip = config->chips[mapping->chip];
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
		int used = 0;
		char what[80] = "cannot take the line"; // its holder let go since the last try
		if (LineName(chip.fd, mapping->offset, name, consumer, &used) == 0 && used) {
			if (consumer[0] == '\0')
				std::snprintf(what, sizeof what, "held by the kernel");
			else
				std::snprintf(what, sizeof what, "held by \"%s\"", consumer);
		}
		return LineFailed(config, *mapping, what, error, EAPI_STATUS_BUSY_COLLISION);
	}
	return LineFailed(config, *mapping, "cannot take the line", error, EAPI_STATUS_ERROR);
}

// The line's chip is open and the line found on it; while not, every call
// on it fails (and the reason has been said).
int Ready(const GpioConfig &config, const GpioMapping &mapping)
{
	return config.chips[mapping.chip].fd >= 0 && mapping.found;
}

} // namespace

int OpenGpioLines(GpioConfig *config, char *message, std::size_t size)
{
	message[0] = '\0';
	config->lookedAt = ChipClock();
	config->devStamp = ChipDevStamp();
	return LookForMissing(config, message, size);
}

void RefreshGpioLines(GpioConfig *config)
{
	int missing = 0;
	for (int i = 0; i < config->chipCount; i++) {
		if (config->chips[i].fd >= 0 && ChipCheck(config->chips[i].fd) == ENODEV)
			LoseChip(config, i);
		missing |= config->chips[i].fd < 0;
	}
	for (int i = 0; i < config->mappingCount; i++)
		missing |= !config->mappings[i].found;
	if (!missing)
		return;
	// A look costs a walk through /dev and the chips' lines; a device that
	// came or went is worth one at once, else once a second is enough.
	const std::int64_t now = ChipClock();
	const std::int64_t stamp = ChipDevStamp();
	if (!config->lookNow && stamp == config->devStamp && now - config->lookedAt < LookEveryMilliseconds)
		return;
	config->lookNow = 0;
	config->lookedAt = now;
	config->devStamp = stamp;
	LookForMissing(config, nullptr, 0);
}

// The first time, the line is taken as it is and becomes an output at the
// level it has: a lamp that is lit stays lit, without a flicker, when a new
// server or a one-shot run takes over. A line that is an input drives
// nothing: most pin controllers (the upstream BCM2835 among them) return a
// released line to an input, and then its level is whatever the wiring
// pulls it to, so it becomes an output at OFF. Taken again after its chip
// came back, it becomes an output at the level it had.
EApiStatus_t MakeOutput(GpioConfig *config, GpioMapping *mapping)
{
	if (!Ready(*config, *mapping))
		return EAPI_STATUS_ERROR;
	if (mapping->lineFd >= 0 && mapping->output)
		return EAPI_STATUS_SUCCESS;
	if (mapping->lineFd < 0) {
		const EApiStatus_t status = TakeLine(config, mapping, mapping->flags & LineActiveLow);
		if (status != EAPI_STATUS_SUCCESS)
			return status;
	}
	int level = mapping->level;
	int output = 1;
	if (!mapping->held && LineIsOutput(config->chips[mapping->chip].fd, mapping->offset, &output) == 0 && !output) {
		level = 0;
	} else if (!mapping->held) {
		const int error = LineGetValue(mapping->lineFd, &level);
		if (error != 0)
			return LineFailed(config, *mapping, "cannot read the level", error, EAPI_STATUS_READ_ERROR);
	}
	const int error = LineSetConfig(mapping->lineFd, LineOutput | mapping->flags, level);
	if (error != 0)
		return LineFailed(config, *mapping, "cannot make it an output", error, EAPI_STATUS_WRITE_ERROR);
	mapping->output = 1;
	mapping->held = 1;
	mapping->level = level;
	return EAPI_STATUS_SUCCESS;
}

EApiStatus_t MakeInput(GpioConfig *config, GpioMapping *mapping)
{
	if (!Ready(*config, *mapping))
		return EAPI_STATUS_ERROR;
	const std::uint64_t flags = LineInput | (mapping->flags & LineActiveLow);
	if (mapping->lineFd < 0) {
		const EApiStatus_t status = TakeLine(config, mapping, flags);
		if (status != EAPI_STATUS_SUCCESS)
			return status;
	} else if (mapping->output) {
		const int error = LineSetConfig(mapping->lineFd, flags, 0);
		if (error != 0)
			return LineFailed(config, *mapping, "cannot make it an input", error, EAPI_STATUS_WRITE_ERROR);
	}
	mapping->output = 0;
	mapping->held = 0;
	return EAPI_STATUS_SUCCESS;
}

EApiStatus_t SetLineLevel(GpioConfig *config, GpioMapping *mapping, int level)
{
	if (!Ready(*config, *mapping))
		return EAPI_STATUS_ERROR;
	if (mapping->lineFd < 0 || !mapping->output)
		return EAPI_STATUS_INVALID_DIRECTION;
	int error = LineSetValue(mapping->lineFd, level);
	if (error == EPERM) {
		// The kernel forgets that an open-source or open-drain line is an
		// output when its state is read back while it floats (a read of
		// /sys/kernel/debug/gpio does that) and then refuses levels; its
		// output configuration, at the level wanted, makes it one again.
		error = LineSetConfig(mapping->lineFd, LineOutput | mapping->flags, level);
		if (error == 0)
			error = LineSetValue(mapping->lineFd, level);
	}
	if (error != 0)
		return LineFailed(config, *mapping, "cannot set the level", error, EAPI_STATUS_WRITE_ERROR);
	mapping->level = level;
	return EAPI_STATUS_SUCCESS;
}

void CloseGpioLines(GpioConfig *config)
{
	for (int i = 0; i < config->mappingCount; i++)
		if (config->mappings[i].lineFd >= 0)
			LineRelease(config->mappings[i].lineFd);
	for (int i = 0; i < config->chipCount; i++)
		if (config->chips[i].fd >= 0)
			ChipClose(config->chips[i].fd);
	*config = {};
}
