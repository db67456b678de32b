// Our Debian packages on a real Debian system (12 or 13, as
// TAMBORIXEL_SYSTEM_RELEASE says), as a board meets them: the root file
// system from mmdebstrap with the previous release's packages
// installed by dpkg and this tree's staged for an upgrade (the first cases
// run on the previous release, the upgrade case installs this one),
// booted with systemd as its first process on Debian's kernel in QEMU
// (arm64 in virt, with the PL061 GPIO controller; amd64 in pc, without
// GPIO). One boot per architecture; the cases run in order on it, each
// starting from the state the one before left. The host sends commands
// through QEMU's user network, runs shell lines in the guest through a test
// unit on the virtio console (tests/system/shell) and reads the pins from
// QEMU's trace of the PL061 (see tests/support/machine.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/machine.h"

namespace {

// Under TCG a Debian boot takes 15 to 20 s; a busy machine may make that
// many more.
constexpr Milliseconds BootLimit{240000};
constexpr Milliseconds FetchLimit{900000};
constexpr Milliseconds MakeLimit{600000};
// The shell's own waits (until_true) give up after a minute.
constexpr Milliseconds CommandLimit{120000};
// How long a reply over QEMU's user network may take before its absence
// counts; no later reply can prove the silence here.
constexpr Milliseconds SilenceTime{5000};

struct System {
	std::string arch;
	std::string release;
	std::string root;
	std::string problem = "the system was not made";
	std::unique_ptr<Board> board;
};
System sys;

bool Arm64(void)
{
	return sys.arch == "arm64";
}

double Seconds(Clock::time_point start)
{
	return static_cast<double>(Since(start).count()) / 1000.0;
}

// The packages this tree built for the architecture: the server on both, the
// GPIO library where there is GPIO.
std::vector<std::string> Packages(const std::string &folder)
{
	std::vector<std::string> names = {"tamborixel"};
	if (Arm64())
		names.push_back("tamborixel-gpiochip");
	std::vector<std::string> debs;
	for (const std::string &name : names) {
		std::string found;
		const std::string suffix = "_" + sys.arch + ".deb";
		std::error_code error;
		for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
			const std::string file = entry.path().filename().string();
			if (file.rfind(name + "_", 0) == 0 && file.size() > suffix.size() &&
			    file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
				found = entry.path().string();
		}
		if (found.empty())
			return {};
		debs.push_back(found);
	}
	return debs;
}

Machine SystemMachine(const std::string &kernel, const std::string &folder)
{
	Machine machine;
	machine.kernel = kernel + "/vmlinuz";
	machine.initramfs = folder + "/initramfs.cpio";
	// The guest writes to a snapshot: the image stays as made.
	const std::string drive = "file=" + folder + "/root.ext4,format=raw,if=none,id=root,snapshot=on";
	// Both processors in one translating thread: two threads on a machine
	// whose cores also build and test spin in the guest's locks.
	const std::vector<std::string> accel = {"-accel", "tcg,thread=single"};
	if (Arm64()) {
		machine.emulator = "qemu-system-aarch64";
		machine.options = {"-M", "virt", "-cpu", "cortex-a57", "-smp", "2", "-m", "512",
		                   "-drive", drive, "-device", "virtio-blk-device,drive=root"};
		machine.options.insert(machine.options.end(), accel.begin(), accel.end());
		machine.append = "console=ttyAMA0 panic=-1";
		machine.pins = true;
	} else {
		// Without cx16=off TCG's max processor now and then hangs the
		// guest in a soft lockup.
		machine.emulator = "qemu-system-x86_64";
		machine.options = {"-M", "pc", "-cpu", "max,cx16=off", "-smp", "2", "-m", "512",
		                   "-drive", drive, "-device", "virtio-blk-pci,drive=root"};
		machine.options.insert(machine.options.end(), accel.begin(), accel.end());
		machine.append = "console=ttyS0 panic=-1";
		machine.pci = true;
	}
	return machine;
}

// Makes the system and boots it once for all cases. What fails here fails
// every case: a failure of the environment itself would make GoogleTest
// list them as skipped.
class SystemEnvironment : public ::testing::Environment {
public:
	void SetUp(void) override
	{
		sys.arch = Env("TAMBORIXEL_SYSTEM_ARCH");
		sys.release = Env("TAMBORIXEL_SYSTEM_RELEASE", "13");
		const std::string scripts = Env("TAMBORIXEL_SYSTEM_SCRIPTS");
		const std::string packages = Env("TAMBORIXEL_SYSTEM_PACKAGES");
		if (scripts.empty() || (sys.arch != "amd64" && sys.arch != "arm64")) {
			sys.problem = "TAMBORIXEL_SYSTEM_SCRIPTS names tests/system, TAMBORIXEL_SYSTEM_ARCH amd64 or arm64";
			return;
		}
		const std::vector<std::string> debs = Packages(packages);
		if (debs.empty()) {
			sys.problem = "no " + sys.arch + " packages in " + packages + " (scripts/make-packages)";
			return;
		}
		// The previous release's packages, built once per version and kept.
		const std::optional<std::string> previous =
			RunScript({"/bin/sh", scripts + "/previous-packages", sys.arch}, FetchLimit, sys.problem);
		if (!previous)
			return;
		const std::string previousFolder = Trimmed(*previous);
		const std::vector<std::string> previousDebs = Packages(previousFolder);
		if (previousDebs.empty()) {
			sys.problem = "no previous " + sys.arch + " packages in " + previousFolder;
			return;
		}
		sys.root = TemporaryFolder("tamborixel-system", sys.problem);
		if (sys.root.empty())
			return;

		Clock::time_point start = Clock::now();
		const std::optional<std::string> fetched =
			RunScript({"/bin/sh", scripts + "/fetch-system", "-r", sys.release, sys.arch}, FetchLimit, sys.problem);
		if (!fetched)
			return;
		std::istringstream lines(*fetched);
		std::string tree;
		std::string kernel;
		std::getline(lines, tree);
		std::getline(lines, kernel);
		std::vector<std::string> make = {"/bin/sh", scripts + "/make-system", sys.root, sys.arch, tree, kernel};
		make.insert(make.end(), previousDebs.begin(), previousDebs.end());
		make.push_back("--upgrade");
		make.insert(make.end(), debs.begin(), debs.end());
		if (!RunScript(make, MakeLimit, sys.problem))
			return;
		std::printf("system: Debian %s %s image made in %.1f s\n", sys.release.c_str(), sys.arch.c_str(),
		            Seconds(start));

		// A guest that hangs while booting (TCG has made some hang in a
		// soft lockup) gets a second boot.
		const Machine machine = SystemMachine(kernel, sys.root);
		for (int attempt = 1; attempt <= 2; attempt++) {
			const std::string folder = sys.root + "/boot-" + std::to_string(attempt);
			std::filesystem::create_directories(folder);
			sys.board = std::make_unique<Board>();
			std::string failure;
			start = Clock::now();
			if (sys.board->Boot(machine, folder, BootLimit, failure)) {
				std::printf("system: %s booted to the test shell in %.1f s: %s\n", sys.arch.c_str(),
				            Seconds(start), sys.board->Banner().c_str());
				sys.problem.clear();
				return;
			}
			sys.problem = "boot " + std::to_string(attempt) + " failed: " + failure;
			sys.board->PowerOff();
			if (attempt == 1)
				std::printf("system: %s; booting once more\n", sys.problem.c_str());
		}
	}

