/*
 * Portable part of the UDP layer: builds IPv4 socket addresses for the platform files, converts
 * addresses to and from dotted text, and resolves host names through getaddrinfo.
 */
#include "net/udp.h"

#include <cstdio>

#include "net/udp_platform.h"

sockaddr_in UdpSocketAddress(std::uint32_t address, std::uint16_t port)
{
	sockaddr_in result = {};
	result.sin_family = AF_INET;
	result.sin_addr.s_addr = address;
	result.sin_port = htons(port);
	return result;
}

std::uint32_t UdpAddressFromText(const char *text)
{
	return inet_addr(text);
}

// Written by hand: snprintf was the largest part of the server's own work
// per command, which writes the sender's address for the reply.
void UdpAddressText(std::uint32_t address, char *text)
{
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&address);
	for (int i = 0; i < 4; i++) {
		const unsigned value = bytes[i];
		// No leading zeros are written: 105 gives 1, 0 and 5, while 7 gives only 7.
		if (value >= 100)
			*text++ = static_cast<char>('0' + value / 100);
		if (value >= 10)
			*text++ = static_cast<char>('0' + value / 10 % 10);
		*text++ = static_cast<char>('0' + value % 10);
		*text++ = i < 3 ? '.' : '\0';
	}
}

int UdpResolve(const char *host, std::uint32_t *address, char *message, std::size_t size)
{
	addrinfo hints = {};
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_DGRAM;
	addrinfo *found = nullptr;
	const int result = getaddrinfo(host, nullptr, &hints, &found);
	if (result != 0 || found == nullptr) {
		std::snprintf(message, size, "%s", result != 0 ? UdpResolveErrorText(result) : "no IPv4 address");
		return 1;
	}
	*address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
	freeaddrinfo(found);
	return 0;
}
