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

void UdpAddressText(std::uint32_t address, char *text)
{
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&address);
	std::snprintf(text, UdpAddressTextSize, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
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
