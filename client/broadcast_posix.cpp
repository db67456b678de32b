#include "client/broadcast.h"

#include <cerrno>

int SendNeedsBroadcast(int error)
{
	// Linux refuses a broadcast route with EACCES only; a firewall's refusal
	// is EPERM.
	return error == EACCES;
}
