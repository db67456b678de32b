#include "platform/log.h"

#include <gtest/gtest.h>

// Whether the platform keeps an event log (Windows), from the build.
constexpr bool EventLog = TAMBORIXEL_EVENT_LOG;

// However often a failure happens, its cause is recorded once per run;
// each cause once.
TEST(LogEvent, RecordsEachCauseOnce)
{
	for (int number = 0; number < LogCauses; number++) {
		const LogCause cause = static_cast<LogCause>(number);
		EXPECT_EQ(LogEvent(cause, "cause %d, the first time", number), EventLog ? 0 : 1) << number;
		EXPECT_EQ(LogEvent(cause, "cause %d, again", number), 1) << number;
	}
}
