// Claims abstract Unix socket names as any local program could, for the
// end-to-end tests of how instances find each other; the tests run it as
// another user (setpriv) to forge the marks of running instances.
//
//   mark_holder [--count N] [--dgram] [--answer] [--forked] NAME
//
// NAME may hold "{pid}", which is replaced by the holder's process id, and
// "{i}", which is replaced by 1 to N when N names are claimed. Each name is
// bound to a listening stream socket, or with --dgram to a datagram socket.
// --answer: every caller is greeted as a running instance greets, with the
// earliest moment there is. --forked: the process that claims the names
// hands them to a child of its own and ends, so that the process the kernel
// names for them is gone. "ready" on standard output once the names are
// held; they are held until the holder is killed.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Replaced(std::string text, const std::string &key, const std::string &value)
{
	for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
		text.replace(at, key.size(), value);
	return text;
}

int Claim(const std::string &name, bool datagram)
{
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	if (name.size() + 1 > sizeof address.sun_path)
		return -1;
	name.copy(address.sun_path + 1, name.size());
	const int fd = socket(AF_UNIX, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
	const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
	if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
	    (!datagram && listen(fd, SOMAXCONN) != 0)) {
		std::perror(name.c_str());
		return -1;
	}
	return fd;
}

[[noreturn]] void Hold(const std::vector<int> &fds, bool answer, pid_t watched)
{
	std::vector<pollfd> watch;
	for (const int fd : fds)
		watch.push_back({fd, static_cast<short>(answer ? POLLIN : 0), 0});
	for (;;) {
		// A holder whose test has gone ends too.
		if (watched != 0 && kill(watched, 0) != 0)
			std::_Exit(0);
		if (poll(watch.data(), watch.size(), 100) <= 0)
			continue;
		for (const pollfd &ready : watch) {
			if (ready.revents == 0)
				continue;
			const int caller = accept(ready.fd, nullptr, nullptr);
			if (caller < 0)
				continue;
			const char hello[] = "TAMBORIXEL 1\n";
			if (send(caller, hello, sizeof hello - 1, MSG_NOSIGNAL) < 0) {
				// The caller has gone.
			}
			close(caller);
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	int count = 0;
	bool datagram = false;
	bool answer = false;
	bool forked = false;
	int arg = 1;
	for (; arg < argc && argv[arg][0] == '-'; arg++) {
		if (std::strcmp(argv[arg], "--count") == 0 && arg + 1 < argc)
			count = std::atoi(argv[++arg]);
		else if (std::strcmp(argv[arg], "--dgram") == 0)
			datagram = true;
		else if (std::strcmp(argv[arg], "--answer") == 0)
			answer = true;
		else if (std::strcmp(argv[arg], "--forked") == 0)
			forked = true;
		else
			break;
	}
	if (arg + 1 != argc) {
		std::fprintf(stderr, "usage: mark_holder [--count N] [--dgram] [--answer] [--forked] NAME\n");
		return 2;
	}
	const pid_t holder = getpid();
	const std::string name = Replaced(argv[arg], "{pid}", std::to_string(holder));

	if (!forked) {
		std::vector<int> fds;
		for (int i = 1; i <= (count > 0 ? count : 1); i++) {
			const int fd = Claim(Replaced(name, "{i}", std::to_string(i)), datagram);
			if (fd < 0)
				return 1;
			fds.push_back(fd);
		}
		std::printf("ready\n");
		std::fflush(stdout);
		Hold(fds, answer, 0);
	}

	// The names are claimed by a child, which leaves them to a grandchild and
	// ends: the kernel then names a process that no longer exists. The
	// holder itself stays, so that the test can end the grandchild with it.
	const pid_t binder = fork();
	if (binder == 0) {
		const int fd = Claim(Replaced(Replaced(argv[arg], "{pid}", std::to_string(getpid())), "{i}", "1"),
		                     datagram);
		if (fd < 0)
			std::_Exit(1);
		if (fork() == 0)
			Hold({fd}, answer, holder);
		std::_Exit(0);
	}
	int status = 0;
	if (binder < 0 || waitpid(binder, &status, 0) != binder || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 1;
	std::printf("ready\n");
	std::fflush(stdout);
	for (;;)
		pause();
}
