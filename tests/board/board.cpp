#include "tests/board/board.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

// Downloading the kernel package can take a while on a slow mirror.
constexpr Milliseconds FetchLimit{900000};
constexpr Milliseconds BuildLimit{120000};
// A last resort beside the test's own limits: QEMU ends after this long
// whatever happens, and with the test program if that ends first.
const char QemuLimitSeconds[] = "900";

const char ShellMark = '\036';

std::string Environment(const char *name)
{
	const char *value = std::getenv(name);
	return value == nullptr ? std::string() : std::string(value);
}

std::vector<std::string> Inherited(void)
{
	std::vector<std::string> entries;
	for (char **entry = environ; *entry != nullptr; entry++)
		entries.push_back(*entry);
	return entries;
}

std::string Trimmed(std::string text)
{
	while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
		text.pop_back();
	return text;
}

std::string ReadFile(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

} // namespace

std::optional<std::string> RunScript(const std::vector<std::string> &argv, Milliseconds limit,
                                     std::string &problem)
{
	Process script;
	if (!script.Start(argv, Inherited())) {
		problem = "cannot start " + argv[0];
		return std::nullopt;
	}
	const std::optional<int> status = script.WaitExit(limit);
	if (!status) {
		problem = argv[1] + " still runs after " + std::to_string(limit.count()) + " ms";
		return std::nullopt;
	}
	if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
		problem = argv[1] + " failed (wait status " + std::to_string(*status) + "):\n" + script.Errors();
		return std::nullopt;
	}
	return script.Output();
}

void PrintTo(const PinChange &change, std::ostream *out)
{
	*out << "line " << change.line << " to " << change.level;
}

bool PrepareBoard(const std::string &folder, BoardFiles &files, std::string &problem)
{
	const std::string scripts = Environment("TAMBORIXEL_BOARD_SCRIPTS");
	const std::string build = Environment("TAMBORIXEL_ARM64_BUILD");
	const std::string library = Environment("TAMBORIXEL_BOARD_LIBRARY");
	if (scripts.empty() || build.empty()) {
		problem = "TAMBORIXEL_BOARD_SCRIPTS names tests/board, TAMBORIXEL_ARM64_BUILD the "
		          "linux-arm64 preset's build folder";
		return false;
	}

	const std::optional<std::string> fetched = RunScript({"/bin/sh", scripts + "/fetch-board"}, FetchLimit, problem);
	if (!fetched)
		return false;
	const std::string board = Trimmed(*fetched);
	files.kernel = board + "/vmlinuz";
	files.kernelRelease = Trimmed(ReadFile(board + "/kernel-release"));
	files.raspiDtb = board + "/bcm2837-rpi-3-b.dtb";
	files.initramfs = folder + "/initramfs.cpio";

	std::vector<std::string> argv = {"/bin/sh", scripts + "/make-initramfs", files.initramfs, board, build};
	// Without the library the board still boots, so that the test
	// equipment can be tried on its own; every case that switches a lamp
	// then fails.
	files.library = !library.empty() && std::filesystem::exists(library);
	if (files.library)
		argv.push_back(library);
	return RunScript(argv, BuildLimit, problem).has_value();
}

Board::~Board()
{
	PowerOff();
}

Machine BoardMachine(const BoardFiles &files)
{
	Machine machine;
	machine.emulator = "qemu-system-aarch64";
	machine.options = {"-M", "virt", "-cpu", "cortex-a57", "-m", "256"};
	machine.kernel = files.kernel;
	machine.initramfs = files.initramfs;
	machine.append = "console=ttyAMA0 panic=-1 quiet";
	machine.pins = true;
	return machine;
}

Machine RaspiMachine(const BoardFiles &files)
{
	Machine machine;
	machine.emulator = "qemu-system-aarch64";
	// The machine has its memory (1 GiB) and processors fixed.
	machine.options = {"-M", "raspi3b"};
	machine.kernel = files.kernel;
	machine.initramfs = files.initramfs;
	machine.dtb = files.raspiDtb;
	// The PL011 serves the Bluetooth chip of the device tree: the kernel
	// has no tty of it, only its console.
	machine.append = "console=ttyAMA0 panic=-1 quiet tamborixel.shell=ttyS1";
	machine.serialShell = true;
	return machine;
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
	if (machine.pins)
		argv.insert(argv.end(), {"-trace", "pl061_set_output", "-D", trace});
	if (!qemu.Start(argv, Inherited())) {
		problem = "cannot start " + machine.emulator;
		return false;
	}

	const Clock::time_point end = Clock::now() + limit;
	while (console < 0 && Clock::now() < end && qemu.Running()) {
		const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
		if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
			console = fd;
			break;
		}
		if (fd >= 0)
			close(fd);
		std::this_thread::sleep_for(Milliseconds(20));
	}
	if (console < 0) {
		problem = "no console socket from QEMU at " + socketPath;
		return false;
	}
	int status = -1;
	const auto left = std::chrono::duration_cast<Milliseconds>(end - Clock::now());
	const std::optional<std::string> ready = ReadUntilMark(std::max(left, Milliseconds(0)), status);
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
	marked = reset.size();
	return true;
}

void Board::PowerOff(void)
{
	qemu.Kill();
	if (console >= 0)
		close(console);
	console = -1;
}

std::optional<std::string> Board::ReadUntilMark(Milliseconds limit, int &status)
{
	const Clock::time_point end = Clock::now() + limit;
	for (;;) {
		const std::size_t mark = received.find(ShellMark);
		const std::size_t lineEnd = mark == std::string::npos ? mark : received.find('\n', mark);
		if (lineEnd != std::string::npos) {
			std::string output = received.substr(0, mark);
			status = std::atoi(received.substr(mark + 1, lineEnd - mark - 1).c_str());
			received.erase(0, lineEnd + 1);
			return output;
		}
		const auto left = std::chrono::duration_cast<Milliseconds>(end - Clock::now()).count();
		if (left <= 0)
			return std::nullopt;
		pollfd ready = {console, POLLIN, 0};
		const int got = poll(&ready, 1, static_cast<int>(left));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return std::nullopt;
		char buffer[4096];
		const ssize_t length = recv(console, buffer, sizeof buffer, 0);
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
	std::ifstream file(trace);
	std::string line;
	while (std::getline(file, line)) {
		if (line.find("pl061_set_output") == std::string::npos)
			continue;
		const std::size_t at = line.find("setting output ");
		PinChange change = {-1, -1};
		if (at == std::string::npos ||
		    std::sscanf(line.c_str() + at, "setting output %d to %d", &change.line, &change.level) != 2) {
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
	if (changes.size() < marked)
		return {};
	return std::vector<PinChange>(changes.begin() + static_cast<std::ptrdiff_t>(marked), changes.end());
}

void Board::Mark(void)
{
	marked = AllChanges().size();
}

bool Board::WaitChanges(std::size_t count, Milliseconds limit)
{
	const Clock::time_point end = Clock::now() + limit;
	for (;;) {
		if (Changes().size() >= count)
			return true;
		if (Clock::now() >= end)
			return false;
		std::this_thread::sleep_for(Milliseconds(20));
	}
}

std::string Board::SerialLog(void) const
{
	return ReadFile(folder + "/serial.log");
}
