// The GPIO character device library against pretend chips: what its
// configuration file may say and what it answers, and in which order it
// asks the kernel for what when a lamp is switched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>

#include "gpiochip/tests/fake_chip.h"
#include "outputs/eapi.h"
#include "tests/support/case_name.h"

namespace {

const char ConfigFile[] = "gpiochip_test.conf";

class Library : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetFakeChips();
		setenv("EAPI_GPIO_CONFIG", ConfigFile, 1);
	}
	void TearDown() override
	{
		EApiLibUnInitialize();
		EXPECT_TRUE(fakeChips.open.empty()) << "a chip or line is still open";
		std::remove(ConfigFile);
	}

	// Writes the file, initialises the library and returns what it said
	// on standard error.
	std::string Initialize(const std::string &text, EApiStatus_t expected = EAPI_STATUS_SUCCESS)
	{
		std::ofstream(ConfigFile) << text;
		testing::internal::CaptureStderr();
		EXPECT_EQ(EApiLibInitialize(), expected);
		return testing::internal::GetCapturedStderr();
	}

	// The ids 0 to 7 that the library answers for.
	std::vector<EApiId_t> Mapped(void)
	{
		std::vector<EApiId_t> ids;
		for (EApiId_t id = 0; id < 8; id++) {
			std::uint32_t inputs = 0, outputs = 0;
			if (EApiGPIOGetDirectionCaps(id, &inputs, &outputs) == EAPI_STATUS_SUCCESS)
				ids.push_back(id);
		}
		return ids;
	}
};

struct ConfigCase {
	const char *name;
	std::string text;
	EApiStatus_t status; // of the initialisation
	std::vector<EApiId_t> mapped;
	std::string error; // what standard error says after "gpiochip_test.conf:"
	std::vector<std::string> firstSwitch = {}; // the calls for SetDirection of the first id
};

class Config : public Library, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(Config, MapsOrFailsClosed)
{
	const ConfigCase &c = GetParam();
	const std::string said = Initialize(c.text, c.status);
	EXPECT_EQ(said, c.error.empty() ? "" : std::string(ConfigFile) + ":" + c.error + "\n");
	EXPECT_EQ(Mapped(), c.mapped);
	if (c.status != EAPI_STATUS_SUCCESS) {
		EXPECT_TRUE(fakeChips.open.empty()) << "a refused file leaves a chip open";
		EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT),
		          EAPI_STATUS_NOT_INITIALIZED);
	}
	if (!c.firstSwitch.empty()) {
		EXPECT_EQ(EApiGPIOSetDirection(c.mapped[0], EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT),
		          EAPI_STATUS_SUCCESS);
		EXPECT_EQ(fakeChips.calls, c.firstSwitch);
	}
}

constexpr EApiStatus_t Ok = EAPI_STATUS_SUCCESS;
constexpr EApiStatus_t Refused = EAPI_STATUS_ERROR;
const std::string Again = "; looking for it again about once a second";