	void TearDown(void) override
	{
		if (sys.board)
			sys.board->PowerOff();
		RemoveUnlessFailed(sys.root, !::testing::UnitTest::GetInstance()->Passed(), "system files");
	}
};

[[maybe_unused]] const auto *environment = ::testing::AddGlobalTestEnvironment(new SystemEnvironment);

// The service as systemd sees it after a clean end.
const std::string Ended = "ActiveState=inactive\nSubState=dead\nResult=success\nExecMainStatus=0\n";
const std::string Running = "ActiveState=active\nSubState=running\nResult=success\n";
// Starts the service unless it runs and waits until it answers in the guest.
const std::string Started = "systemctl start tamborixel && until_true answers";

class SystemTest : public MachineTest {
protected:
	SystemTest() : MachineTest(CommandLimit, SilenceTime) {}

	void SetUp(void) override
	{
		ASSERT_TRUE(sys.problem.empty()) << sys.problem;
		MachineTest::SetUp();
	}

	void TearDown(void) override
	{
		if (!HasFailure() || !sys.board)
			return;
		const std::optional<GuestResult> journal =
			sys.board->Run("systemctl status --no-pager tamborixel; journalctl -b --no-pager -n 30 -u tamborixel",
			               CommandLimit);
		if (journal)
			std::printf("the service in the guest:\n%s\n", journal->output.c_str());
		else
			std::printf("the guest's shell does not answer; serial console:\n%s\n", sys.board->SerialLog().c_str());
	}

