/*
 * Checks the reply sender and the address helpers against a real UDP socket. Each ReplySender test
 * binds a probe socket, sends with SendReply to the port the probe was given, and then reads what
 * arrived; TearDown closes the probe after every test. The plain tests check broadcast detection
 * and address text without any socket.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "net/reply.h"
#include "net/udp.h"
#include "tests/unit/udp_probe.h"

namespace {

// Long enough for any machine, however loaded; only "nothing came" waits it out.
const int Patience = 5000;
// A short wait that is used only to show that nothing (more) came, so a datagram arriving later
// than this would go unnoticed.
const int Quiet = 300;

class ReplySender : public ::testing::Test {
protected:
	void Open(const char *address) { ASSERT_EQ(ProbeOpen(&probe, address), 0); }
	void TearDown() override { ProbeClose(&probe); }

	// Exactly this one datagram arrived, and nothing after it.
	void ExpectOnly(const std::string &text)
	{
		std::string got;
		ASSERT_EQ(ProbeReceive(&probe, &got, Patience), 0) << "nothing arrived";
		EXPECT_EQ(got, text);
		EXPECT_EQ(got.size(), text.size());
		std::string more;
		EXPECT_NE(ProbeReceive(&probe, &more, Quiet), 0) << "a second datagram: " << more;
	}

	UdpProbe probe = {};
};

TEST_F(ReplySender, SendsExactlyTheTextAsOneDatagram)
{
	Open("127.0.0.1");
	SendReply("Status OK\n", "127.0.0.1", probe.port);
	ExpectOnly("Status OK\n");
}

TEST_F(ReplySender, SendsEveryByteOfALongReply)
{
	Open("127.0.0.1");
	// 6 + 245 + 4 gives a 255-byte reply, checked to arrive whole as one datagram.
	const std::string text = "CLEAR " + std::string(245, '9') + " OK\n";
	SendReply(text.c_str(), "127.0.0.1", probe.port);
	ExpectOnly(text);
}

// An empty host must make SendReply send nothing, so the probe gets nothing within Quiet.
TEST_F(ReplySender, EmptyHostSendsNothing)
{
	Open("127.0.0.1");
	SendReply("Status OK\n", "", probe.port);
	std::string got;
	EXPECT_NE(ProbeReceive(&probe, &got, Quiet), 0) << got;
}

TEST_F(ReplySender, BroadcastTargetGetsTheBroadcastOption)
{
	// Without the broadcast option the system refuses to send to the
	// loopback broadcast address, so arrival proves the option was set.
	Open("0.0.0.0");
	SendReply("Status OK\n", "127.255.255.255", probe.port);
	ExpectOnly("Status OK\n");
}

TEST(BroadcastHost, OnlyTheThreeCharactersAfterTheLastDotCount)
{
	const struct {
		const char *host;
		int broadcast;
	} cases[] = {
		{"192.168.1.255", 1}, {"192.168.1.25", 0}, {"192.168.1.2550", 1}, {"255.255.255.254", 0},
		{"10.255.0.1", 0},    {"255", 0},          {"", 0},               {"10.0.0.", 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(IsBroadcastHost(c.host), c.broadcast) << c.host;
}

TEST(AddressText, EveryWidthOfAByteAndTheLongestAddressFit)
{
	for (const char *address : {"0.0.0.0", "127.0.0.1", "10.99.100.9", "255.255.255.255"}) {
		char text[UdpAddressTextSize + 1];
		std::fill(text, text + sizeof text, 'X');
		UdpAddressText(UdpAddressFromText(address), text);
		EXPECT_STREQ(text, address);
		EXPECT_EQ(text[UdpAddressTextSize], 'X') << address;
	}
}

} // namespace
