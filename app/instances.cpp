#include "app/instances.h"

#include <atomic>
#include <cstdint>

#include "app/control.h"
#include "command/types.h"
#include "net/listener.h"
#include "net/reply.h"
#include "platform/log.h"

namespace {

// How often a new instance looks whether the ones it waits for have ended.
constexpr std::uint32_t InstanceCheckMilliseconds = 50;
// A waited-for instance may itself have been waiting, and starts to listen
// only once its own predecessors have gone: it sees an EXIT sent before that
// only if the EXIT is sent again. The hand-over request goes with it, for a
// server whose listener has lost the port since.
constexpr std::uint32_t ExitRepeatMilliseconds = 1000;
constexpr std::uint32_t WaitSaidAfterMilliseconds = 1000;

std::atomic<int> takesHandOver{0};

void TellRunningServerToStop(void)
{
	SendReply("EXIT\r", "127.0.0.1", CommandPort);
}

} // namespace

void TakeHandOverRequests(void)
{
	takesHandOver.store(1);
}

int HandOverTakenNow(void)
{
	return takesHandOver.load() != 0 && ListenerHoldsPort() == 0;
}

int WaitForOlderInstances(int forwarder)
{
	char who[InstanceNameSize];
	int found = OlderInstanceRunning(1, who, sizeof who);
	// Another user's instance stays: this one neither stops it (the EXIT
	// would) nor runs beside it.
	if ((found & OlderInstanceRefuses) != 0 && !forwarder)
		return RefusedByOlder;
	if ((found & OlderInstanceRuns) != 0 || forwarder)
		TellRunningServerToStop();
	int said = 0;
	for (std::uint32_t waited = InstanceCheckMilliseconds; (found & OlderInstanceRuns) != 0;
	     waited += InstanceCheckMilliseconds) {
		if (WaitTakingCloseRequests(InstanceCheckMilliseconds) != 0)
			return StopRaisedWhileWaiting;
		const int repeat = waited % ExitRepeatMilliseconds == 0;
		found = OlderInstanceRunning(repeat, who, sizeof who);
		if ((found & OlderInstanceRefuses) != 0 && !forwarder)
			return RefusedByOlder;
		if (repeat && (found & OlderInstanceRuns) != 0)
			TellRunningServerToStop();
		if (!said && waited >= WaitSaidAfterMilliseconds && (found & OlderInstanceRuns) != 0) {
			LogFailure("waiting for the running instance (%s) to end", who);
			said = 1;
		}
	}
	return WaitedForOlder;
}
