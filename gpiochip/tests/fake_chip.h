// A pretend set of GPIO chips in place of the kernel's, for the library's
// tests: every call lands in one timeline, and every descriptor handed out
// is counted until it is closed again.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeChip {
	std::string path;
	std::string name;
	std::string label;
	std::vector<std::string> lineNames; // one per line; "" for none
	int openError = 0;                  // what opening the device answers
	bool present = true;                // false while its driver is unbound
	std::string module = {};            // its driver's module, "" when sysfs does not say
	int keepsOutputs = -1;              // the module's persist_gpio_outputs, -1 for none
};

struct FakeChips {
	std::vector<FakeChip> chips;
	std::vector<std::string> calls;
	std::map<int, std::string> open;   // descriptor -> what it is
	std::map<std::string, int> levels; // "gpiochip0:3" -> its level
	int busyAnswers = 0;               // how many requests answer EBUSY first
	std::string holder = "gpioset";    // who holds a busy line; "" for the kernel
	int failSetConfig = 0;             // an errno for LineSetConfig
	std::set<int> dead;                // descriptors of a chip that has gone
	// Lines whose output the kernel has forgotten: a level answers EPERM
	// until they are configured as an output again.
	std::set<std::string> forgotten;
	// Lines that are inputs, as a driver leaves a released line; the others
	// are outputs, as a driver that keeps a released line leaves it.
	std::set<std::string> inputs;
	std::int64_t now = 0;      // the clock, in milliseconds
	std::int64_t devStamp = 0; // changes when a chip comes or goes
	std::string kernel = "6.12.57+deb13-arm64";
};

extern FakeChips fakeChips;

// gpiochip0 "9030000.pl061" with 8 unnamed lines, gpiochip1
// "pinctrl-bcm2711" with lines GPIO0 to GPIO57, gpiochip2 and gpiochip3
// both labelled "twin", and gpiochip7, which may not be opened.
void ResetFakeChips(void);
// The driver of the chip named name lets go of it: its descriptors answer
// ENODEV from now on, and it cannot be opened.
void RemoveFakeChip(const std::string &name);
// It comes back, as the kernel names it now (the number may be new).
void ReturnFakeChip(const std::string &name, const std::string &newName);
