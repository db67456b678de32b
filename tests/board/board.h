// The board test's machines: Debian's arm64 kernel (of the release that
// TAMBORIXEL_BOARD_RELEASE names, 12 or 13) booted in QEMU's virt
// machine, whose PL061 GPIO controller the kernel's own driver serves as
// /dev/gpiochip0, and in QEMU's raspi3b (see RaspiMachine), from an
// initramfs with the arm64 program, its client and the gpiochip library
// (tests/board/make-initramfs, tests/board/init).
#pragma once

#include <string>

#include "tests/support/machine.h"

// The files a board boots from, made once for the whole test program.
struct BoardFiles {
	std::string release; // Debian's, "12" or "13"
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

// The board: QEMU's virt with a Cortex-A57, booted from the board's files.
Machine BoardMachine(const BoardFiles &files);
// The same files on QEMU's raspi3b with the Raspberry Pi 3's device tree:
// the BCM2835 GPIO controller under its upstream driver, pinctrl-bcm2835,
// whose lines carry names. The shell runs on the mini UART (ttyS1), the
// kernel's console is the PL011 (ttyAMA0); there is no network, so the
// board's own tamborixel-send talks to the server, and no trace of the
// pins, so the kernel's view of them in debugfs is the probe.
Machine RaspiMachine(const BoardFiles &files);
// The same with the kernel's parameter that keeps a released output as it
// is, rather than returning it to an input (Linux 6.11 and later).
Machine RaspiMachineKeepingLines(const BoardFiles &files);
