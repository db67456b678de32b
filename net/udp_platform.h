// What the two platform files of the UDP layer share, and what each gives
// the portable one.
#pragma once

#include <cstdint>

#include "platform_sockets.h"

sockaddr_in UdpSocketAddress(std::uint32_t address, std::uint16_t port);

// Words for a result of getaddrinfo that is not 0.
const char *UdpResolveErrorText(int result);
