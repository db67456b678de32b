// The status text that the server gives systemd: what each lamp's level
// and the reset deadline read as, and that it never runs over its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/notify.h"
#include "tests/support/case_name.h"

namespace {

constexpr std::int64_t Now = 1700000000;

struct StatusCase {
	const char *name;
	int red;
	int green;
	ResetDeadline deadline;
	const char *text;
};

const StatusCase StatusCases[] = {
	{"NothingSwitched", LampLevelUnknown, LampLevelUnknown, 0, "RED not known, GREEN not known"},
	{"RedOnGreenOff", 1, 0, 0, "RED on, GREEN off"},
	{"DeadlineAhead", 0, 1, Now + 30, "RED off, GREEN on, reset in 30 s"},
	// Armed for this very second (CLEAR): it fires once the second is over.
	{"DeadlineNow", 1, 1, Now, "RED on, GREEN on, reset in 0 s"},
	{"DeadlinePassed", 1, 1, Now - 3, "RED on, GREEN on, reset in 0 s"},
	{"FarDeadline", 1, LampLevelUnknown, Now + 4000000000LL, "RED on, GREEN not known, reset in 4000000000 s"},
};

class NotifyStatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(NotifyStatusText, Reads)
{
	const StatusCase &c = GetParam();
	char text[NotifyStatusSize];
	ASSERT_EQ(FormatNotifyStatus(text, sizeof text, c.red, c.green, c.deadline, Now), 0);
	EXPECT_STREQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, NotifyStatusText, testing::ValuesIn(StatusCases), CaseName<StatusCase>);

// The longest text the server can make fits its buffer.
TEST(NotifyStatusSize, HoldsTheLongestText)
{
	char text[NotifyStatusSize];
	EXPECT_EQ(FormatNotifyStatus(text, sizeof text, LampLevelUnknown, LampLevelUnknown, INT64_MAX, 0), 0);
}

TEST(NotifyStatusSize, ExactFitAndOneByteOver)
{
	const std::string expected = "RED on, GREEN off";
	char text[64];
	EXPECT_EQ(FormatNotifyStatus(text, expected.size() + 1, 1, 0, 0, Now), 0);
	EXPECT_EQ(text, expected);
	EXPECT_EQ(FormatNotifyStatus(text, expected.size(), 1, 0, 0, Now), 1);
}

} // namespace
