// The GPIO character device library against pretend chips: what its
// configuration file may say and what it answers, and in which order it
// asks the kernel for what when a lamp is switched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gpiochip/tests/fake_chip.h"
#include "outputs/eapi_exports.h"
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
	std::vector<EApiId_t> mapped;
	std::string error; // what standard error says after "gpiochip_test.conf:"
	std::vector<std::string> firstSwitch = {}; // the calls for SetDirection of the first id
};

class Config : public Library, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(Config, MapsOrFailsClosed)
{
	const ConfigCase &c = GetParam();
	const bool fails = c.mapped.empty() && !c.error.empty() && c.error.find("maps no") == std::string::npos;
	const std::string said = Initialize(c.text, fails ? EAPI_STATUS_ERROR : EAPI_STATUS_SUCCESS);
	EXPECT_EQ(said, c.error.empty() ? "" : std::string(ConfigFile) + ":" + c.error + "\n");
	EXPECT_EQ(Mapped(), c.mapped);
	if (fails) {
		EXPECT_TRUE(fakeChips.open.empty()) << "a failed file leaves a chip open";
		EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT),
		          EAPI_STATUS_NOT_INITIALIZED);
	}
	if (!c.firstSwitch.empty()) {
		EXPECT_EQ(EApiGPIOSetDirection(c.mapped[0], EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT),
		          EAPI_STATUS_SUCCESS);
		EXPECT_EQ(fakeChips.calls, c.firstSwitch);
	}
}

const ConfigCase ConfigCases[] = {
	{"ByOffset", "0 gpiochip0 0\n1 gpiochip0 1\n", {0, 1}, "",
	 {"request gpiochip0:0 as-is", "get gpiochip0:0 -> 0", "config gpiochip0:0 output 0"}},
	{"ByLabelAndLineName", "1 pinctrl-bcm2711 GPIO27\n", {1}, "",
	 {"request gpiochip1:27 as-is", "get gpiochip1:27 -> 0", "config gpiochip1:27 output 0"}},
	{"ByDevicePath", "3 /dev/gpiochip1 4\n", {3}, ""},
	{"CommentsBlanksAndTabs", "# EAPI id chip line options\n\n \t \n0\tgpiochip0  5 active-low # RED\n  # 1 gpiochip0 6\n",
	 {0}, "", {"request gpiochip0:5 active-low", "get gpiochip0:5 -> 0", "config gpiochip0:5 active-low,output 0"}},
	{"Options", "0 gpiochip0 0 open-drain\n1 gpiochip0 1 open-source active-low\n", {0, 1}, "",
	 {"request gpiochip0:0 as-is", "get gpiochip0:0 -> 0", "config gpiochip0:0 output,open-drain 0"}},
	{"OneChipUnderTwoNames", "0 gpiochip1 4\n1 pinctrl-bcm2711 5\n2 /dev/gpiochip1 6\n", {0, 1, 2}, ""},
	{"CrLfLineEnds", "0 gpiochip0 0\r\n1 gpiochip0 1\r\n", {0, 1}, ""},
	{"NothingMapped", "# nothing yet\n", {}, " maps no EAPI id to a GPIO line; every switch fails until it does"},
	{"UnknownChip", "0 gpiochip0 0\n1 gpiochip9 1\n", {}, "2: no GPIO chip \"gpiochip9\""},
	{"UnknownLabel", "0 pinctrl-bcm2835 GPIO17\n", {}, "1: no GPIO chip \"pinctrl-bcm2835\""},
	{"UnknownPath", "0 /dev/gpiochip5 0\n", {}, "1: no GPIO chip \"/dev/gpiochip5\""},
	{"LabelOfTwoChips", "0 twin 0\n", {}, "1: 2 GPIO chips have the label \"twin\"; name the chip as gpiochipN"},
	{"NotAChip", "0 /dev/null 0\n", {}, "1: \"/dev/null\" is not a GPIO chip"},
	{"ChipNotOpened", "0 gpiochip7 0\n", {}, "1: cannot open GPIO chip \"gpiochip7\" (/dev/gpiochip7): Permission denied"},
	{"OffsetBeyondTheChip", "0 gpiochip0 8\n", {}, "1: no line 8 on GPIO chip \"gpiochip0\", which has 8 lines (0 to 7)"},
	{"OffsetBeyond32Bits", "0 gpiochip0 99999999999\n", {}, "1: no line 99999999999 on GPIO chip \"gpiochip0\", which has 8 lines (0 to 7)"},
	{"UnknownLineName", "0 pinctrl-bcm2711 GPIO58\n", {}, "1: no line \"GPIO58\" on GPIO chip \"pinctrl-bcm2711\""},
	{"UnknownOption", "0 gpiochip0 0 active-high\n", {}, "1: unknown option \"active-high\" (options: active-low, open-drain, open-source)"},
	{"DrainAndSource", "0 gpiochip0 0 open-source open-drain\n", {}, "1: \"open-drain\" and \"open-source\" exclude each other"},
	{"IdMappedTwice", "0 gpiochip0 0\n\n0 gpiochip0 1\n", {}, "3: EAPI id 0 is mapped twice (first on line 1)"},
	{"LineMappedTwice", "0 gpiochip1 27\n1 pinctrl-bcm2711 GPIO27\n", {},
	 "2: line \"GPIO27\" of GPIO chip \"pinctrl-bcm2711\" is mapped twice (first on line 1)"},
	{"NotAnId", "RED gpiochip0 0\n", {}, "1: \"RED\" is not an EAPI id (a decimal number)"},
	{"NegativeId", "-1 gpiochip0 0\n", {}, "1: \"-1\" is not an EAPI id (a decimal number)"},
	{"NoLine", "0 gpiochip0\n", {}, "1: \"gpiochip0\": a mapping is an EAPI id, a chip and a line"},
	{"LateErrorUndoesEarlyLines", "0 gpiochip0 0\n1 gpiochip1 1\n2 gpiochip0 2 pull-up\n", {},
	 "3: unknown option \"pull-up\" (options: active-low, open-drain, open-source)"},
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

TEST_F(Library, ShortHolderIsWaitedOut)
{
	Initialize("0 gpiochip0 2\n");
	fakeChips.busyAnswers = 3;
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_SUCCESS);
	const std::vector<std::string> expected = {
		"request gpiochip0:2 as-is", "request gpiochip0:2 as-is", "request gpiochip0:2 as-is",
		"request gpiochip0:2 as-is", "get gpiochip0:2 -> 0", "config gpiochip0:2 output 0",
	};
	EXPECT_EQ(fakeChips.calls, expected);
}

TEST_F(Library, LongHolderFailsTheSwitchAndIsNamed)
{
	Initialize("0 gpiochip0 2\n");
	fakeChips.busyAnswers = 1000;
	testing::internal::CaptureStderr();
	EXPECT_EQ(EApiGPIOSetDirection(0, EAPI_GPIO_BITMASK_ALL, EAPI_GPIO_OUTPUT), EAPI_STATUS_BUSY_COLLISION);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
	          "EAPI id 0 (line 2 of gpiochip0): held by \"gpioset\": Device or resource busy\n");
	EXPECT_EQ(EApiGPIOSetLevel(0, EAPI_GPIO_BITMASK_ALL, 1), EAPI_STATUS_INVALID_DIRECTION);
}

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

} // namespace
