// The system's socket headers, as Windows has them; the build puts this
// folder or platform/posix on the include path.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
