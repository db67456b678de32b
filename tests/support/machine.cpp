/*
 * Boots a machine under QEMU, reached through a Unix console socket, a UDP port forward and a
 * trace file of pin changes, and runs test steps against it. Boot must come first: it sets the
 * folder, the trace path and the console that Run, Changes and SerialLog use. Bytes read from the
 * console are kept in received, so whatever comes after one command's mark waits there for the
 * next read. Changes counts from marked, which Boot sets past the reset lines and Mark moves
 * before each step of Perform.
 */
#include "tests/support/machine.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// A last resort beside the test's own limits: QEMU ends after this long
// whatever happens, and with the test program if that ends first.
const char QemuLimitSeconds[] = "900";

// The byte the shell writes after a command's output, followed by its exit status and a newline.
const char ShellMark = '\036';

// How long a pin change may follow the step that causes it: the reset
// deadline's comes a second later.
constexpr Milliseconds ChangeLimit{10000};

// The console socket that QEMU serves at path, or -1 while there is none.
int ConnectTo(const std::string &path)
{
	// SOCK_CLOEXEC keeps this socket out of any program the test starts later.
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
	// connect fails until QEMU has made the socket, so Boot calls this again every 20 ms.
	if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

} // namespace

void PrintTo(const PinChange &change, std::ostream *out)
{
	*out << "line " << change.line << " to " << change.level;
}

Board::~Board()
{
	PowerOff();
}

bool Board::Boot(const Machine &machine, const std::string &where, Milliseconds limit, std::string &problem)
{
	folder = where;
	trace = folder + "/pins.log";
	const std::string socketPath = folder + "/console.sock";
	const std::string bus = machine.pci ? "pci" : "device";
	std::vector<std::string> argv = {
		"/usr/bin/timeout", "-s", "KILL", QemuLimitSeconds,
		"/usr/bin/setpriv", "--pdeathsig", "KILL", machine.emulator,
	};
	argv.insert(argv.end(), machine.options.begin(), machine.options.end());
	const std::vector<std::string> common = {
		"-display", "none", "-monitor", "none", "-no-reboot",
		"-kernel", machine.kernel, "-initrd", machine.initramfs,
		"-append", machine.append,
		// QEMU starts the machine only once the test has connected, so no
		// output of the shell is lost.
		"-chardev", "socket,id=shell,path=" + socketPath + ",server=on,wait=on",
	};
	argv.insert(argv.end(), common.begin(), common.end());
	if (!machine.dtb.empty())
		argv.insert(argv.end(), {"-dtb", machine.dtb});
	if (machine.serialShell) {
		// Here the first serial port logs the kernel's console and the second carries the shell,
		// and no network device is added.
		argv.insert(argv.end(), {"-serial", "file:" + folder + "/serial.log", "-serial", "chardev:shell"});
	} else {
		const std::vector<std::string> virtio = {
			"-serial", "file:" + folder + "/serial.log",
			"-netdev", "user,id=net,hostfwd=udp:127.0.0.1:3110-:3110",
			"-device", "virtio-net-" + bus + ",netdev=net",
			"-device", "virtio-serial-" + bus,
			"-device", "virtconsole,chardev=shell",
		};
		argv.insert(argv.end(), virtio.begin(), virtio.end());
	}
	// Only the pl061_set_output event is traced, into the file that AllChanges reads.
	if (machine.pins)
		argv.insert(argv.end(), {"-trace", "pl061_set_output", "-D", trace});
	if (!qemu.Start(argv, Inherited())) {
		problem = "cannot start " + machine.emulator;
		return false;
	}

	// One deadline covers both the wait for the socket and the wait for the shell, so the whole
	// boot stays within limit.
	const Clock::time_point end = Clock::now() + limit;
	WaitUntil(
		[&] {
			console = ConnectTo(socketPath);
			// Stops early when QEMU has exited, since no socket can appear then; console stays -1
			// and the check below reports it.
			return console >= 0 || !qemu.Running();
		},
		limit, Milliseconds(20));
	if (console < 0) {
		problem = "no console socket from QEMU at " + socketPath;
		return false;
	}
	int status = -1;
	// The shell's first mark says it is ready; what came before it becomes the banner, and a
	// non-zero status counts as not ready.
	const std::optional<std::string> ready = ReadUntilMark(Milliseconds(Remaining(end)), status);
	if (!ready || status != 0) {
		problem = "the machine did not get ready within " + std::to_string(limit.count()) +
		          " ms; serial console:\n" + SerialLog();
		return false;
	}
	banner = *ready;
	if (!machine.pins)
		return true;
	// The reset sets all eight pins to 0: a probe that did not see it
	// could not see anything else either.
	const std::vector<PinChange> reset = AllChanges();
	if (reset.size() != 8) {
		problem = "the probe saw " + std::to_string(reset.size()) + " pins set on reset, not 8: " +
		          "has the format of pl061_set_output changed? " + trace;
		return false;
	}
	// Starting marked at the reset count keeps those eight lines out of Changes before the first
	// Mark.
	marked = reset.size();
	return true;
}

