/*
 * Tells whether a refused send needs broadcast: on Windows, only WSAEACCES.
 */
#include "client/broadcast.h"

#include "platform_sockets.h"

int SendNeedsBroadcast(int error)
{
	return error == WSAEACCES;
}
