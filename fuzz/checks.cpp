/*
 * Defines the world functions for fuzzing: one clock, set to a fixed start by FuzzWorldReset and
 * moved by FuzzAdvanceClock and WorldPause, is what WorldTime returns, while each switch, reply
 * and pause is checked through FuzzCheck, which aborts on the first broken rule.
 */
#include "fuzz/checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "command/processor.h"
#include "command/world.h"

namespace {

std::int64_t now;

// Whether text is one of the replies the command language has, with a
// switch only to ON or OFF.
int KnownReply(const char *text)
{
	ReadReply read;
	const std::size_t length = std::strlen(text);
	switch (ReadReplyText(text, length, &read)) {
	case ReplyUnknown:
		return 0;
	case ReplyOk:
		break;
	default:
		return 1;
	}
	const std::string_view argument(read.argument, read.argumentLength);
	// CLEAR and SLEEP echo any argument, while RED and GREEN reply OK only after ReadSwitchLevel
	// accepted ON or OFF.
	if (std::strcmp(read.keyword, "CLEAR") == 0 || std::strcmp(read.keyword, "SLEEP") == 0)
		return 1;
	return argument == "ON" || argument == "OFF";
}

} // namespace

void FuzzCheck(bool condition, const char *message)
{
	if (!condition) {
		std::fprintf(stderr, "broken invariant: %s\n", message);
		std::abort();
	}
}

void FuzzWorldReset(void)
{
	now = 1700000000;
}

void FuzzAdvanceClock(unsigned seconds)
{
	now += seconds;
}

int WorldSwitchOutput(std::uint32_t gpioId, std::uint32_t level)
{
	FuzzCheck(gpioId <= 1, "switch of a pin other than 0 and 1");
	FuzzCheck(level <= 1, "switch to a level other than 0 and 1");
	return 0;
}

void WorldSendReply(const char *text, const char *host, std::uint16_t port)
{
	FuzzCheck(port == ReplyPort, "reply to another port");
	FuzzCheck(std::strcmp(host, "10.0.0.7") == 0, "reply to another address");
	const std::size_t length = std::strlen(text);
	// The checks run in order, so an empty reply aborts before text[length - 1] is read.
	FuzzCheck(length > 0 && length <= ReplyTextSize - 1, "reply longer than 255 characters");
	FuzzCheck(text[length - 1] == '\n', "reply does not end in LF");
	FuzzCheck(KnownReply(text), "reply of no known form");
}

std::int64_t WorldTime(void)
{
	return now;
}

int WorldPause(std::uint32_t milliseconds)
{
	FuzzCheck(milliseconds <= 10000, "pause longer than 10 seconds");
	// Only whole seconds pass: 2500 ms moves the clock by 2.
	now += milliseconds / 1000;
	return 0;
}

int WorldStopRaised(void)
{
	// Never stopping lets every command of a line run, and the quit request below changes nothing.
	return 0;
}

void WorldRequestQuit(void)
{
}
