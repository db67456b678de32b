// What a refused send says about the address it went to.
#pragma once

// Whether a send failed with error (as UdpSendTo gives it) because the
// address is a broadcast address and the socket did not ask to broadcast.
int SendNeedsBroadcast(int error);
