// A running instance is marked by a listening abstract Unix stream socket
// named "TAMBORIXEL:<pid>:<random>". Abstract names belong to the network
// namespace, like the UDP port they guard; they need no file and go away
// with their process however it ends, and /proc/net/unix lists them. The
// random part keeps two instances apart that have the same pid in two pid
// namespaces.
//
// Any local user may bind any abstract name, so a name is only a claim. An
// instance connects to each mark and asks the kernel who listens there
// (SO_PEERCRED, SO_PEERGROUPS), which nobody can forge; the mark answers
// with the moment it was made. A mark answers every caller at once from a
// thread of its own, whatever the program does meanwhile, so that nobody can
// hold its queue, and it obeys a stop request only from a permitted caller.
#include "app/instances.h"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace {

const char MarkPrefix[] = "TAMBORIXEL:";
// The group that owns the GPIO devices and that the packaged service runs in.
const char GpioGroupName[] = "gpio";
// What a mark says first, then the moment it was made, in nanoseconds.
const char HelloWord[] = "TAMBORIXEL";
const char StopRequest[] = "STOP\n";

constexpr std::size_t MarkNameSize = sizeof(sockaddr_un{}.sun_path);
// How long a mark that a permitted user made may take to answer before it
// is taken for something other than a running tamborixel. A mark answers
// from a thread that does nothing else, so only a frozen process or a
// program of another kind takes this long.
constexpr int HelloLimitMilliseconds = 10000;
// How long a permitted caller may take to say what it wants.
constexpr std::int64_t RequestLimitMilliseconds = 2000;
constexpr int MaxPending = 8;
// Marks looked at once and remembered; more are looked at again each time.
constexpr int MaxKnown = 256;
// Users whose marks were ignored and said so; more are not said again.
constexpr int MaxSaid = 16;

// This instance: its name (without the leading NUL), its moment, who it is.
char ownName[MarkNameSize];
std::int64_t ownOrder;
uid_t ownUid;
gid_t gpioGroup;
int haveGpioGroup;
int ownInGpioGroup;

// Who is on the other end of a Unix socket, as the kernel saw it connect or
// listen: a pid of 0 lives in a pid namespace that this one cannot see.
struct Peer {
	long pid;
	uid_t uid;
	gid_t gid;
};

int ReadPeer(int fd, Peer *peer)
{
	ucred credentials = {};
	socklen_t length = sizeof credentials;
	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
		return 1;
	peer->pid = credentials.pid;
	peer->uid = credentials.uid;
	peer->gid = credentials.gid;
	return 0;
}

// Root, the same user, or a member of the GPIO group, with the groups the
// peer had when it connected or listened.
int Permitted(int fd, const Peer &peer)
{
	if (peer.uid == 0 || peer.uid == ownUid)
		return 1;
	if (!haveGpioGroup)
		return 0;
	if (peer.gid == gpioGroup)
		return 1;
	gid_t groups[256];
	socklen_t length = sizeof groups;
	if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &length) != 0)
		return 0;
	for (std::size_t i = 0; i < length / sizeof groups[0]; i++)
		if (groups[i] == gpioGroup)
			return 1;
	return 0;
}

