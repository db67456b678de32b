/*
 * Turns the configuration text into a GpioConfig without touching any chip. ReadGpioConfig opens
 * the path and accepts only a regular file, then ParseGpioConfig hands the stream to ReadLines,
 * which reads it byte by byte, drops comments and passes each line's words to ReadMapping.
 * ReadMapping checks the id, line word and options, then registers the chip through AddChip.
 * Reading carries the state these share: path, current line, the line of each mapping and the
 * caller's message buffer, which Complain fills with the first refusal. A refusal empties the
 * whole config, so no partial mapping survives.
 */
#include "gpiochip/config.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SplitFields stops at this many words, so a line that reaches it is refused rather than silently
// losing its tail: at most 15 words are used, an id, a chip, a line and up to 12 options.
constexpr int MaxFields = 16;
// A mapping's text before its comment; a comment may be as long as it likes.
constexpr int LineSize = 512;

// lineNumber 0 makes Complain name only the file; mappedOn is indexed like config->mappings.
struct Reading {
	const char *path;
	int lineNumber;
	int mappedOn[MaxMappings]; // the file's line of each mapping, for "mapped twice"
	char *message;
	std::size_t size;
};

// The one line that says why the file is refused; "path:line: what", or
// "path: what" for the file as a whole.
void Complain(const Reading &reading, const char *format, ...)
{
	char what[400];
	va_list arguments;
	va_start(arguments, format);
	std::vsnprintf(what, sizeof what, format, arguments);
	va_end(arguments);
	// A long word is cut short in the message, which stays one line.
	if (reading.lineNumber > 0)
		std::snprintf(reading.message, reading.size, "%s:%d: %s", reading.path, reading.lineNumber, what);
	else
		std::snprintf(reading.message, reading.size, "%s: %s", reading.path, what);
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

// Splits in place by writing a NUL over the first separator after each word; "0 gpiochip0 17"
// gives 3 fields. Carriage returns count as blanks, so CRLF files split cleanly.
int SplitFields(char *text, char **fields)
{
	int count = 0;
	char *cursor = text;
	for (;;) {
		cursor += std::strspn(cursor, " \t\r");
		if (*cursor == '\0' || count == MaxFields)
			return count;
		fields[count++] = cursor;
		cursor += std::strcspn(cursor, " \t\r");
		if (*cursor != '\0')
			*cursor++ = '\0';
	}
}

// The chip that word names, one entry however often the file names it that
// way; its index, or -1 after a complaint.
int AddChip(Reading *reading, GpioConfig *config, const char *word, const char *idWord)
{
	// A device path fits the kernel's limits for paths; a label or a
	// gpiochipN the kernel's 31 characters.
	const std::size_t limit = word[0] == '/' ? ChipPathSize - 1 : ChipNameSize - 1;
	// "/dev/gpiochip0" is held to 127 characters, a label or gpiochipN to 31.
	if (std::strlen(word) > limit) {
		Complain(*reading, "no GPIO chip \"%s\": a chip's %s has at most %zu characters", word,
		         word[0] == '/' ? "path" : "name or label", limit);
		return -1;
	}
	// Chips are told apart only by their exact word, so "gpiochip0" and "/dev/gpiochip0" take two
	// entries.
	for (int i = 0; i < config->chipCount; i++)
		if (std::strcmp(config->chips[i].word, word) == 0)
			return i;
	// Checked after the search, so naming a known chip again never counts against the limit.
	if (config->chipCount == MaxChips) {
		Complain(*reading, "GPIO chip \"%s\" of EAPI id %s is one more than the %d chips one file may name",
		         word, idWord, MaxChips);
		return -1;
	}
	GpioChip &chip = config->chips[config->chipCount];
	std::snprintf(chip.word, sizeof chip.word, "%s", word);
	chip.fileLine = reading->lineNumber;
	// -1 marks the chip as not yet opened; reading never opens it.
	chip.fd = -1;
	return config->chipCount++;
}

int ReadLineWord(const Reading &reading, const char *word, const char *chipWord)
{
	if (IsDecimal(word)) {
		std::uint64_t number = 0;
		for (const char *digit = word; *digit != '\0'; digit++) {
			number = number * 10 + static_cast<std::uint64_t>(*digit - '0');
			// The check after each digit keeps number below 2^32 before the next multiply, so the
			// 64-bit value cannot wrap; "4294967296" is refused at its last digit.
			if (number > 0xFFFFFFFFu) {
				Complain(reading, "no line %s on GPIO chip \"%s\": an offset is a 32-bit number", word,
				         chipWord);
				return 1;
			}
		}
		return 0;
	}
	// A non-decimal word is a line name, limited like the kernel's 31 characters.
	if (std::strlen(word) > ChipNameSize - 1) {
		Complain(reading, "no line \"%s\" on GPIO chip \"%s\": a line's name has at most %zu characters",
		         word, chipWord, ChipNameSize - 1);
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
		// A word matching no option leaves flag at 0; repeating an option sets the same bit again
		// and passes.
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
	// The caller passes at least one field, so fields[count - 1] exists.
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
	mapping.fileLine = reading->lineNumber;
	std::uint64_t id = 0;
	// The loop stops as soon as id passes 2^32 - 1, so the 64-bit sum never wraps.
	int idFits = IsDecimal(fields[0]);
	for (const char *digit = fields[0]; idFits && *digit != '\0'; digit++) {
		id = id * 10 + static_cast<std::uint64_t>(*digit - '0');
		idFits = id <= 0xFFFFFFFFu;
	}
	if (!idFits) {
		Complain(*reading, "\"%s\" is not an EAPI id (a decimal number)", fields[0]);
		return 1;
	}
	mapping.id = static_cast<std::uint32_t>(id);
	// The duplicate id is reported before any other fault on the line.
	for (int i = 0; i < config->mappingCount; i++)
		if (config->mappings[i].id == mapping.id) {
			Complain(*reading, "EAPI id %s is mapped twice (first on line %d)", fields[0],
			         reading->mappedOn[i]);
			return 1;
		}
	if (ReadLineWord(*reading, fields[2], fields[1]) != 0)
		return 1;
	if (ReadOptions(*reading, fields + 3, count - 3, &mapping.flags) != 0)
		return 1;
	if (config->mappingCount == MaxMappings) {
		Complain(*reading, "EAPI id %s is one more than the %d mappings one file may hold", fields[0],
		         MaxMappings);
		return 1;
	}
	// A chip added here stays even if the next check refuses the line; that is harmless because
	// any refusal clears the whole config.
	mapping.chip = AddChip(reading, config, fields[1], fields[0]);
	if (mapping.chip < 0)
		return 1;
	std::snprintf(mapping.lineWord, sizeof mapping.lineWord, "%s", fields[2]);
	// The same words twice are the same line whatever the chips are; other
	// spellings of one line show once the chip is there.
	for (int i = 0; i < config->mappingCount; i++)
		if (config->mappings[i].chip == mapping.chip &&
		    std::strcmp(config->mappings[i].lineWord, mapping.lineWord) == 0) {
			Complain(*reading, "line \"%s\" of GPIO chip \"%s\" is mapped twice (first on line %d)",
			         fields[2], fields[1], reading->mappedOn[i]);
			return 1;
		}
	// Written at the same index the mapping takes, so mappedOn[i] is mapping i's line.
	reading->mappedOn[config->mappingCount] = reading->lineNumber;
	config->mappings[config->mappingCount++] = mapping;
	return 0;
}

// What an editor may have put in the file instead of plain text.
int IsUtf16(int first, int second)
{
	// A byte-order mark in either order, or an ASCII byte beside a zero: "0" saved as UTF-16LE
	// starts 0x30 0x00.
	return (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF) ||
	       (first == 0 && second > 0 && second < 0x80) || (first > 0 && first < 0x80 && second == 0);
}

int ReadLines(Reading *reading, GpioConfig *config, std::FILE *file)
{
	char text[LineSize];
	std::size_t length = 0;
	int column = 0;
	int inComment = 0;
	int first = std::getc(file);
	int second = first == EOF ? EOF : std::getc(file);
	if (IsUtf16(first, second)) {
		Complain(*reading, "the file is UTF-16 text; save it as UTF-8 or ASCII");
		return 1;
	}
	const int third = second == EOF ? EOF : std::getc(file);
	// A byte-order mark of UTF-8, which some editors write, is no text.
	const int bom = first == 0xEF && second == 0xBB && third == 0xBF;
	// The look-ahead bytes are replayed into the loop unless they were a UTF-8 mark; a short
	// file's EOF entries end the loop there.
	int pending[3] = {first, second, third};
	int pendingCount = bom ? 0 : 3;
	int pendingAt = 0;
	reading->lineNumber = 1;
	for (;;) {
		const int byte = pendingAt < pendingCount ? pending[pendingAt++] : std::getc(file);
		if (byte == EOF)
			break;
		// Blank and comment-only lines give no fields and are skipped, but still advance the line
		// count.
		if (byte == '\n') {
			text[length] = '\0';
			char *fields[MaxFields];
			const int count = SplitFields(text, fields);
			if (count > 0 && ReadMapping(reading, config, fields, count) != 0)
				return 1;
			reading->lineNumber++;
			length = 0;
			column = 0;
			inComment = 0;
			continue;
		}
		// Columns count bytes from 1, comment bytes and carriage returns included.
		column++;
		// Checked before the comment test, so a NUL is refused even inside a comment.
		if (byte == 0) {
			Complain(*reading, "a NUL byte in column %d: this is no text file", column);
			return 1;
		}
		// Comment bytes are neither checked nor stored, so any UTF-8 may appear there.
		if (inComment)
			continue;
		if (byte == '#') {
			inComment = 1;
			continue;
		}
		if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte > 0x7E) {
			Complain(*reading, "byte 0x%02X in column %d is not printable ASCII%s", byte, column,
			         byte == 0xC2 ? " (a no-break space?)" : "");
			return 1;
		}
		// One byte is kept for the terminator, so a mapping holds at most 511 characters.
		if (length == LineSize - 1) {
			Complain(*reading, "a mapping longer than %d characters", LineSize - 1);
			return 1;
		}
		text[length++] = static_cast<char>(byte);
	}
	if (std::ferror(file)) {
		// A read error belongs to no line, so the message names only the file.
		reading->lineNumber = 0;
		Complain(*reading, "%s", std::strerror(errno));
		return 1;
	}
	// The last line may lack a newline and is parsed here.
	text[length] = '\0';
	char *fields[MaxFields];
	const int count = SplitFields(text, fields);
	return count > 0 ? ReadMapping(reading, config, fields, count) : 0;
}

} // namespace

