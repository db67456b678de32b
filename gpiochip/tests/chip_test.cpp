// The library's calls of the kernel against files that are no GPIO chip:
// they are refused before they are opened, since opening some devices has
// effects of its own, and links in the scanned folder do not find a chip
// twice. A real chip is the board test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "gpiochip/chip.h"
#include "tests/support/case_name.h"
#include "tests/support/environment.h"

namespace {

class Folder : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string problem;
		folder = TemporaryFolder("gpiochip_chip_test", problem);
		ASSERT_FALSE(folder.empty()) << problem;
	}
	void TearDown() override { RemoveUnlessFailed(folder, HasFailure(), "the chip test's folder"); }
	std::string Path(const char *name) const
	{
		return folder + "/" + name;
	}
	std::string folder;
};

struct NodeCase {
	const char *name;
	// Makes what stands at path; returns 0, or errno.
	int (*make)(const std::string &path);
	int error; // what ChipOpen answers
};

int RegularFile(const std::string &path)
{
	FILE *file = std::fopen(path.c_str(), "w");
	if (file == nullptr)
		return errno;
	std::fputs("not a chip\n", file);
	std::fclose(file);
	return 0;
}

int Fifo(const std::string &path)
{
	return mkfifo(path.c_str(), 0600) == 0 ? 0 : errno;
}

int Directory(const std::string &path)
{
	return mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

// /dev/null's numbers under a name of the test's own, so that nobody else's
// use of the device is seen as an open.
int OtherCharDevice(const std::string &path)
{
	return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? 0 : errno;
}

// A link, as udev makes them, to a FIFO.
int LinkToFifo(const std::string &path)
{
	const std::string target = path + ".fifo";
	if (mkfifo(target.c_str(), 0600) != 0)
		return errno;
	return symlink(target.c_str(), path.c_str()) == 0 ? 0 : errno;
}

class Node : public Folder, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(Node, IsRefusedWithoutBeingOpened)
{
	const NodeCase &c = GetParam();
	const std::string path = Path("gpiochip0");
	const int made = c.make(path);
	if (made == EPERM)
		GTEST_SKIP() << "may not make " << c.name << " here";
	ASSERT_EQ(made, 0) << std::strerror(made);
	// Every open of the file, read-only or not, is an event of its own.
	const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	ASSERT_GE(watch, 0);
	ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_MODIFY), 0);

	int fd = -1;
	ChipInfo info = {};
	EXPECT_EQ(ChipOpen(path.c_str(), &fd, &info), c.error);
	EXPECT_EQ(fd, -1);

	alignas(inotify_event) char events[4096];
	EXPECT_EQ(read(watch, events, sizeof events), -1) << "it was opened";
	EXPECT_EQ(errno, EAGAIN);
	close(watch);
}

const NodeCase NodeCases[] = {
	{"RegularFile", RegularFile, ENOTTY},
	{"Fifo", Fifo, ENOTTY},
	{"Directory", Directory, ENOTTY},
	{"OtherCharDevice", OtherCharDevice, ENOTTY},
	{"LinkToFifo", LinkToFifo, ENOTTY},
};

INSTANTIATE_TEST_SUITE_P(Table, Node, ::testing::ValuesIn(NodeCases), CaseName<NodeCase>);

TEST_F(Folder, MissingPathIsNoChip)
{
	int fd = -1;
	ChipInfo info = {};
	EXPECT_EQ(ChipOpen(Path("gpiochip0").c_str(), &fd, &info), ENOENT);
}

// A device that no driver of a bus serves (/dev/null) shows no driver, and
// so nothing about released lines; the kernel's release is uname's.
TEST(Release, OfADeviceWithoutADriverIsNotKnown)
{
	const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	ChipRelease release;
	std::memset(&release, 'x', sizeof release);
	ChipReleaseInfo(fd, &release);
	close(fd);
	utsname system = {};
	ASSERT_EQ(uname(&system), 0);
	EXPECT_STREQ(release.module, "");
	EXPECT_EQ(release.keepsOutputs, -1);
	EXPECT_STREQ(release.kernel, system.release);
}

int Collect(const char *path, void *context)
{
	static_cast<std::vector<std::string> *>(context)->push_back(path);
	return 0;
}

// udev's links to a chip may be named like it, absolute or relative.
TEST_F(Folder, ScanFindsEachChipOnceAndOnlyChipNames)
{
	ASSERT_EQ(RegularFile(Path("gpiochip0")), 0);
	ASSERT_EQ(RegularFile(Path("gpiochip1")), 0);
	ASSERT_EQ(RegularFile(Path("ttyS0")), 0);
	ASSERT_EQ(symlink("gpiochip0", Path("gpiochip-lamps").c_str()), 0);
	ASSERT_EQ(symlink(Path("gpiochip1").c_str(), Path("gpiochip9").c_str()), 0);
	std::vector<std::string> found;
	EXPECT_EQ(ChipScan(folder.c_str(), Collect, &found), 0);
	std::sort(found.begin(), found.end());
	const std::vector<std::string> expected = {Path("gpiochip0"), Path("gpiochip1")};
	EXPECT_EQ(found, expected);
}

} // namespace