void Board::PowerOff(void)
{
	// Kill does nothing when QEMU is not running, so PowerOff can be called again, as the
	// destructor does after an explicit call.
	qemu.Kill();
	if (console >= 0)
		close(console);
	console = -1;
}

std::optional<std::string> Board::ReadUntilMark(Milliseconds limit, int &status)
{
	const Clock::time_point end = Clock::now() + limit;
	for (;;) {
		// Parses from the start of received: e.g. the bytes h, i, newline, the mark, 2, newline, x
		// give output "hi\n", status 2, and leave "x" in received for the next call.
		const std::size_t mark = received.find(ShellMark);
		// A mark whose newline has not arrived yet is incomplete, so the loop reads more before
		// parsing it.
		const std::size_t lineEnd = mark == std::string::npos ? mark : received.find('\n', mark);
		if (lineEnd != std::string::npos) {
			std::string output = received.substr(0, mark);
			status = std::atoi(received.substr(mark + 1, lineEnd - mark - 1).c_str());
			received.erase(0, lineEnd + 1);
			return output;
		}
		const int left = Remaining(end);
		if (left <= 0)
			return std::nullopt;
		pollfd ready = {console, POLLIN, 0};
		// poll waits at most the time left, so a silent shell ends the call at the deadline.
		const int got = poll(&ready, 1, left);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return std::nullopt;
		char buffer[4096];
		const ssize_t length = recv(console, buffer, sizeof buffer, 0);
		// 0 means QEMU closed the socket; nothing more can come, so the call gives up instead of
		// waiting out the limit.
		if (length <= 0)
			return std::nullopt;
		received.append(buffer, static_cast<std::size_t>(length));
	}
}

