// The mark of a running instance, the main loop and the quit request. A
// process runs its loop once, so each Ends* test runs in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/control.h"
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

TEST(Mark, OnlyTheExactNameCounts)
{
	if (FindRunningInstance())
		GTEST_SKIP() << "another tamborixel instance runs on this machine";
	const int foreign = MakeForeignMark("tamborixel");
	if (foreign == 0) {
		ASSERT_EQ(MakeForeignMark("TAMBORIXEL2"), 0);
		EXPECT_EQ(FindRunningInstance(), 0);
	}

	ASSERT_NE(MarkThisInstance(InstanceHandle{}), ControlHandle{});
	EXPECT_EQ(FindRunningInstance(), 1);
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