// The abstract address of name (given without its leading NUL).
socklen_t AbstractAddress(const char *name, sockaddr_un *address)
{
	*address = {};
	address->sun_family = AF_UNIX;
	const std::size_t length = std::strlen(name);
	std::memcpy(address->sun_path + 1, name, length);
	return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// --- The mark's side -------------------------------------------------------

struct Pending {
	int fd;
	std::int64_t since;
};

void Answer(int fd, Pending *pending)
{
	char hello[64];
	const int length = std::snprintf(hello, sizeof hello, "%s %" PRId64 "\n", HelloWord, ownOrder);
	Peer peer = {};
	if (send(fd, hello, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT) != length ||
	    ReadPeer(fd, &peer) != 0 || !Permitted(fd, peer)) {
		close(fd);
		return;
	}
	for (int i = 0; i < MaxPending; i++)
		if (pending[i].fd < 0) {
			pending[i] = {fd, MonotonicMilliseconds()};
			return;
		}
	// Every slot held by a permitted caller: this one asks again later.
	close(fd);
}

void TakeRequest(Pending *slot)
{
	char request[16];
	const ssize_t length = recv(slot->fd, request, sizeof request - 1, MSG_DONTWAIT);
	if (length < 0 && (errno == EAGAIN || errno == EINTR))
		return;
	if (length > 0) {
		request[length] = '\0';
		// A server whose listener holds the command port stops on the EXIT
		// that the younger instance sends it, after what it has queued.
		if (std::strcmp(request, StopRequest) == 0 && HandOverTakenNow())
			RaiseStop();
	}
	close(slot->fd);
	slot->fd = -1;
}

// A descriptor kept for the mark alone: a program out of descriptors (its
// listener could not have one) can still answer, and be replaced.
int spare = -1;

int OpenSpare(void)
{
	spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
	return spare < 0 ? errno : 0;
}

void *ServeMark(void *argument)
{
	const int mark = static_cast<InstanceMark *>(argument)->socket;
	Pending pending[MaxPending];
	for (Pending &slot : pending)
		slot.fd = -1;
	for (;;) {
		pollfd watched[1 + MaxPending];
		watched[0] = {mark, POLLIN, 0};
		int timeout = -1;
		const std::int64_t now = MonotonicMilliseconds();
		for (int i = 0; i < MaxPending; i++) {
			watched[1 + i] = {pending[i].fd, POLLIN, 0};
			if (pending[i].fd >= 0) {
				const std::int64_t left = pending[i].since + RequestLimitMilliseconds - now;
				if (left <= 0) {
					close(pending[i].fd);
					pending[i].fd = -1;
					watched[1 + i].fd = -1;
				} else if (timeout < 0 || left < timeout) {
					timeout = static_cast<int>(left);
				}
			}
		}
		if (poll(watched, 1 + MaxPending, timeout) < 0)
			continue;
		for (int i = 0; i < MaxPending; i++)
			if (pending[i].fd >= 0 && watched[1 + i].revents != 0)
				TakeRequest(&pending[i]);
		if (watched[0].revents == 0)
			continue;
		for (;;) {
			if (spare < 0)
				OpenSpare();
			int fd = accept4(mark, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
			if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare >= 0) {
				close(spare);
				spare = -1;
				fd = accept4(mark, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
			}
			if (fd >= 0) {
				Answer(fd, pending);
				continue;
			}
			// Out of descriptors even so: the callers wait in the queue
			// until one is free again, rather than the thread spinning.
			if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
				poll(nullptr, 0, 100);
			break;
		}
	}
	return nullptr;
}

int LookUpGpioGroup(void)
{
	group entry;
	group *found = nullptr;
	char buffer[4096];
	if (getgrnam_r(GpioGroupName, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
		return 0;
	gpioGroup = found->gr_gid;
	return 1;
}

// Whether this process has the group, as its own or a supplementary one.
int InGroup(gid_t wanted)
{
	if (getegid() == wanted)
		return 1;
	gid_t groups[256];
	const int count = getgroups(256, groups);
	for (int i = 0; i < count; i++)
		if (groups[i] == wanted)
			return 1;
	return 0;
}

// --- The side that looks --------------------------------------------------

// Silent: a mark of a permitted user that does not say what it is.
enum Verdict { NotAnInstance, Silent, Younger, Older, OlderRefusing, TryAgain };

// A mark looked at: whether it is an instance to wait for, and who.
struct Known {
	unsigned long inode;
	Verdict verdict;
	Peer peer;
	char name[MarkNameSize];
};

Known known[MaxKnown];
int knownCount;
uid_t said[MaxSaid];
int saidCount;
int saidSilent;
int saidRefusing;

void UserText(uid_t uid, char *text, std::size_t size)
{
	passwd entry;
	passwd *found = nullptr;
	char buffer[4096];
	if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
		std::snprintf(text, size, "uid %lu (%s)", static_cast<unsigned long>(uid), found->pw_name);
	else
		std::snprintf(text, size, "uid %lu", static_cast<unsigned long>(uid));
}

void PidText(long pid, char *text, std::size_t size)
{
	if (pid > 0)
		std::snprintf(text, size, "pid %ld", pid);
	else
		std::snprintf(text, size, "in another pid namespace");
}

void SayIgnored(const char *name, const Peer &peer)
{
	for (int i = 0; i < saidCount; i++)
		if (said[i] == peer.uid)
			return;
	if (saidCount == MaxSaid)
		return;
	said[saidCount++] = peer.uid;
	char user[96], pid[48], own[96];
	UserText(peer.uid, user, sizeof user);
	PidText(peer.pid, pid, sizeof pid);
	UserText(ownUid, own, sizeof own);
	LogFailure("ignoring the instance mark %s made by %s, %s: only root, %s and members of the group %s may "
	           "make this instance wait",
	           name, user, pid, own, GpioGroupName);
}

// The moment the mark was made, from its first line; 0 on success.
int ReadHello(int fd, std::int64_t *order)
{
	char hello[64];
	std::size_t length = 0;
	const std::int64_t end = MonotonicMilliseconds() + HelloLimitMilliseconds;
	while (length == 0 || hello[length - 1] != '\n') {
		const std::int64_t left = end - MonotonicMilliseconds();
		pollfd ready = {fd, POLLIN, 0};
		if (left <= 0 || length == sizeof hello - 1)
			return 1;
		if (poll(&ready, 1, static_cast<int>(left)) <= 0)
			continue;
		const ssize_t got = recv(fd, hello + length, sizeof hello - 1 - length, MSG_DONTWAIT);
		if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
			return 1;
		if (got > 0)
			length += static_cast<std::size_t>(got);
	}
	hello[length] = '\0';
	char word[sizeof HelloWord];
	long long moment = 0;
	char after = '\0';
	if (std::sscanf(hello, "%10s %lld%c", word, &moment, &after) != 3 || after != '\n' ||
	    std::strcmp(word, HelloWord) != 0)
		return 1;
	*order = moment;
	return 0;
}

// Whether this instance may take the place of one that peer runs: the same
// rule, seen from the other side.
int MayReplace(const Peer &peer)
{
	return ownUid == 0 || ownUid == peer.uid || ownInGpioGroup;
}

// Connects to the mark name and tells what it is; an older instance is
// asked to stop on the way when askToStop is set.
Verdict Examine(const char *name, int askToStop, Peer *peer)
{
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0)
		return TryAgain;
	sockaddr_un address;
	const socklen_t length = AbstractAddress(name, &address);
	if (connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
		const int error = errno;
		close(fd);
		// A full queue empties within moments; a refusal comes from a mark
		// that does not listen yet, so it will be younger than this one.
		return error == EAGAIN ? TryAgain : NotAnInstance;
	}
	if (ReadPeer(fd, peer) != 0) {
		close(fd);
		return TryAgain;
	}
	if (!Permitted(fd, *peer)) {
		close(fd);
		SayIgnored(name, *peer);
		return NotAnInstance;
	}
	std::int64_t order = 0;
	if (ReadHello(fd, &order) != 0) {
		close(fd);
		return Silent;
	}
	const int older = order < ownOrder || (order == ownOrder && std::strcmp(name, ownName) < 0);
	const int refusing = older && !MayReplace(*peer);
	if (older && !refusing && askToStop &&
	    send(fd, StopRequest, sizeof StopRequest - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
		// It has just ended, or is about to.
	}
	close(fd);
	if (!older)
		return Younger;
	return refusing ? OlderRefusing : Older;
}

void SaySilent(const char *name, const Peer &peer)
{
	if (saidSilent)
		return;
	saidSilent = 1;
	char pidText[48];
	PidText(peer.pid, pidText, sizeof pidText);
	LogFailure("ignoring the instance mark %s (%s), which does not answer as a running tamborixel", name, pidText);
}

Known *Remembered(unsigned long inode, const char *name)
{
	for (int i = 0; i < knownCount; i++)
		if (known[i].inode == inode && std::strcmp(known[i].name, name) == 0)
			return &known[i];
	return nullptr;
}

struct Look {
	int askToStop;
	int found; // InstancesFound bits
	char *who;
	std::size_t size;
};

void Name(const char *name, const Peer &peer, char *who, std::size_t size)
{
	char pidText[48];
	PidText(peer.pid, pidText, sizeof pidText);
	if (peer.pid > 0)
		std::snprintf(who, size, "%s", pidText);
	else
		std::snprintf(who, size, "%s, %s", name, pidText);
}

void SayRefusing(const char *name, const Peer &peer)
{
	if (saidRefusing)
		return;
	saidRefusing = 1;
	char who[InstanceNameSize], user[96];
	Name(name, peer, who, sizeof who);
	UserText(peer.uid, user, sizeof user);
	LogFailure("the running instance (%s) belongs to %s: only root, that user and members of the group %s "
	           "may replace it",
	           who, user, GpioGroupName);
}

void LookAt(const char *name, unsigned long inode, Look *look)
{
	if (std::strcmp(name, ownName) == 0)
		return;
	Known *mark = Remembered(inode, name);
	Peer peer = {};
	Verdict verdict;
	if (mark != nullptr) {
		verdict = mark->verdict;
		peer = mark->peer;
		Peer again = {};
		if (verdict == Older && look->askToStop)
			Examine(name, 1, &again);
	} else {
		// First seen: an older instance is asked to stop at once.
		verdict = Examine(name, 1, &peer);
		if (verdict == TryAgain)
			return;
		// Only here: an instance known to run stops answering when it ends.
		if (verdict == Silent) {
			SaySilent(name, peer);
			verdict = NotAnInstance;
		}
		if (knownCount < MaxKnown) {
			Known &entry = known[knownCount++];
			entry.inode = inode;
			entry.verdict = verdict;
			entry.peer = peer;
			std::snprintf(entry.name, sizeof entry.name, "%s", name);
		}
	}
	if (verdict == OlderRefusing) {
		SayRefusing(name, peer);
		look->found |= OlderInstanceRefuses;
		return;
	}
	if (verdict != Older)
		return;
	if ((look->found & OlderInstanceRuns) == 0)
		Name(name, peer, look->who, look->size);
	look->found |= OlderInstanceRuns;
}

// Every listening socket in this network namespace whose abstract name
// starts with the prefix, however many there are; 0, or the error number.
int ScanMarks(Look *look)
{
	FILE *table = std::fopen("/proc/net/unix", "re");
	if (table == nullptr)
		return errno;
	// "Num RefCount Protocol Flags Type St Inode Path": the path is what
	// follows the seventh column, and a name's NUL bytes read as '@'.
	constexpr unsigned long Listening = 0x10000;
	const std::size_t prefixLength = std::strlen(MarkPrefix);
	char line[512];
	while (std::fgets(line, sizeof line, table) != nullptr) {
		const int whole = std::strchr(line, '\n') != nullptr;
		unsigned long flags = 0;
		unsigned long inode = 0;
		int path = 0;
		if (std::sscanf(line, "%*s %*s %*s %lx %*s %*s %lu %n", &flags, &inode, &path) == 2 &&
		    (flags & Listening) != 0 && line[path] == '@' && whole &&
		    std::strncmp(line + path + 1, MarkPrefix, prefixLength) == 0) {
			char *name = line + path + 1;
			name[std::strcspn(name, "\n")] = '\0';
			if (std::strlen(name) < MarkNameSize - 1)
				LookAt(name, inode, look);
		}
		// A line longer than the buffer holds no name of ours: skip the rest.
		while (!whole && std::fgets(line, sizeof line, table) != nullptr && std::strchr(line, '\n') == nullptr) {
		}
	}
	std::fclose(table);
	return 0;
}

} // namespace

int PublishInstanceMark(ControlHandle mark)
{
	ownUid = geteuid();
	haveGpioGroup = LookUpGpioGroup();
	ownInGpioGroup = haveGpioGroup && InGroup(gpioGroup);
	if (mark == nullptr) {
		ownOrder = MonotonicNanoseconds();
		return 0;
	}
	std::uint64_t random = 0;
	if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
		random = static_cast<std::uint64_t>(MonotonicNanoseconds());
	std::snprintf(ownName, sizeof ownName, "%s%ld:%016" PRIx64, MarkPrefix, static_cast<long>(getpid()),
	              random);

	mark->socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (mark->socket < 0)
		return errno;
	sockaddr_un address;
	const socklen_t length = AbstractAddress(ownName, &address);
	int error = 0;
	if (bind(mark->socket, reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
	    listen(mark->socket, SOMAXCONN) != 0)
		error = errno;
	else
		error = OpenSpare();
	if (error != 0) {
		close(mark->socket);
		mark->socket = -1;
		return error;
	}
	// Only now: whoever looks after this moment finds the mark listening,
	// so an instance that is older by this moment is always seen.
	ownOrder = MonotonicNanoseconds();

	// A close signal that comes to this thread is handled as well as on any
	// other: its handler only raises flags.
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	pthread_t server;
	error = pthread_create(&server, &attributes, ServeMark, mark);
	pthread_attr_destroy(&attributes);
	if (error != 0) {
		close(spare);
		spare = -1;
		close(mark->socket);
		mark->socket = -1;
		return error;
	}
	return 0;
}

int OlderInstanceRunning(int askToStop, char *who, std::size_t size)
{
	Look look = {askToStop, 0, who, size};
	const int error = ScanMarks(&look);
	if (error != 0) {
		// Without the table nobody can be found; said once, and the instance
		// goes on as the only one.
		static int saidOnce;
		if (!saidOnce)
			LogFailure("cannot look for running instances in /proc/net/unix: %s; going on as if none ran",
			           ErrorText(error));
		saidOnce = 1;
	}
	return look.found;
}
