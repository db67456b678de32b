// The system's socket headers, as POSIX has them; the build puts this
// folder or platform/win32 on the include path.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
