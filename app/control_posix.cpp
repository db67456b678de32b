// Without a window system, the main loop waits on a pipe that the close
// signals and the quit request write to, and on the stop, which a hand-over
// raises. The mark of a running instance is a named socket (instances_posix).
#include "app/control.h"

#include "app/instances.h"

#include "platform/runtime.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum LoopState { LoopNotStarted, LoopRunning, LoopEnded };

InstanceMark mark = {-1};
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t closeRequested;

pthread_mutex_t loopLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t loopEnded = PTHREAD_COND_INITIALIZER;
LoopState loopState = LoopNotStarted;
int quitRequested;
pthread_t windowThread;

void Wake(void)
{
	const char byte = 'w';
	if (write(wakePipe[1], &byte, 1) < 0) {
		// A full pipe has woken the loop already.
	}
}

// Also raises the stop, so that a one-shot run, which has no loop, ends its
// command line at once too (its pause is cut short, nothing more runs).
void OnCloseSignal(int)
{
	const int savedErrno = errno;
	closeRequested = 1;
	Wake();
	RaiseStop();
	errno = savedErrno;
}

int QuitTaken(void)
{
	pthread_mutex_lock(&loopLock);
	const int taken = quitRequested;
	pthread_mutex_unlock(&loopLock);
	return taken;
}

} // namespace

ControlHandle MarkThisInstance(InstanceHandle)
{
	windowThread = pthread_self();
	if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
		return nullptr;
	const int error = PublishInstanceMark(&mark);
	if (error != 0) {
		close(wakePipe[0]);
		close(wakePipe[1]);
		wakePipe[0] = wakePipe[1] = -1;
		errno = error;
		return nullptr;
	}

	// Close requests are taken from the moment the instance is marked, as a
	// window queues its messages before any loop reads them. The stop's pipe
	// is made here, not in the handler.
	StopWaitHandle();
	struct sigaction action = {};
	action.sa_handler = OnCloseSignal;
	sigemptyset(&action.sa_mask);
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGHUP, &action, nullptr);
	return &mark;
}

int WaitTakingCloseRequests(std::uint32_t milliseconds)
{
	return PauseMilliseconds(milliseconds);
}

int RunMessageLoop(void)
{
	pthread_mutex_lock(&loopLock);
	loopState = LoopRunning;
	pthread_mutex_unlock(&loopLock);

	pollfd wake[2] = {{wakePipe[0], POLLIN, 0}, {StopWaitHandle(), POLLIN, 0}};
	while (!closeRequested && !QuitTaken() && !StopRaised()) {
		if (poll(wake, 2, -1) > 0) {
			char drain[64];
			while (read(wakePipe[0], drain, sizeof drain) > 0) {
			}
		}
	}

	// Raised before the quit request returns, so that the listener handles
	// nothing that was queued behind the EXIT.
	RaiseStop();
	pthread_mutex_lock(&loopLock);
	loopState = LoopEnded;
	pthread_cond_broadcast(&loopEnded);
	pthread_mutex_unlock(&loopLock);
	return 0;
}

void SendQuitRequest(void)
{
	pthread_mutex_lock(&loopLock);
	// Taken from the moment the instance is marked, as a window takes its
	// messages: one sent from another thread before the loop runs waits for
	// it, so that an EXIT right after the start is not lost. The window's
	// own thread cannot wait for its loop; the loop ends as soon as it runs.
	if (mark.socket >= 0 && loopState != LoopEnded) {
		quitRequested = 1;
		Wake();
		const int waits = !pthread_equal(pthread_self(), windowThread);
		while (waits && loopState != LoopEnded)
			pthread_cond_wait(&loopEnded, &loopLock);
	}
	pthread_mutex_unlock(&loopLock);
}
