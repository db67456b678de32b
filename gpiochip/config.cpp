#include "gpiochip/config.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int MaxFields = 16;
constexpr int LineSize = 512;

struct Reading {
	const char *path;
	int lineNumber;
	int mappedOn[MaxMappings]; // the file's line of each mapping, for "mapped twice"
};

// One line on standard error, written at once so that it stays one line in
// a journal that other writers share.
void Complain(const Reading &reading, const char *format, ...)
{
	char message[400];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(message, sizeof message, format, arguments);
	va_end(arguments);
	char line[600];
	if (reading.lineNumber > 0)
		std::snprintf(line, sizeof line, "%s:%d: %s\n", reading.path, reading.lineNumber, message);
	else
		std::snprintf(line, sizeof line, "%s: %s\n", reading.path, message);
	std::fputs(line, stderr);
}

int IsDecimal(const char *word)
{
	if (*word == '\0')
		return 0;
	for (; *word != '\0'; word++)
		if (*word < '0' || *word > '9')
			return 0;
	return 1;
}

// A decimal number that fits 32 bits; 0 on success.
int ReadNumber(const char *word, std::uint32_t *value)
{
	if (!IsDecimal(word))
		return 1;
	std::uint64_t number = 0;
	for (; *word != '\0'; word++) {
		number = number * 10 + static_cast<std::uint64_t>(*word - '0');
		if (number > 0xFFFFFFFFu)
			return 1;
	}
	*value = static_cast<std::uint32_t>(number);
	return 0;
}