const ConfigCase ConfigCases[] = {
	{"ByOffset", "0 gpiochip0 0\n1 gpiochip0 1\n", Ok, {0, 1}, "",
	 {"request gpiochip0:0 as-is", "get gpiochip0:0 -> 0", "config gpiochip0:0 output 0"}},
	{"ByLabelAndLineName", "1 pinctrl-bcm2711 GPIO27\n", Ok, {1}, "",
	 {"request gpiochip1:27 as-is", "get gpiochip1:27 -> 0", "config gpiochip1:27 output 0"}},
	{"ByDevicePath", "3 /dev/gpiochip1 4\n", Ok, {3}, ""},
	{"CommentsBlanksAndTabs", "# EAPI id chip line options\n\n \t \n0\tgpiochip0  5 active-low # RED\n  # 1 gpiochip0 6\n",
	 Ok, {0}, "", {"request gpiochip0:5 active-low", "get gpiochip0:5 -> 0", "config gpiochip0:5 active-low,output 0"}},
	{"Options", "0 gpiochip0 0 open-drain\n1 gpiochip0 1 open-source active-low\n", Ok, {0, 1}, "",
	 {"request gpiochip0:0 as-is", "get gpiochip0:0 -> 0", "config gpiochip0:0 output,open-drain 0"}},
	{"OneChipUnderTwoNames", "0 gpiochip1 4\n1 pinctrl-bcm2711 5\n2 /dev/gpiochip1 6\n", Ok, {0, 1, 2}, ""},
	{"CrLfLineEnds", "0 gpiochip0 0\r\n1 gpiochip0 1\r\n", Ok, {0, 1}, ""},
	{"NoLineEndAtTheEnd", "0 gpiochip0 0\n1 gpiochip0 1", Ok, {0, 1}, ""},
	{"NothingMapped", "# nothing yet\n", Ok, {}, " maps no EAPI id to a GPIO line; every switch fails until it does"},
	// What the text names but the system does not have now is looked for
	// again; the rest of the file works meanwhile.
	{"UnknownChip", "0 gpiochip0 0\n1 gpiochip9 1\n", Ok, {0}, "2: no GPIO chip \"gpiochip9\"" + Again},
	{"UnknownLabel", "0 pinctrl-bcm2835 GPIO17\n", Ok, {}, "1: no GPIO chip \"pinctrl-bcm2835\"" + Again},
	{"UnknownPath", "0 /dev/gpiochip5 0\n", Ok, {}, "1: no GPIO chip \"/dev/gpiochip5\"" + Again},
	{"LabelOfTwoChips", "0 twin 0\n", Ok, {}, "1: 2 GPIO chips have the label \"twin\"; name the chip as gpiochipN" + Again},
	{"NotAChip", "0 /dev/null 0\n", Ok, {}, "1: \"/dev/null\" is not a GPIO chip" + Again},
	{"ChipNotOpened", "0 gpiochip7 0\n", Ok, {}, "1: cannot open GPIO chip \"gpiochip7\" (/dev/gpiochip7): Permission denied" + Again},
	{"OffsetBeyondTheChip", "0 gpiochip0 8\n", Ok, {}, "1: no line 8 on GPIO chip \"gpiochip0\", which has 8 lines (0 to 7)" + Again},
	{"UnknownLineName", "0 pinctrl-bcm2711 GPIO58\n", Ok, {}, "1: no line \"GPIO58\" on GPIO chip \"pinctrl-bcm2711\"" + Again},
	// Mistakes in the text refuse the whole file.
	{"OffsetBeyond32Bits", "0 gpiochip0 99999999999\n", Refused, {}, "1: no line 99999999999 on GPIO chip \"gpiochip0\": an offset is a 32-bit number"},
	{"UnknownOption", "0 gpiochip0 0 active-high\n", Refused, {}, "1: unknown option \"active-high\" (options: active-low, open-drain, open-source)"},
	{"DrainAndSource", "0 gpiochip0 0 open-source open-drain\n", Refused, {}, "1: \"open-drain\" and \"open-source\" exclude each other"},
	{"IdMappedTwice", "0 gpiochip0 0\n\n0 gpiochip0 1\n", Refused, {}, "3: EAPI id 0 is mapped twice (first on line 1)"},
	{"SameWordsTwice", "0 gpiochip9 3\n1 gpiochip9 3\n", Refused, {}, "2: line \"3\" of GPIO chip \"gpiochip9\" is mapped twice (first on line 1)"},
	{"LineMappedTwice", "0 gpiochip1 27\n1 pinctrl-bcm2711 GPIO27\n", Refused, {},
	 "2: line \"GPIO27\" of GPIO chip \"pinctrl-bcm2711\" is mapped twice (first on line 1)"},
	{"NotAnId", "RED gpiochip0 0\n", Refused, {}, "1: \"RED\" is not an EAPI id (a decimal number)"},
	{"NegativeId", "-1 gpiochip0 0\n", Refused, {}, "1: \"-1\" is not an EAPI id (a decimal number)"},
	{"IdBeyond32Bits", "4294967296 gpiochip0 0\n", Refused, {}, "1: \"4294967296\" is not an EAPI id (a decimal number)"},
	{"NoLine", "0 gpiochip0\n", Refused, {}, "1: \"gpiochip0\": a mapping is an EAPI id, a chip and a line"},
	{"LateErrorUndoesEarlyLines", "0 gpiochip0 0\n1 gpiochip1 1\n2 gpiochip0 2 pull-up\n", Refused, {},
	 "3: unknown option \"pull-up\" (options: active-low, open-drain, open-source)"},
	{"LabelLongerThanTheKernelAllows", "0 abcdefghijabcdefghijabcdefghijXY 0\n", Refused, {},
	 "1: no GPIO chip \"abcdefghijabcdefghijabcdefghijXY\": a chip's name or label has at most 31 characters"},
	{"LineNameLongerThanTheKernelAllows", "0 gpiochip0 abcdefghijabcdefghijabcdefghijXY\n", Refused, {},
	 "1: no line \"abcdefghijabcdefghijabcdefghijXY\" on GPIO chip \"gpiochip0\": a line's name has at most 31 characters"},
	// Text as editors write it.
	{"Utf8ByteOrderMark", "\xEF\xBB\xBF" "0 gpiochip0 0\n", Ok, {0}, ""},
	{"Utf8InAComment", "0 gpiochip0 0 # Lampe \xC3\xBC" "ber der T\xC3\xBCr\n", Ok, {0}, ""},
	{"LongComment", "# " + std::string(5000, 'x') + "\n0 gpiochip0 0 # " + std::string(5000, 'y') + "\n", Ok, {0}, ""},
	{"Utf16WithByteOrderMark", std::string("\xFF\xFE" "0\0 \0g\0", 8), Refused, {}, " the file is UTF-16 text; save it as UTF-8 or ASCII"},
	{"Utf16BigEndian", std::string("\0" "0\0 \0g", 6), Refused, {}, " the file is UTF-16 text; save it as UTF-8 or ASCII"},
	{"Utf16WithoutMark", std::string("0\0 \0g\0", 6), Refused, {}, " the file is UTF-16 text; save it as UTF-8 or ASCII"},
	{"NulByte", std::string("0 gpiochip0 0\n1 gpio\0chip0 1\n", 29), Refused, {}, "2: a NUL byte in column 7: this is no text file"},
	{"NoBreakSpace", "0 gpiochip0\xC2\xA0" "0\n", Refused, {}, "1: byte 0xC2 in column 12 is not printable ASCII (a no-break space?)"},
	{"ControlCharacter", "0 gpiochip0 0\n\n1 gpiochip0 1\x1B\n", Refused, {}, "3: byte 0x1B in column 14 is not printable ASCII"},
	{"Latin1Letter", "0 gpiochip0 0 active-l\xF6w\n", Refused, {}, "1: byte 0xF6 in column 23 is not printable ASCII"},
	{"LongMapping", std::string(600, ' ') + "0 gpiochip0 0\n", Refused, {}, "1: a mapping longer than 511 characters"},
};

