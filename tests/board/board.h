// Equipment for the board test: Debian's arm64 kernel booted in QEMU's virt
// machine, whose PL061 GPIO controller the kernel's own driver serves as
// /dev/gpiochip0 (and in QEMU's raspi3b, see RaspiMachine); the system test
// boots whole Debian systems with it. The host talks to the board three ways:
// - a shell on the virtio console runs one command a line and ends each
//   command's output with the byte 036 and its exit status (tests/board/init);
// - QEMU's user network forwards UDP 3110 from 127.0.0.1 to the board, and
//   the replies the server sends to 10.0.2.2:3111 arrive on 127.0.0.1:3111;
// - QEMU's trace event pl061_set_output is the probe on the pins: a line
//   "pl061_set_output <device> setting output N to L" for every change of a
//   pin's level, with all eight pins at level 0 on reset. A line that is no
//   output reads as 0 there.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

// One change of a pin's level that the probe saw.
struct PinChange {
	int line;
	int level;
	bool operator==(const PinChange &other) const = default;
};

void PrintTo(const PinChange &change, std::ostream *out);

inline constexpr int RedLine = 0;
inline constexpr int GreenLine = 1;

// What a command on the board printed and its exit status.
struct GuestResult {
	int status;
	std::string output;
};

// The files a board boots from, made once for the whole test program.
struct BoardFiles {
	std::string kernel;
	std::string initramfs;
	std::string kernelRelease;
	// The Raspberry Pi 3's device tree from Debian's kernel package.
	std::string raspiDtb;
	bool library = false;
};

// Makes them: fetch-board, then make-initramfs into folder. False, and what
// went wrong in problem, when that fails.
bool PrepareBoard(const std::string &folder, BoardFiles &files, std::string &problem);

// A machine that QEMU boots for a test: the emulator and its own options
// (machine, processor, memory, disks), the kernel and initramfs it starts,
// and where its virtio devices sit. Boot adds the host's three channels.
struct Machine {
	std::string emulator;
	std::vector<std::string> options;
	std::string kernel;
	std::string initramfs;
	std::string dtb; // none: QEMU makes one
	std::string append;
	// virtio on PCI (QEMU's pc), else on MMIO (QEMU's virt).
	bool pci = false;
	// A PL061 GPIO controller whose pins the probe reads.
	bool pins = false;
	// No virtio at all: the kernel's console is on the first serial port
	// and the shell on the second, and there is no network.
	bool serialShell = false;
};

// The board: QEMU's virt with a Cortex-A57, booted from the board's files.
Machine BoardMachine(const BoardFiles &files);
// The same files on QEMU's raspi3b with the Raspberry Pi 3's device tree:
// the BCM2835 GPIO controller under its upstream driver, pinctrl-bcm2835,
// whose lines carry names. The shell runs on the mini UART (ttyS1), the
// kernel's console is the PL011 (ttyAMA0); there is no network, so the
// board's own tamborixel-send talks to the server, and no trace of the
// pins, so the kernel's view of them in debugfs is the probe.
Machine RaspiMachine(const BoardFiles &files);

// Runs a script to its end with the test's environment; its standard
// output, or nothing and what went wrong in problem.
std::optional<std::string> RunScript(const std::vector<std::string> &argv, Milliseconds limit,
                                     std::string &problem);

class Board {
public:
	Board() = default;
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;
	~Board();

	// Boots the machine with its console socket, serial log and trace in
	// folder, and waits until the shell on the console is ready; false, and
	// why in problem, when it does not get ready within limit.
	bool Boot(const Machine &machine, const std::string &folder, Milliseconds limit, std::string &problem);
	void PowerOff(void);
	// What the shell printed before it said that it is ready.
	const std::string &Banner(void) const { return banner; }

	// Runs one shell line on the board; nothing when it has not ended
	// within limit (the console is closed then) or the console is gone.
	std::optional<GuestResult> Run(const std::string &command, Milliseconds limit);

	// The changes the probe saw since the last Mark.
	std::vector<PinChange> Changes(void);
	void Mark(void);
	// Waits until at least count changes came since the last Mark.
	bool WaitChanges(std::size_t count, Milliseconds limit);

	// The kernel's and init's messages on the serial console.
	std::string SerialLog(void) const;

private:
	std::optional<std::string> ReadUntilMark(Milliseconds limit, int &status);
	std::vector<PinChange> AllChanges(void);

	Process qemu;
	int console = -1;
	std::string received;
	std::string folder;
	std::string trace;
	std::string banner;
	std::size_t marked = 0;
};