int SplitFields(char *text, char **fields)
{
	int count = 0;
	char *cursor = text;
	for (;;) {
		cursor += std::strspn(cursor, " \t\r\n");
		if (*cursor == '\0' || count == MaxFields)
			return count;
		fields[count++] = cursor;
		cursor += std::strcspn(cursor, " \t\r\n");
		if (*cursor != '\0')
			*cursor++ = '\0';
	}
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

int IsChipName(const char *word)
{
	return std::strncmp(word, "gpiochip", 8) == 0 && IsDecimal(word + 8);
}

// The chip that word names, opened once however often and however it is
// named; its index, or -1 after a complaint.
int FindChip(const Reading &reading, GpioConfig *config, const char *word)
{
	char path[ChipPathSize];
	if (word[0] == '/') {
		if (std::snprintf(path, sizeof path, "%s", word) >= static_cast<int>(sizeof path)) {
			Complain(reading, "no GPIO chip \"%s\"", word);
			return -1;
		}
	} else if (IsChipName(word)) {
		std::snprintf(path, sizeof path, "/dev/%s", word);
	} else {
		LabelSearch search = {word, {}, 0};
		ChipForEach(MatchLabel, &search);
		if (search.matches == 0) {
			Complain(reading, "no GPIO chip \"%s\"", word);
			return -1;
		}
		if (search.matches > 1) {
			Complain(reading, "%d GPIO chips have the label \"%s\"; name the chip as gpiochipN",
			         search.matches, word);
			return -1;
		}
		std::memcpy(path, search.path, sizeof path);
	}

	int fd;
	ChipInfo info;
	const int error = ChipOpen(path, &fd, &info);
	if (error == ENOENT || error == ENODEV || error == ENXIO) {
		Complain(reading, "no GPIO chip \"%s\"", word);
		return -1;
	}
	if (error == ENOTTY || error == EINVAL) {
		Complain(reading, "\"%s\" is not a GPIO chip", word);
		return -1;
	}
	if (error != 0) {
		Complain(reading, "cannot open GPIO chip \"%s\" (%s): %s", word, path, std::strerror(error));
		return -1;
	}
	for (int i = 0; i < config->chipCount; i++)
		if (std::strcmp(config->chips[i].name, info.name) == 0) {
			ChipClose(fd);
			return i;
		}
	if (config->chipCount == MaxChips) {
		ChipClose(fd);
		Complain(reading, "GPIO chip \"%s\" is one more than the %d chips one file may name", word,
		         MaxChips);
		return -1;
	}
	GpioChip &chip = config->chips[config->chipCount];
	std::memcpy(chip.name, info.name, sizeof chip.name);
	chip.lines = info.lines;
	chip.fd = fd;
	return config->chipCount++;
}

// The line that word names on chip: its offset, or by its name. 0 on success.
int FindLine(const Reading &reading, const GpioChip &chip, const char *chipWord, const char *word,
             std::uint32_t *offset)
{
	if (IsDecimal(word)) {
		if (ReadNumber(word, offset) != 0 || *offset >= chip.lines) {
			Complain(reading, "no line %s on GPIO chip \"%s\", which has %u lines (0 to %u)", word,
			         chipWord, chip.lines, chip.lines - 1);
			return 1;
		}
		return 0;
	}
	int matches = 0;
	for (std::uint32_t line = 0; line < chip.lines; line++) {
		char name[ChipNameSize];
		char consumer[ChipNameSize];
		if (LineName(chip.fd, line, name, consumer) == 0 && std::strcmp(name, word) == 0) {
			if (matches++ == 0)
				*offset = line;
		}
	}
	if (matches == 0) {
		Complain(reading, "no line \"%s\" on GPIO chip \"%s\"", word, chipWord);
		return 1;
	}
	if (matches > 1) {
		Complain(reading, "%d lines of GPIO chip \"%s\" are named \"%s\"; name the line by its offset",
		         matches, chipWord, word);
		return 1;
	}
	return 0;
}

int ReadOptions(const Reading &reading, char **words, int count, std::uint64_t *flags)
{
	static const struct {
		const char *word;
		std::uint64_t flag;
	} Options[] = {
		{"active-low", LineActiveLow},
		{"open-drain", LineOpenDrain},
		{"open-source", LineOpenSource},
	};
	*flags = 0;
	for (int i = 0; i < count; i++) {
		std::uint64_t flag = 0;
		for (const auto &option : Options)
			if (std::strcmp(words[i], option.word) == 0)
				flag = option.flag;
		if (flag == 0) {
			Complain(reading, "unknown option \"%s\" (options: active-low, open-drain, open-source)",
			         words[i]);
			return 1;
		}
		*flags |= flag;
	}
	if ((*flags & LineOpenDrain) && (*flags & LineOpenSource)) {
		Complain(reading, "\"open-drain\" and \"open-source\" exclude each other");
		return 1;
	}
	return 0;
}

int ReadMapping(Reading *reading, GpioConfig *config, char **fields, int count)
{
	if (count < 3) {
		Complain(*reading, "\"%s\": a mapping is an EAPI id, a chip and a line", fields[count - 1]);
		return 1;
	}
	if (count == MaxFields) {
		Complain(*reading, "\"%s\": too many words", fields[count - 1]);
		return 1;
	}
	GpioMapping mapping = {};
	mapping.lineFd = -1;
	if (ReadNumber(fields[0], &mapping.id) != 0) {
		Complain(*reading, "\"%s\" is not an EAPI id (a decimal number)", fields[0]);
		return 1;
	}
	for (int i = 0; i < config->mappingCount; i++)
		if (config->mappings[i].id == mapping.id) {
			Complain(*reading, "EAPI id %s is mapped twice (first on line %d)", fields[0],
			         reading->mappedOn[i]);
			return 1;
		}
	mapping.chip = FindChip(*reading, config, fields[1]);
	if (mapping.chip < 0)
		return 1;
	if (FindLine(*reading, config->chips[mapping.chip], fields[1], fields[2], &mapping.offset) != 0)
		return 1;
	for (int i = 0; i < config->mappingCount; i++)
		if (config->mappings[i].chip == mapping.chip && config->mappings[i].offset == mapping.offset) {
			Complain(*reading, "line \"%s\" of GPIO chip \"%s\" is mapped twice (first on line %d)",
			         fields[2], fields[1], reading->mappedOn[i]);
			return 1;
		}
	if (ReadOptions(*reading, fields + 3, count - 3, &mapping.flags) != 0)
		return 1;
	if (config->mappingCount == MaxMappings) {
		Complain(*reading, "EAPI id %s is one more than the %d mappings one file may hold", fields[0],
		         MaxMappings);
		return 1;
	}
	reading->mappedOn[config->mappingCount] = reading->lineNumber;
	config->mappings[config->mappingCount++] = mapping;
	return 0;
}

int ReadLines(Reading *reading, GpioConfig *config, FILE *file)
{
	char text[LineSize];
	while (std::fgets(text, sizeof text, file) != nullptr) {
		reading->lineNumber++;
		if (std::strchr(text, '\n') == nullptr && !std::feof(file)) {
			Complain(*reading, "line longer than %d characters", LineSize - 2);
			return 1;
		}
		char *comment = std::strchr(text, '#');
		if (comment != nullptr)
			*comment = '\0';
		char *fields[MaxFields];
		const int count = SplitFields(text, fields);
		if (count > 0 && ReadMapping(reading, config, fields, count) != 0)
			return 1;
	}
	if (std::ferror(file)) {
		reading->lineNumber = 0;
		Complain(*reading, "%s", std::strerror(errno));
		return 1;
	}
	return 0;
}

} // namespace

int ReadGpioConfig(const char *path, GpioConfig *config)
{
	*config = {};
	Reading reading = {path, 0, {}};
	FILE *file = std::fopen(path, "r");
	if (file == nullptr) {
		Complain(reading, "%s", std::strerror(errno));
		return 1;
	}
	const int failed = ReadLines(&reading, config, file);
	std::fclose(file);
	if (failed) {
		CloseGpioConfig(config);
		return 1;
	}
	if (config->mappingCount == 0) {
		reading.lineNumber = 0;
		Complain(reading, "maps no EAPI id to a GPIO line; every switch fails until it does");
	}
	return 0;
}

void CloseGpioConfig(GpioConfig *config)
{
	for (int i = 0; i < config->mappingCount; i++)
		if (config->mappings[i].lineFd >= 0)
			LineRelease(config->mappings[i].lineFd);
	for (int i = 0; i < config->chipCount; i++)
		ChipClose(config->chips[i].fd);
	*config = {};
}
