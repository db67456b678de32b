// The mark of a running instance, the main loop and the quit request. A
// process runs its loop once, so each Ends* test runs in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/control.h"
#include "app/instances.h"
#include "platform/runtime.h"
#include "tests/unit/control_probe.h"

namespace {

// Runs the loop while another thread repeats the request every period: the
// loop may not have started yet, and requests before it are lost. What the
// loop returns.
int RunLoopRepeating(const std::function<void()> &request, std::chrono::milliseconds period)
{
	std::atomic<int> returned{0};
	std::thread requester([&returned, &request, period] {
		while (returned.load() == 0) {
			request();
			std::this_thread::sleep_for(period);
		}
	});
	const int exitValue = RunMessageLoop();
	returned.store(1);
	requester.join();
	return exitValue;
}

// Names alone make no instance: a name in another case, and the right name
// on a socket that does not answer as an instance. Nor is an instance
// older than itself.
TEST(Mark, OnlyARunningInstanceCounts)
{
	char who[InstanceNameSize];
	ASSERT_EQ(PublishInstanceMark(ControlHandle{}), 0);
	if (OlderInstanceRunning(0, who, sizeof who))
		GTEST_SKIP() << "another tamborixel instance runs on this machine: " << who;
	if (MakeForeignMark("tamborixel") == 0) {
		ASSERT_EQ(MakeForeignMark("TAMBORIXEL"), 0);
		EXPECT_EQ(OlderInstanceRunning(1, who, sizeof who), 0) << who;
	}

	ASSERT_NE(MarkThisInstance(InstanceHandle{}), ControlHandle{});
	EXPECT_EQ(OlderInstanceRunning(1, who, sizeof who), 0) << who;
}

TEST(Loop, EndsOnTheQuitRequest)
{
	// Before the loop runs the request has no effect and must not wait.
	SendQuitRequest();
	ASSERT_NE(MarkThisInstance(InstanceHandle{}), ControlHandle{});
	SendQuitRequest();

	EXPECT_EQ(RunLoopRepeating(SendQuitRequest, std::chrono::milliseconds(20)), 0);
	// Raised before the request returned to the thread that sent it, so
	// that nothing queued behind the EXIT is handled.
	EXPECT_EQ(StopRaised(), 1);
	// After the loop has ended it has no effect either.
	SendQuitRequest();
}

TEST(Loop, EndsOnTheCloseRequest)
{
	const ControlHandle control = MarkThisInstance(InstanceHandle{});
	ASSERT_NE(control, ControlHandle{});
	EXPECT_EQ(RunLoopRepeating([control] { SendCloseRequest(control); }, std::chrono::milliseconds(50)), 0);
	EXPECT_EQ(StopRaised(), 1);
}

} // namespace
