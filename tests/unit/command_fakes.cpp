/*
 * Implements command/world.h's outward calls on the global fake: switches, replies, pauses and
 * quit requests append to one events list in call order, and ResetFakeWorld restores the defaults.
 */
#include "tests/unit/command_fakes.h"

#include "command/world.h"

FakeWorld fake;

void ResetFakeWorld(void)
{
	fake = FakeWorld{};
}

int WorldSwitchOutput(std::uint32_t gpioId, std::uint32_t level)
{
	fake.events.push_back("switch " + std::to_string(gpioId) + " " + std::to_string(level));
	return gpioId == 0 ? fake.redResult : fake.greenResult;
}

void WorldSendReply(const char *text, const char *host, std::uint16_t port)
{
	fake.events.push_back("reply " + std::string(host) + ":" + std::to_string(port) + " " + text);
}

std::int64_t WorldTime(void)
{
	return fake.now;
}

int WorldPause(std::uint32_t milliseconds)
{
	fake.events.push_back("pause " + std::to_string(milliseconds));
	if (fake.stopDuringPause) {
		fake.stopRaised = 1;
		return 1;
	}
	// Integer division keeps whole seconds only, so a 500 ms pause leaves now unchanged.
	fake.now += milliseconds / 1000;
	return 0;
}

int WorldStopRaised(void)
{
	return fake.stopRaised;
}

void WorldRequestQuit(void)
{
	fake.events.push_back("quit");
}
