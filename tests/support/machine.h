// Machines that QEMU boots for a test: the board test's boards and the
// system test's Debian systems. The host talks to a machine three ways:
// - a shell on the virtio console (or a serial port) runs one command a
//   line and ends each command's output with the byte 036 and its exit
//   status (tests/board/init, tests/system/shell);
// - QEMU's user network forwards UDP 3110 from 127.0.0.1 to the machine,
//   and the replies the server sends to 10.0.2.2:3111 arrive on
//   127.0.0.1:3111;
// - QEMU's trace event pl061_set_output is the probe on the pins: a line
//   "pl061_set_output <device> setting output N to L" for every change of a
//   pin's level, with all eight pins at level 0 on reset. A line that is no
//   output reads as 0 there.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/clock.h"
#include "tests/support/process.h"
#include "tests/support/udp.h"

// One change of a pin's level that the probe saw.
struct PinChange {
	int line;
	int level;
	bool operator==(const PinChange &other) const = default;
};

void PrintTo(const PinChange &change, std::ostream *out);

inline constexpr int RedLine = 0;
inline constexpr int GreenLine = 1;

// What a command on the machine printed and its exit status.
struct GuestResult {
	int status;
	std::string output;
};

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

// A booted machine.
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

	// Runs one shell line on the machine; nothing when it has not ended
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

// One step of a case: a shell line in the guest (its whole output compared
// when given), or a command line from the host and its reply (none: no
// reply may come); and the pin changes the probe sees meanwhile.
struct MachineStep {
	bool inGuest;
	std::string text;
	std::optional<std::string> expected;
	std::vector<PinChange> changes;
};

// A shell line that must succeed.
MachineStep Guest(std::string line, std::optional<std::string> output = std::nullopt,
                  std::vector<PinChange> changes = {});
// A command line that the host sends with CR LF; the reply without its LF.
MachineStep Host(std::string line, std::optional<std::string> reply, std::vector<PinChange> changes = {});

// A case that drives a booted machine from the host.
class MachineTest : public ::testing::Test {
protected:
	// commandTime: how long a shell line may run; silenceTime: how long a
	// missing reply must stay missing (no later reply can prove it here).
	MachineTest(Milliseconds commandTime, Milliseconds silenceTime) : commandLimit(commandTime), silence(silenceTime) {}
	// Binds the two sockets.
	void SetUp(void) override;
	virtual Board &Booted(void) = 0;

	// Runs a shell line in the guest and expects exit status 0; its output.
	std::string InGuest(const std::string &line);
	// Sends the line with CR LF; the first reply, or nothing.
	std::optional<std::string> Command(const std::string &line, Milliseconds limit = ReplyLimit);
	void Perform(const std::vector<MachineStep> &steps);

	Udp replies; // 127.0.0.1:3111
	Udp client;  // ephemeral port on 127.0.0.1

private:
	Milliseconds commandLimit;
	Milliseconds silence;
};
