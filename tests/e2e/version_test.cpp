// One version everywhere, the one of debian/changelog: the Windows
// program's version resource and the man pages' footers. (--version is read
// with the other options.)
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/output.h"

namespace {

const std::string Version = Env("TAMBORIXEL_VERSION");

TEST_F(E2e, WindowsProgramCarriesTheVersion)
{
	if (!Windows())
		GTEST_SKIP() << "a version resource is the Windows program's";
	Instance &reader = Launch(WithArgs({"--file-version"}));
	ExpectExit(reader.process, 0);
	EXPECT_EQ(AsLines(reader.process.Output()),
	          "FileVersion " + Version + "\nProductVersion " + Version + "\nnumbers " + Version + ".0\n");
}

// The first and the last line with text, as man shows them.
std::vector<std::string> HeaderAndFooter(const std::string &page)
{
	std::istringstream lines(page);
	std::string line;
	std::vector<std::string> shown;
	while (std::getline(lines, line))
		if (line.find_first_not_of(' ') != std::string::npos)
			shown.push_back(line);
	if (shown.size() < 2)
		return {};
	return {shown.front(), shown.back()};
}

class ManPage : public testing::TestWithParam<const char *> {};

// groff's rendering, as man-db shows a page: the project's name, not BSD,
// beside the volume, and its name and version in the footer.
TEST_P(ManPage, NamesTheProjectAndItsVersion)
{
	if (Env("TAMBORIXEL_E2E_PLATFORM") != "linux")
		GTEST_SKIP() << "the man pages are the same for every build";
	const std::string path = Env("TAMBORIXEL_MAN_DIR") + "/" + GetParam();
	std::string problem;
	const std::optional<std::string> page =
		RunScript({"/usr/bin/groff", path, "-mandoc", "-Tascii", "-P-c"}, Milliseconds(20000), problem);
	ASSERT_TRUE(page.has_value()) << problem;
	const std::vector<std::string> shown = HeaderAndFooter(*page);
	ASSERT_EQ(shown.size(), 2u) << *page;
	const std::string &header = shown[0];
	const std::string &footer = shown[1];
	EXPECT_EQ(header.find("BSD"), std::string::npos) << header;
	EXPECT_NE(header.find(" tamborixel "), std::string::npos) << header;
	const std::string named = "tamborixel " + Version;
	ASSERT_GT(footer.size(), named.size()) << footer;
	EXPECT_EQ(footer.rfind(named + " ", 0), 0u) << footer;
	EXPECT_EQ(footer.substr(footer.size() - named.size() - 1), " " + named) << footer;
}

std::string PageName(const testing::TestParamInfo<const char *> &info)
{
	std::string name = info.param;
	for (char &c : name)
		if (c == '.' || c == '-')
			c = '_';
	return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPage,
                         testing::Values("tamborixel.8", "tamborixel-send.1", "tamborixel-gpio.conf.5"), PageName);

} // namespace
