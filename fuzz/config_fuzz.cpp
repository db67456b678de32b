// The GPIO library's configuration reader on any text: it accepts or refuses
// the file, never touches a chip, and what it keeps or says is sound. A
// refusal is one line of printable ASCII that names the file and leaves
// nothing mapped; an accepted file maps each id and each line once, with
// words that a chip or line could have, and takes nothing yet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpiochip/config.h"

namespace {

const char Path[] = "gpio.conf";

void Check(bool condition, const char *message)
{
	if (!condition) {
		std::fprintf(stderr, "broken invariant: %s\n", message);
		std::abort();
	}
}

bool Printable(const char *text)
{
	for (; *text != '\0'; text++)
		if (*text < 0x21 || *text > 0x7E)
			return false;
	return true;
}

int Parse(const std::uint8_t *data, std::size_t size, GpioConfig *config)
{
	// fmemopen wants room even for no bytes.
	static const std::uint8_t none = 0;
	std::FILE *file = fmemopen(const_cast<std::uint8_t *>(size == 0 ? &none : data), size, "r");
	Check(file != nullptr, "fmemopen failed");
	char message[ConfigMessageSize];
	std::memset(message, 'X', sizeof message);
	const int result = ParseGpioConfig(Path, file, config, message, sizeof message);
	std::fclose(file);

	Check(result == 0 || result == 1, "a result other than 0 and 1");
	Check(std::memchr(message, '\0', sizeof message) != nullptr, "the message is not terminated");
	for (const char *c = message; *c != '\0'; c++)
		Check(*c >= 0x20 && *c <= 0x7E, "the message is not one line of printable ASCII");
	if (result != 0) {
		Check(std::strncmp(message, Path, sizeof Path - 1) == 0 && message[sizeof Path - 1] == ':',
		      "a refusal that does not name the file");
		Check(config->mappingCount == 0 && config->chipCount == 0, "a refused file maps something");
		return result;
	}
	Check(config->mappingCount >= 0 && config->mappingCount <= MaxMappings, "too many mappings");
	Check(config->chipCount >= 0 && config->chipCount <= MaxChips, "too many chips");
	Check((message[0] == '\0') == (config->mappingCount > 0), "a warning beside mappings, or none without");
	std::vector<bool> used(static_cast<std::size_t>(config->chipCount), false);
	for (int i = 0; i < config->mappingCount; i++) {
		const GpioMapping &mapping = config->mappings[i];
		Check(mapping.chip >= 0 && mapping.chip < config->chipCount, "a mapping of no chip");
		used[static_cast<std::size_t>(mapping.chip)] = true;
		Check(mapping.lineWord[0] != '\0' && Printable(mapping.lineWord), "an empty or unprintable line");
		Check(std::strlen(mapping.lineWord) < ChipNameSize, "a line word the kernel cannot have");
		Check((mapping.flags & ~(LineActiveLow | LineOpenDrain | LineOpenSource)) == 0, "an unknown flag");
		Check((mapping.flags & (LineOpenDrain | LineOpenSource)) != (LineOpenDrain | LineOpenSource),
		      "open-drain and open-source together");
		Check(mapping.lineFd == -1 && !mapping.found && !mapping.output && !mapping.held,
		      "reading the text took a line");
		for (int j = 0; j < i; j++) {
			const GpioMapping &other = config->mappings[j];
			Check(other.id != mapping.id, "an id mapped twice");
			Check(other.chip != mapping.chip || std::strcmp(other.lineWord, mapping.lineWord) != 0,
			      "a line mapped twice");
		}
	}
	for (int i = 0; i < config->chipCount; i++) {
		const GpioChip &chip = config->chips[i];
		Check(chip.word[0] != '\0' && Printable(chip.word), "an empty or unprintable chip");
		Check(chip.fd == -1, "reading the text opened a chip");
		Check(used[static_cast<std::size_t>(i)], "a chip that no mapping names");
		for (int j = 0; j < i; j++)
			Check(std::strcmp(config->chips[j].word, chip.word) != 0, "one chip word twice");
	}
	return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static GpioConfig config;
	static GpioConfig marked;
	const int result = Parse(data, size, &config);
	// A UTF-8 byte-order mark in front changes nothing.
	if (size >= 1 && data[0] != 0xEF) {
		std::vector<std::uint8_t> withMark = {0xEF, 0xBB, 0xBF};
		withMark.insert(withMark.end(), data, data + size);
		Check(Parse(withMark.data(), withMark.size(), &marked) == result, "a byte-order mark changed the result");
		Check(marked.mappingCount == config.mappingCount, "a byte-order mark changed the mappings");
	}
	return 0;
}
