// Runs a fuzz target once over every file of the folders it is given, so
// that the seed corpus is checked on every test run, not only while fuzzing.
// A broken invariant aborts, as it does under the fuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
	int inputs = 0;
	for (int i = 1; i < argc; i++) {
		for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(argv[i])) {
			std::ifstream file(entry.path(), std::ios::binary);
			const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
			// libFuzzer never hands over a null pointer, not even for no bytes.
			static const std::uint8_t none = 0;
			LLVMFuzzerTestOneInput(bytes.empty() ? &none : reinterpret_cast<const std::uint8_t *>(bytes.data()),
			                       bytes.size());
			inputs++;
		}
	}
	if (inputs == 0) {
		std::fprintf(stderr, "no inputs to replay\n");
		return 1;
	}
	std::printf("%d inputs replayed\n", inputs);
	return 0;
}