INSTANTIATE_TEST_SUITE_P(Table, Config, ::testing::ValuesIn(ConfigCases),
                         CaseName<ConfigCase>);

TEST_F(Library, UnreadableFileFailsClosed)
{
	setenv("EAPI_GPIO_CONFIG", "/nonexistent/gpio.conf", 1);
	testing::internal::CaptureStderr();
	EXPECT_EQ(EApiLibInitialize(), EAPI_STATUS_ERROR);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "/nonexistent/gpio.conf: No such file or directory\n");
	EXPECT_EQ(Mapped(), std::vector<EApiId_t>{});
}

TEST_F(Library, LitLampIsTakenOverWithoutAFlicker)
{
	Initialize("0 gpiochip0 0\n");
	fakeChips.levels["gpiochip0:0"] = 1;
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	EXPECT_EQ(EApiGPIOSetLevel(0, EAPI_GPIO_BITMASK_ALL, 1), EAPI_STATUS_SUCCESS);
	// An output already: the next switch only sets the level.
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	EXPECT_EQ(EApiGPIOSetLevel(0, EAPI_GPIO_BITMASK_ALL, 0), EAPI_STATUS_SUCCESS);
	const std::vector<std::string> expected = {
		"request gpiochip0:0 as-is", "get gpiochip0:0 -> 1", "config gpiochip0:0 output 1",
		"set gpiochip0:0 1", "set gpiochip0:0 0",
	};
	EXPECT_EQ(fakeChips.calls, expected);
}