int ParseGpioConfig(const char *path, std::FILE *file, GpioConfig *config, char *message, std::size_t size)
{
	*config = {};
	// Emptied first so a clean success leaves no text for the caller to print.
	message[0] = '\0';
	Reading reading = {path, 0, {}, message, size};
	if (std::snprintf(config->path, sizeof config->path, "%s", path) >= static_cast<int>(sizeof config->path)) {
		Complain(reading, "the path is longer than %zu characters", sizeof config->path - 1);
		return 1;
	}
	if (ReadLines(&reading, config, file) != 0) {
		*config = {};
		return 1;
	}
	// Mapping nothing is only a warning: the message is set but 0 is returned.
	if (config->mappingCount == 0) {
		reading.lineNumber = 0;
		Complain(reading, "maps no EAPI id to a GPIO line; every switch fails until it does");
	}
	return 0;
}

int ReadGpioConfig(const char *path, GpioConfig *config, char *message, std::size_t size)
{
	*config = {};
	Reading reading = {path, 0, {}, message, size};
	// Not blocking, so that a FIFO is refused instead of waited on.
	const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0) {
		Complain(reading, "%s", std::strerror(errno));
		return 1;
	}
	struct stat status;
	if (fstat(fd, &status) != 0) {
		Complain(reading, "%s", std::strerror(errno));
		close(fd);
		return 1;
	}
	if (!S_ISREG(status.st_mode)) {
		// Names the file's kind for the message; anything else is reported as "not a file".
		const char *kind = S_ISDIR(status.st_mode)    ? "a directory"
		                   : S_ISFIFO(status.st_mode) ? "a FIFO"
		                   : S_ISCHR(status.st_mode)  ? "a character device"
		                   : S_ISBLK(status.st_mode)  ? "a block device"
		                   : S_ISSOCK(status.st_mode) ? "a socket"
		                                              : "not a file";
		Complain(reading, "%s, not a regular file", kind);
		close(fd);
		return 1;
	}
	// Once fdopen succeeds, fclose also closes fd; on failure fd is closed directly.
	std::FILE *file = fdopen(fd, "r");
	if (file == nullptr) {
		Complain(reading, "%s", std::strerror(errno));
		close(fd);
		return 1;
	}
	const int failed = ParseGpioConfig(path, file, config, message, size);
	std::fclose(file);
	return failed;
}