std::optional<GuestResult> Board::Run(const std::string &command, Milliseconds limit)
{
	if (console < 0)
		return std::nullopt;
	const std::string line = command + "\n";
	// MSG_NOSIGNAL turns a closed socket into a failed send rather than a SIGPIPE that would end
	// the test program.
	if (send(console, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
		return std::nullopt;
	GuestResult result = {-1, {}};
	std::optional<std::string> output = ReadUntilMark(limit, result.status);
	if (!output) {
		// The end of this command would read as the end of the next one.
		close(console);
		console = -1;
		return std::nullopt;
	}
	result.output = std::move(*output);
	return result;
}

std::vector<PinChange> Board::AllChanges(void)
{
	std::vector<PinChange> changes;
	// The whole trace is read from its start on each call, so counts grow as QEMU appends; a file
	// that cannot be opened gives no changes.
	std::ifstream file(trace);
	std::string line;
	while (std::getline(file, line)) {
		if (line.find("pl061_set_output") == std::string::npos)
			continue;
		const std::size_t at = line.find("setting output ");
		PinChange change = {-1, -1};
		if (at == std::string::npos ||
		    std::sscanf(line.c_str() + at, "setting output %d to %d", &change.line, &change.level) != 2) {
			// An unreadable line fails the test but is skipped, so the remaining changes still
			// count.
			ADD_FAILURE() << "a trace line the probe cannot read: " << line;
			continue;
		}
		changes.push_back(change);
	}
	return changes;
}

std::vector<PinChange> Board::Changes(void)
{
	std::vector<PinChange> changes = AllChanges();
	// A trace with fewer changes than at the last Mark, as when it cannot be read, yields no new
	// changes.
	if (changes.size() < marked)
		return {};
	// Skips the first marked entries; e.g. marked 8 and 11 traced changes leave the last 3.
	return std::vector<PinChange>(changes.begin() + static_cast<std::ptrdiff_t>(marked), changes.end());
}

void Board::Mark(void)
{
	marked = AllChanges().size();
}

bool Board::WaitChanges(std::size_t count, Milliseconds limit)
{
	// Rereads the trace every 20 ms and returns true as soon as count changes have come since the
	// Mark, or false at limit.
	return WaitUntil([&] { return Changes().size() >= count; }, limit, Milliseconds(20));
}

std::string Board::SerialLog(void) const
{
	return ReadFile(folder + "/serial.log");
}

MachineStep Guest(std::string line, std::optional<std::string> output, std::vector<PinChange> changes)
{
	return {true, std::move(line), std::move(output), std::move(changes)};
}

MachineStep Host(std::string line, std::optional<std::string> reply, std::vector<PinChange> changes)
{
	return {false, std::move(line), std::move(reply), std::move(changes)};
}

void MachineTest::SetUp(void)
{
	// ASSERT here ends the test before its body when either socket cannot be bound.
	ASSERT_TRUE(BindStation(replies, client));
}

std::string MachineTest::InGuest(const std::string &line)
{
	// Every guest line gets the same commandLimit given to the constructor.
	const std::optional<GuestResult> result = Booted().Run(line, commandLimit);
	EXPECT_TRUE(result.has_value()) << "no end of " << line << " in the guest";
	if (!result)
		return {};
	EXPECT_EQ(result->status, 0) << line << " printed:\n" << result->output;
	return result->output;
}

std::optional<std::string> MachineTest::Command(const std::string &line, Milliseconds limit)
{
	EXPECT_TRUE(client.Send(line + "\r\n"));
	return replies.Receive(limit);
}

void MachineTest::Perform(const std::vector<MachineStep> &steps)
{
	Board &board = Booted();
	for (const MachineStep &step : steps) {
		SCOPED_TRACE((step.inGuest ? "in the guest: " : "from the host: ") + step.text);
		// Marking before the step keeps pin changes from earlier steps out of this step's
		// comparison.
		board.Mark();
		if (step.inGuest) {
			const std::string output = InGuest(step.text);
			if (step.expected) {
				EXPECT_EQ(output, *step.expected);
			}
		} else {
			// When no reply is expected, the wait is silence instead of ReplyLimit, and any
			// datagram arriving in that time fails the step.
			const std::optional<std::string> reply = Command(step.text, step.expected ? ReplyLimit : silence);
			if (step.expected) {
				ASSERT_TRUE(reply.has_value()) << "no reply";
				// Expected replies are written without their LF, so one is added for the
				// comparison.
				EXPECT_EQ(*reply, *step.expected + "\n");
			} else {
				EXPECT_FALSE(reply.has_value()) << "a reply: " << *reply;
			}
		}
		// A reply comes after the switch it reports, and a command in the
		// guest ends after the program it ran, so only what comes later by
		// design (the reset deadline) needs a wait.
		board.WaitChanges(step.changes.size(), ChangeLimit);
		// The comparison is in order and in full, so an extra, missing or reordered change fails
		// the step.
		EXPECT_EQ(board.Changes(), step.changes);
	}
}