// A driver that returns a released line to an input leaves the lamp
// undriven, its level whatever the wiring (or a floating pin) makes it: the
// line is taken as OFF, whatever it reads.
TEST_F(Library, LineReleasedToAnInputIsTakenAtOff)
{
	Initialize("0 gpiochip0 0\n1 gpiochip0 1 active-low\n");
	fakeChips.inputs = {"gpiochip0:0", "gpiochip0:1"};
	fakeChips.levels["gpiochip0:0"] = 1;
	fakeChips.levels["gpiochip0:1"] = 1;
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	EXPECT_EQ(EApiGPIOSetDirection(1, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	const std::vector<std::string> expected = {
		"request gpiochip0:0 as-is", "config gpiochip0:0 output 0",
		"request gpiochip0:1 active-low", "config gpiochip0:1 active-low,output 0",
	};
	EXPECT_EQ(fakeChips.calls, expected);
}

// A driver that returns released lines to inputs turns the lamps off when
// the program ends, which the library cannot prevent: it says so once at
// the start, with the kernel's fix, and says nothing where lines are kept.
struct ReleaseCase {
	const char *name;
	std::string module;
	int keepsOutputs;
	std::string kernel;
	std::string said; // after "gpiochip_test.conf:1: "
};

class Release : public Library, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(Release, IsSaidOnceWhereLinesFallBack)
{
	const ReleaseCase &c = GetParam();
	fakeChips.chips[1].module = c.module;
	fakeChips.chips[1].keepsOutputs = c.keepsOutputs;
	fakeChips.kernel = c.kernel;
	EXPECT_EQ(Initialize("0 pinctrl-bcm2711 GPIO17\n1 gpiochip1 GPIO27\n"),
	          c.said.empty() ? "" : std::string(ConfigFile) + ":1: " + c.said + "\n");
	EXPECT_EQ(Mapped(), (std::vector<EApiId_t>{0, 1}));
}

const std::string Bcm2835Fix = "to keep them lit, put pinctrl_bcm2835.persist_gpio_outputs=1 on the kernel command line "
                               "(kernel 6.11 or later; Raspberry Pi OS keeps lines by default)";

const ReleaseCase ReleaseCases[] = {
	{"KeptByTheParameter", "pinctrl_bcm2835", 1, "6.12.57+deb13-arm64", ""},
	{"DroppedByTheParameter", "pinctrl_bcm2835", 0, "6.12.57+deb13-arm64",
	 "GPIO chip \"pinctrl-bcm2711\" returns released lines to inputs: its lamps go dark when the program ends "
	 "(pinctrl_bcm2835.persist_gpio_outputs=N); " + Bcm2835Fix},
	{"DroppedByAKernelWithoutTheParameter", "pinctrl_bcm2835", -1, "6.1.0-28-arm64",
	 "GPIO chip \"pinctrl-bcm2711\" returns released lines to inputs: its lamps go dark when the program ends "
	 "(kernel 6.1.0-28-arm64 has no pinctrl_bcm2835.persist_gpio_outputs); " + Bcm2835Fix},
	{"KeptByRaspberryPiOsKernel", "pinctrl_bcm2835", -1, "6.6.51+rpt-rpi-v8", ""},
	{"KeptByAnEarlierRaspberryPiKernel", "pinctrl_bcm2835", -1, "6.1.21-v8+", ""},
	{"OtherDriverDroppingByItsParameter", "pinctrl_rp1", 0, "6.12.57+deb13-arm64",
	 "GPIO chip \"pinctrl-bcm2711\" returns released lines to inputs: its lamps go dark when the program ends "
	 "(pinctrl_rp1.persist_gpio_outputs=N); to keep them lit, put pinctrl_rp1.persist_gpio_outputs=1 on the "
	 "kernel command line"},
	{"OtherDriverWithoutTheParameter", "pl061_gpio", -1, "6.1.0-28-arm64", ""},
	{"DriverNotShown", "", -1, "6.1.0-28-arm64", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, Release, ::testing::ValuesIn(ReleaseCases), CaseName<ReleaseCase>);

TEST_F(Library, LevelNeedsAnOutput)
{
	Initialize("0 gpiochip0 0\n1 gpiochip0 1\n");
	EXPECT_EQ(EApiGPIOSetLevel(0, EAPI_GPIO_BITMASK_ALL, 1), EAPI_STATUS_INVALID_DIRECTION);
	EXPECT_EQ(EApiGPIOSetDirection(1, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_INPUT), EAPI_STATUS_SUCCESS);
	EXPECT_EQ(EApiGPIOSetLevel(1, EAPI_GPIO_BITMASK_ALL, 1), EAPI_STATUS_INVALID_DIRECTION);
	EXPECT_EQ(EApiGPIOSetDirection(1, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	EXPECT_EQ(EApiGPIOSetDirection(1, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_INPUT), EAPI_STATUS_SUCCESS);
	const std::vector<std::string> expected = {
		"request gpiochip0:1 input", "get gpiochip0:1 -> 0", "config gpiochip0:1 output 0",
		"config gpiochip0:1 input",
	};
	EXPECT_EQ(fakeChips.calls, expected);
}

TEST_F(Library, AnswersForWhatItCannotDo)
{
	Initialize("0 gpiochip0 0\n");
	std::uint32_t inputs = 0, outputs = 0;
	EXPECT_EQ(EApiGPIOGetDirectionCaps(0, &inputs, &outputs), EAPI_STATUS_SUCCESS);
	EXPECT_EQ(inputs, 1u);
	EXPECT_EQ(outputs, 1u);
	EXPECT_EQ(EApiGPIOGetDirectionCaps(0, nullptr, &outputs), EAPI_STATUS_INVALID_PARAMETER);
	EXPECT_EQ(EApiGPIOGetDirectionCaps(1, &inputs, &outputs), EAPI_STATUS_UNSUPPORTED);
	EXPECT_EQ(EApiGPIOSetDirection(1, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_UNSUPPORTED);
	EXPECT_EQ(EApiGPIOSetLevel(1, EAPI_GPIO_BITMASK_ALL, 1), EAPI_STATUS_UNSUPPORTED);
	EXPECT_EQ(EApiGPIOSetDirection(0, 0xFFFFFFFE, EAPI_GPIO_OUTPUT), EAPI_STATUS_INVALID_BITMASK);
	EXPECT_EQ(EApiLibInitialize(), EAPI_STATUS_INITIALIZED);
	EXPECT_TRUE(fakeChips.calls.empty());
}

// A line held by someone else: a holder that lets go within the second of
// retries is waited out; a longer one fails the switch and is named.
struct HolderCase {
	const char *name;
	int busyAnswers;
	std::string holder; // "" for the kernel
	EApiStatus_t status;
	std::string said;                   // on standard error
	std::vector<std::string> calls = {}; // checked when given
};

class Holder : public Library, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(Holder, IsWaitedOutOrNamed)
{
	const HolderCase &c = GetParam();
	Initialize("0 gpiochip0 2\n");
	fakeChips.busyAnswers = c.busyAnswers;
	fakeChips.holder = c.holder;
	testing::internal::CaptureStderr();
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), c.status);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
	if (!c.calls.empty()) {
		EXPECT_EQ(fakeChips.calls, c.calls);
	}
	if (c.status != EAPI_STATUS_SUCCESS) {
		EXPECT_EQ(EApiGPIOSetLevel(0, EAPI_GPIO_BITMASK_ALL, 1), EAPI_STATUS_INVALID_DIRECTION);
	}
}

const HolderCase HolderCases[] = {
	{"ShortHolderIsWaitedOut", 3, "gpioset", EAPI_STATUS_SUCCESS, "",
	 {"request gpiochip0:2 as-is", "request gpiochip0:2 as-is", "request gpiochip0:2 as-is",
	  "request gpiochip0:2 as-is", "get gpiochip0:2 -> 0", "config gpiochip0:2 output 0"}},
	{"LongHolderIsNamed", 1000, "gpioset", EAPI_STATUS_BUSY_COLLISION,
	 "EAPI id 0 (line 2 of gpiochip0): held by \"gpioset\": Device or resource busy\n"},
	{"KernelAsHolderIsNamed", 1000, "", EAPI_STATUS_BUSY_COLLISION,
	 "EAPI id 0 (line 2 of gpiochip0): held by the kernel: Device or resource busy\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, Holder, ::testing::ValuesIn(HolderCases), CaseName<HolderCase>);

TEST_F(Library, FailedConfigurationIsReported)
{
	Initialize("0 gpiochip0 2\n");
	fakeChips.failSetConfig = EIO;
	testing::internal::CaptureStderr();
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_WRITE_ERROR);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
	          "EAPI id 0 (line 2 of gpiochip0): cannot make it an output: Input/output error\n");
}

TEST_F(Library, ReleaseLetsGoOfEverythingAndEndsTheCalls)
{
	Initialize("0 gpiochip0 0\n1 pinctrl-bcm2711 GPIO3\n");
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	EXPECT_EQ(EApiGPIOSetDirection(1, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	fakeChips.calls.clear();
	EXPECT_EQ(EApiLibUnInitialize(), EAPI_STATUS_SUCCESS);
	EXPECT_TRUE(fakeChips.open.empty());
	const std::vector<std::string> released = {"release gpiochip0:0", "release gpiochip1:3"};
	EXPECT_EQ(fakeChips.calls, released);
	EXPECT_EQ(EApiGPIOSetLevel(0, EAPI_GPIO_BITMASK_ALL, 1), EAPI_STATUS_NOT_INITIALIZED);
	EXPECT_EQ(EApiLibUnInitialize(), EAPI_STATUS_NOT_INITIALIZED);
	// A new start reads the file again.
	EXPECT_EQ(Initialize("1 gpiochip0 1\n"), "");
	EXPECT_EQ(Mapped(), std::vector<EApiId_t>{1});
}

// A FIFO would block the start for ever, a directory reads as nothing: the
// path must name a file.
TEST_F(Library, PathThatIsNoFileIsRefusedAtOnce)
{
	const struct {
		const char *kind;
		int (*make)(const char *path);
	} kinds[] = {
		{"a FIFO", [](const char *path) { return mkfifo(path, 0600); }},
		{"a directory", [](const char *path) { return mkdir(path, 0700); }},
	};
	const char path[] = "gpiochip_test.notafile";
	for (const auto &kind : kinds) {
		SCOPED_TRACE(kind.kind);
		ASSERT_EQ(kind.make(path), 0);
		setenv("EAPI_GPIO_CONFIG", path, 1);
		testing::internal::CaptureStderr();
		EXPECT_EQ(EApiLibInitialize(), EAPI_STATUS_ERROR);
		EXPECT_EQ(testing::internal::GetCapturedStderr(),
		          std::string(path) + ": " + kind.kind + ", not a regular file\n");
		std::remove(path);
	}
}

// Calls the library the way the program switches a lamp, and returns what
// it said on standard error meanwhile.
std::string Switch(EApiId_t id, int level, EApiStatus_t expected)
{
	testing::internal::CaptureStderr();
	EApiStatus_t status = EApiGPIOSetDirection(id, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT);
	if (status == EAPI_STATUS_SUCCESS)
		status = EApiGPIOSetLevel(id, EAPI_GPIO_BITMASK_ALL, static_cast<std::uint32_t>(level));
	EXPECT_EQ(status, expected) << "switching id " << id << " to " << level;
	return testing::internal::GetCapturedStderr();
}

// Not there at the start (a driver probed late, a module loaded later): the
// start succeeds, the switches fail and say so once, and the chip is used
// as soon as it appears in /dev.
TEST_F(Library, LateChipIsUsedOnceItAppears)
{
	RemoveFakeChip("gpiochip0");
	EXPECT_EQ(Initialize("0 9030000.pl061 0\n1 9030000.pl061 1\n"),
	          std::string(ConfigFile) + ":1: no GPIO chip \"9030000.pl061\"" + Again + "\n");
	EXPECT_EQ(Switch(0, 1, EAPI_STATUS_ERROR), "");
	fakeChips.now += 5000;
	EXPECT_EQ(Switch(1, 1, EAPI_STATUS_ERROR), "") << "said twice";
	ReturnFakeChip("gpiochip0", "gpiochip0");
	EXPECT_EQ(Switch(0, 1, EAPI_STATUS_SUCCESS),
	          std::string(ConfigFile) + ":1: found GPIO chip \"9030000.pl061\" as gpiochip0\n");
	EXPECT_EQ(Switch(1, 1, EAPI_STATUS_SUCCESS), "");
	EXPECT_EQ(fakeChips.levels["gpiochip0:0"], 1);
}

// A chip that appears late says what its driver does with released lines
// when it is found; one that comes back after its driver let go of it says
// it no more.
TEST_F(Library, ReleaseIsSaidWhenTheChipIsFirstFound)
{
	fakeChips.chips[1].module = "pinctrl_bcm2835";
	fakeChips.chips[1].keepsOutputs = 0;
	RemoveFakeChip("gpiochip1");
	EXPECT_EQ(Initialize("0 pinctrl-bcm2711 GPIO17\n"),
	          std::string(ConfigFile) + ":1: no GPIO chip \"pinctrl-bcm2711\"" + Again + "\n");
	ReturnFakeChip("gpiochip1", "gpiochip1");
	const std::string found = Switch(0, 1, EAPI_STATUS_SUCCESS);
	EXPECT_EQ(found.rfind(std::string(ConfigFile) + ":1: found GPIO chip \"pinctrl-bcm2711\" as gpiochip1\n" +
	                      ConfigFile + ":1: GPIO chip \"pinctrl-bcm2711\" returns released lines to inputs",
	                      0),
	          0u)
		<< found;
	RemoveFakeChip("gpiochip1");
	ReturnFakeChip("gpiochip1", "gpiochip4");
	EXPECT_EQ(Switch(0, 0, EAPI_STATUS_SUCCESS),
	          std::string(ConfigFile) + ":1: GPIO chip \"pinctrl-bcm2711\" (gpiochip1) is gone" + Again + "\n" +
	              ConfigFile + ":1: found GPIO chip \"pinctrl-bcm2711\" as gpiochip4\n");
}

// A chip that is there but cannot be opened yet (udev has not given it to
// the service's group) is tried again once a second, not on every call.
TEST_F(Library, MissingChipIsLookedForAboutOnceASecond)
{
	Initialize("0 gpiochip7 0\n");
	fakeChips.chips[4].openError = 0;
	fakeChips.now = 999;
	EXPECT_EQ(Switch(0, 1, EAPI_STATUS_ERROR), "");
	fakeChips.now = 1000;
	EXPECT_EQ(Switch(0, 1, EAPI_STATUS_SUCCESS),
	          std::string(ConfigFile) + ":1: found GPIO chip \"gpiochip7\" as gpiochip7\n");
}

// The driver is unbound while the lines are held and bound again; the chip
// comes back under another number. The first call after that takes every
// line that was an output again, at its last level, before its own switch.
TEST_F(Library, ChipThatComesBackIsTakenAgain)
{
	Initialize("0 9030000.pl061 0\n1 9030000.pl061 1\n2 9030000.pl061 2\n");
	Switch(0, 1, EAPI_STATUS_SUCCESS);
	Switch(1, 0, EAPI_STATUS_SUCCESS);
	fakeChips.calls.clear();
	RemoveFakeChip("gpiochip0");
	EXPECT_EQ(Switch(1, 1, EAPI_STATUS_ERROR),
	          std::string(ConfigFile) + ":1: GPIO chip \"9030000.pl061\" (gpiochip0) is gone" + Again + "\n");
	EXPECT_EQ(Switch(0, 0, EAPI_STATUS_ERROR), "") << "said twice";
	EXPECT_TRUE(fakeChips.dead.empty()) << "the requests of a chip that is gone are kept";
	ReturnFakeChip("gpiochip0", "gpiochip8");
	EXPECT_EQ(Switch(2, 1, EAPI_STATUS_SUCCESS),
	          std::string(ConfigFile) + ":1: found GPIO chip \"9030000.pl061\" as gpiochip8\n");
	const std::vector<std::string> expected = {
		"(gpiochip0 gone)", "release gpiochip0:0", "release gpiochip0:1", "(gpiochip8 back)",
		"request gpiochip8:0 as-is", "config gpiochip8:0 output 1",
		"request gpiochip8:1 as-is", "config gpiochip8:1 output 0",
		"request gpiochip8:2 as-is", "get gpiochip8:2 -> 0", "config gpiochip8:2 output 0", "set gpiochip8:2 1",
	};
	EXPECT_EQ(fakeChips.calls, expected);
}

// Unbound and bound again between two calls: the next call finds the
// requests dead, and takes the lines again on the new chip at once.
TEST_F(Library, ChipReplacedBetweenCallsIsTakenAgain)
{
	Initialize("0 9030000.pl061 0 active-low\n");
	Switch(0, 1, EAPI_STATUS_SUCCESS);
	fakeChips.calls.clear();
	RemoveFakeChip("gpiochip0");
	ReturnFakeChip("gpiochip0", "gpiochip8");
	EXPECT_EQ(Switch(0, 0, EAPI_STATUS_SUCCESS),
	          std::string(ConfigFile) + ":1: GPIO chip \"9030000.pl061\" (gpiochip0) is gone" + Again + "\n" +
	              ConfigFile + ":1: found GPIO chip \"9030000.pl061\" as gpiochip8\n");
	const std::vector<std::string> expected = {
		"(gpiochip0 gone)", "(gpiochip8 back)", "release gpiochip0:0",
		"request gpiochip8:0 active-low", "config gpiochip8:0 active-low,output 1", "set gpiochip8:0 0",
	};
	EXPECT_EQ(fakeChips.calls, expected);
}

// The kernel forgets that an open-source line is an output when something
// reads its state back (a read of /sys/kernel/debug/gpio); the level is set
// after configuring the output again.
TEST_F(Library, OutputForgottenByTheKernelIsConfiguredAgain)
{
	Initialize("1 gpiochip0 3 open-source\n");
	Switch(1, 1, EAPI_STATUS_SUCCESS);
	fakeChips.forgotten.insert("gpiochip0:3");
	fakeChips.calls.clear();
	EXPECT_EQ(Switch(1, 0, EAPI_STATUS_SUCCESS), "");
	const std::vector<std::string> expected = {
		"set gpiochip0:3 0", "config gpiochip0:3 output,open-source 0", "set gpiochip0:3 0",
	};
	EXPECT_EQ(fakeChips.calls, expected);
	EXPECT_EQ(fakeChips.levels["gpiochip0:3"], 0);
}

} // namespace
