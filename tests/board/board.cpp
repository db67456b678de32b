#include "tests/board/board.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace {

// Downloading the kernel package can take a while on a slow mirror.
constexpr Milliseconds FetchLimit{900000};
constexpr Milliseconds BuildLimit{120000};

} // namespace

bool PrepareBoard(const std::string &folder, BoardFiles &files, std::string &problem)
{
	const std::string scripts = Env("TAMBORIXEL_BOARD_SCRIPTS");
	const std::string build = Env("TAMBORIXEL_ARM64_BUILD");
	const std::string library = Env("TAMBORIXEL_BOARD_LIBRARY");
	files.release = Env("TAMBORIXEL_BOARD_RELEASE", "13");
	if (scripts.empty() || build.empty()) {
		problem = "TAMBORIXEL_BOARD_SCRIPTS names tests/board, TAMBORIXEL_ARM64_BUILD the "
		          "linux-arm64 preset's build folder";
		return false;
	}

	const std::optional<std::string> fetched =
		RunScript({"/bin/sh", scripts + "/fetch-board", "-r", files.release}, FetchLimit, problem);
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
	// The machine has its memory (1 GiB) and processors (four) fixed. Four
	// translating threads on a machine of two cores spin in the guest's
	// locks: a case took from 20 s to 150 s that way, 8 s in one thread.
	machine.options = {"-M", "raspi3b", "-accel", "tcg,thread=single"};
	machine.kernel = files.kernel;
	machine.initramfs = files.initramfs;
	machine.dtb = files.raspiDtb;
	// The PL011 serves the Bluetooth chip of the device tree: the kernel
	// has no tty of it, only its console.
	machine.append = "console=ttyAMA0 panic=-1 quiet tamborixel.shell=ttyS1";
	machine.serialShell = true;
	return machine;
}

Machine RaspiMachineKeepingLines(const BoardFiles &files)
{
	Machine machine = RaspiMachine(files);
	machine.append += " pinctrl_bcm2835.persist_gpio_outputs=1";
	return machine;
}