	Board &Booted(void) override { return *sys.board; }
};

// Enabled by the image as by a user, the service came up with the system;
// the host's first datagrams may have come before it listened, so the
// status is asked again until it is answered. It runs as a user systemd
// made for it, in the group gpio, which the udev rule gave the chip.
TEST_F(SystemTest, EnabledServiceStartsAtBootAndAnswers)
{
	std::optional<std::string> reply;
	const Clock::time_point end = Clock::now() + BootLimit;
	while (!reply && Clock::now() < end) {
		ASSERT_TRUE(client.Send("\r\n"));
		reply = replies.Receive(Milliseconds(2000));
	}
	ASSERT_TRUE(reply.has_value()) << "the service never answered the status";
	EXPECT_EQ(*reply, "Status OK\n");
	// Answers to the requests before may still be on their way.
	while (replies.Receive(SilenceTime))
		;
	Perform({
		Guest("systemctl is-enabled tamborixel", "enabled\n"),
		Guest("state | grep -v ExecMainStatus", Running),
		Guest("identity", "dynamic user\nin group gpio\n"),
	});
	if (Arm64())
		Perform({Guest("stat -c '%U:%G %a' /dev/gpiochip0", "root:gpio 660\n")});
}

// An upgrade as an admin makes it, onto a running service with RED lit and
// an edited configuration: both packages with dpkg -i, then dpkg
// --configure -a. The service is restarted onto the new program, RED's pin
// never drops from before the dpkg -i until the new service has answered,
// and the edit is kept.
TEST_F(SystemTest, UpgradeRestartsOntoTheNewProgram)
{
	const std::string version = "dpkg-query -W -f '${Version}\\n' tamborixel";
	Perform({Guest(Started)});
	const std::string before = InGuest(version);
	if (Arm64())
		Perform({
			Host("RED ON", "RED ON OK", {{RedLine, 1}}),
			Guest("echo '# kept by the upgrade' >>/etc/tamborixel/gpio.conf"),
		});
	Perform({
		Guest("main_pid >/run/old-pid"),
		// No pin change from here until the new service answers.
		Guest("upgrade && until_true answers && until_true restarted $(cat /run/old-pid)"),
		Guest("readlink /proc/$(main_pid)/exe", "/usr/bin/tamborixel\n"),
		// The unit moved from /lib to /usr/lib, one folder by two names
		// on a merged /usr: dpkg must not take it as the old one to remove.
		Guest("dpkg -S /usr/lib/systemd/system/tamborixel.service && "
		      "test -f /usr/lib/systemd/system/tamborixel.service",
		      "tamborixel: /usr/lib/systemd/system/tamborixel.service\n"),
		Guest("state | grep -v ExecMainStatus", Running),
		Host("", "Status OK"),
	});
	const std::string after = InGuest(version);
	EXPECT_NE(before, after) << "the upgrade did not change the version";
	if (Arm64())
		Perform({
			Guest("grep -c '^# kept by the upgrade$' /etc/tamborixel/gpio.conf", "1\n"),
			// As the cases after this one expect it.
			Host("RED OFF", "RED OFF OK", {{RedLine, 0}}),
		});
}

// Type=notify: "systemctl start" returns once the server listens, with the
// status it sent with READY=1 already there.
TEST_F(SystemTest, StartReturnsOnceItListens)
{
	Perform({
		Guest("systemctl show -p Type --value tamborixel", "notify\n"),
		// Bound to UDP 3110 (0C26) on any address, as the kernel lists it.
		Guest("systemctl stop tamborixel && systemctl start tamborixel && "
		      "grep -c '^ *[0-9]*: 00000000:0C26 ' /proc/net/udp", "1\n"),
		Guest("systemctl show -p StatusText --value tamborixel", "RED not known, GREEN not known\n"),
		Guest("answers", "Status OK\n"),
	});
}

// systemctl status follows the lamps and the reset deadline (arm64), or
// shows them as not known where the library is missing (amd64).
TEST_F(SystemTest, StatusTextFollowsTheLamps)
{
	Perform({Guest("systemctl restart tamborixel && until_true answers"),
	         Guest("shows 'RED not known, GREEN not known'")});
	if (Arm64()) {
		Perform({
			Host("RED ON", "RED ON OK", {{RedLine, 1}}),
			Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
			Guest("shows 'RED on' 'GREEN on'"),
			Host("GREEN OFF", "GREEN OFF OK", {{GreenLine, 0}}),
			Guest("shows 'RED on' 'GREEN off'"),
			Host("CLEAR 30", "CLEAR 30 OK"),
			Guest("shows 'RED on, GREEN off, reset in '"),
			Host("RED OFF", "RED OFF OK", {{RedLine, 0}}),
			Guest("shows 'RED off, GREEN off'"),
		});
		return;
	}
	Perform({
		Host("GREEN ON", "Error"),
		Host("CLEAR 30", "CLEAR 30 OK"),
		Guest("shows 'RED not known, GREEN not known, reset in '"),
		Host("CLEAR", "CLEAR NOW OK"),
	});
}

// The watchdog: a server that stops answering systemd (here frozen with
// SIGSTOP) is killed and started again within WatchdogSec and a few
// seconds.
TEST_F(SystemTest, WatchdogRestartsAFrozenServer)
{
	Perform({
		Guest("systemctl show -p WatchdogUSec --value tamborixel", "20s\n"),
		Guest(Started),
	});
	const std::string took = InGuest("pid=$(main_pid) && start=$(date +%s) && kill -STOP $pid && "
	                                 "until_true restarted $pid && echo $(($(date +%s) - start))");
	EXPECT_LE(std::atoi(took.c_str()), 20 + 10) << "restarted only after " << took;
	Perform({
		Guest("journalctl -b --no-pager -u tamborixel | grep -c 'Watchdog timeout'", "1\n"),
		Guest("until_true answers"),
		Host("", "Status OK"),
	});
}

// A legitimate wait never trips the watchdog: a quiet server, and a line of
// SLEEPs longer than WatchdogSec, keep their process.
TEST_F(SystemTest, LongWaitsKeepTheWatchdogFed)
{
	Perform({
		Guest(Started),
		Guest("pid=$(main_pid) && sleep 25 && tamborixel-send -t 40 127.0.0.1 SLEEP 10 SLEEP 10 SLEEP 5 && "
		      "test $(main_pid) = $pid",
		      "SLEEP 10 OK\nSLEEP 10 OK\nSLEEP 5 OK\n"),
		Guest("state | grep -v ExecMainStatus", Running),
	});
}

// On arm64 the lamps switch their pins, through the gpiochip library as the
// service's user; on amd64 there is no EAPI library at all.
TEST_F(SystemTest, SwitchesThePins)
{
	if (!Arm64()) {
		Perform({Host("RED ON", "Error"), Host("", "Status OK")});
		return;
	}
	Perform({
		Host("RED ON", "RED ON OK", {{RedLine, 1}}),
		Host("GREEN ON", "GREEN ON OK", {{GreenLine, 1}}),
		Guest("held", "2\n"),
	});
}

// SIGTERM from systemctl: a clean end, the GPIO lines released.
TEST_F(SystemTest, StopEndsCleanly)
{
	Perform({
		Guest(Started),
		Guest("systemctl stop tamborixel"),
		Guest("state", Ended),
		Host("", std::nullopt),
	});
	if (Arm64())
		Perform({Guest("held", "0\n")});
}

// A server killed outright is a failure; Restart=on-failure brings it back.
TEST_F(SystemTest, KilledServiceIsStartedAgain)
{
	Perform({
		Guest(Started),
		Guest("pid=$(main_pid) && kill -KILL $pid && until_true restarted $pid"),
		Guest("until_true answers"),
		Guest("state | grep -v ExecMainStatus", Running),
		Host("", "Status OK"),
	});
}

// EXIT from the network is a clean end, which the service does not undo;
// still stopped after its restart delay has passed.
TEST_F(SystemTest, ExitOverUdpLeavesItStopped)
{
	Perform({
		Guest(Started),
		Host("EXIT", "Exiting..."),
		Guest("until_true inactive"),
		Guest("sleep 5 && state", Ended),
	});
}

// IPAddressDeny=any with IPAddressAllow=localhost, as the README suggests:
// the host's datagrams (from 10.0.2.2) are dropped, the guest's own answered.
TEST_F(SystemTest, AddressAllowListDropsOthers)
{
	const std::string dropIn = "/etc/systemd/system/tamborixel.service.d";
	Perform({
		Guest("mkdir -p " + dropIn + " && printf '[Service]\\nIPAddressDeny=any\\nIPAddressAllow=localhost\\n' >" +
		      dropIn + "/allow.conf && systemctl daemon-reload && systemctl restart tamborixel"),
		Guest("until_true answers"),
		Guest("tamborixel-send 127.0.0.1", "Status OK\n"),
		Host("", std::nullopt),
		Host("RED ON", std::nullopt),
		Guest("rm -r " + dropIn + " && systemctl daemon-reload && systemctl restart tamborixel"),
		Guest("until_true answers"),
		Host("", "Status OK"),
	});
}

// A configuration naming a chip that does not exist: the library's one line
// in the journal (the chip is looked for again, but said missing once), RED
// answers Error and changes nothing.
TEST_F(SystemTest, MissingChipIsReportedInTheJournal)
{
	if (!Arm64())
		GTEST_SKIP() << "no GPIO library on amd64";
	Perform({
		Guest("printf '0 gpiochip9 0\\n1 gpiochip9 1\\n' >/etc/tamborixel/gpio.conf && "
		      "systemctl restart tamborixel && until_true answers"),
		Host("RED ON", "Error"),
		Host("", "Status OK"),
		Guest("library_said", "/etc/tamborixel/gpio.conf:1: no GPIO chip \"gpiochip9\"; "
		                      "looking for it again about once a second\n"),
	});
}

// How much of the system the unit exposes, as systemd rates it; for the
// record, not compared.
TEST_F(SystemTest, SecurityExposure)
{
	const std::string report = InGuest("systemd-analyze security --no-pager tamborixel.service");
	const std::size_t overall = report.find("Overall exposure level");
	ASSERT_NE(overall, std::string::npos) << report;
	std::printf("system: Debian %s %s: %s\n", sys.release.c_str(), sys.arch.c_str(),
	            report.substr(overall, report.find('\n', overall) - overall).c_str());
}

// Removing the package stops and disables the service; purging the GPIO
// library's package takes its configuration, and purging both leaves
// nothing of theirs, the service's state directory included.
TEST_F(SystemTest, RemoveAndPurge)
{
	Perform({
		Guest(Started),
		Guest("test -d /var/lib/private/tamborixel"),
		Guest("dpkg -r tamborixel >/dev/null"),
		Guest("systemctl show -p LoadState -p ActiveState tamborixel",
		      "LoadState=not-found\nActiveState=inactive\n"),
		Guest("test ! -e /etc/systemd/system/multi-user.target.wants/tamborixel.service"),
		Host("", std::nullopt),
	});
	if (Arm64())
		Perform({
			Guest("dpkg -r tamborixel-gpiochip >/dev/null && test -f /etc/tamborixel/gpio.conf"),
			Guest("dpkg --purge tamborixel-gpiochip >/dev/null && test ! -e /etc/tamborixel/gpio.conf"),
		});
	Perform({
		Guest("dpkg --purge tamborixel >/dev/null"),
		Guest("leftovers", ""),
	});
}

} // namespace
