// tamborixel-send and many boards: three real servers on the simulated
// board, each in a network namespace of its own, joined by a bridge in the
// client's namespace, all in 10.1.1.0/24:
//
//   client 10.1.1.100 (br0) --- vb1 === eth0 board 10.1.1.1 (and 10.1.1.11)
//                           --- vb2 === eth0 board 10.1.1.2 (and 10.1.1.12)
//                           --- vb3 === eth0 board 10.1.1.3 (and 10.1.1.13)
//
// A board answers from its first address also what came to its second.
//
// Named namespaces are visible machine-wide, so their names carry the
// test's pid, and they are removed after every test, passed or failed.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/tests/e2e_send.h"
#include "tests/support/case_name.h"
#include "tests/support/udp.h"

namespace {

constexpr int BoardCount = 3;
constexpr const char *NamePrefix = "tbxsend";

enum BoardState { Down, Up, Failing };

std::string IpTool()
{
	for (const char *path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
		if (access(path, X_OK) == 0)
			return path;
	return "";
}

std::vector<std::string> Lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	std::string line;
	while (std::getline(stream, line))
		lines.push_back(line);
	std::sort(lines.begin(), lines.end());
	return lines;
}

class Boards : public testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root to make network namespaces";
		ip = IpTool();
		if (ip.empty())
			GTEST_SKIP() << "needs ip from iproute2";
		ASSERT_FALSE(Env("TAMBORIXEL_PROGRAM").empty()) << "run through ctest";
		RemoveLeftovers();
		const std::string prefix = NamePrefix + std::to_string(getpid()) + "-";
		client = prefix + "c";
		made.push_back(client);
		ASSERT_TRUE(Ip("netns add " + client));
		ASSERT_TRUE(Ip("-n " + client + " link set lo up"));
		ASSERT_TRUE(Ip("-n " + client + " link add br0 type bridge"));
		ASSERT_TRUE(Ip("-n " + client + " addr add 10.1.1.100/24 brd + dev br0"));
		ASSERT_TRUE(Ip("-n " + client + " link set br0 up"));
		for (int i = 1; i <= BoardCount; i++) {
			const std::string board = prefix + "b" + std::to_string(i);
			const std::string port = "vb" + std::to_string(i);
			boards.push_back(board);
			made.push_back(board);
			ASSERT_TRUE(Ip("netns add " + board));
			ASSERT_TRUE(Ip("-n " + client + " link add " + port + " type veth peer name eth0 netns " + board));
			ASSERT_TRUE(Ip("-n " + client + " link set " + port + " master br0 up"));
			ASSERT_TRUE(Ip("-n " + board + " link set lo up"));
			ASSERT_TRUE(Ip("-n " + board + " addr add 10.1.1." + std::to_string(i) + "/24 brd + dev eth0"));
			ASSERT_TRUE(Ip("-n " + board + " addr add 10.1.1.1" + std::to_string(i) + "/24 brd + dev eth0"));
			ASSERT_TRUE(Ip("-n " + board + " link set eth0 up"));
		}
		std::string problem;
		dir = TemporaryFolder("tamborixel-boards-e2e", problem);
		ASSERT_FALSE(dir.empty()) << problem;
	}

	void TearDown() override
	{
		for (std::unique_ptr<Process> &server : servers)
			ExpectStopsOnSigterm(*server);
		servers.clear();
		for (const std::string &name : made)
			Ip("netns del " + name);
		if (!dir.empty())
			std::filesystem::remove_all(dir);
	}

	// Namespaces of an earlier run of this test that was killed before it
	// could remove them: its pid is in their name and no longer runs.
	void RemoveLeftovers()
	{
		std::error_code error;
		for (const auto &entry : std::filesystem::directory_iterator("/run/netns", error)) {
			const std::string name = entry.path().filename().string();
			if (name.rfind(NamePrefix, 0) != 0)
				continue;
			const long pid = std::strtol(name.c_str() + std::strlen(NamePrefix), nullptr, 10);
			if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
				Ip("netns del " + name);
		}
	}

	bool Ip(const std::string &arguments)
	{
		const std::string command = ip + " " + arguments + " 2>&1";
		const int status = std::system(command.c_str());
		EXPECT_EQ(status, 0) << command;
		return status == 0;
	}

	// A server on board i (1 to 3), in a working directory of its own,
	// waited for until it holds UDP 3110 in its namespace.
	void StartServer(int i, BoardState state)
	{
		if (state == Down)
			return;
		const std::string work = dir + "/board" + std::to_string(i);
		ASSERT_TRUE(std::filesystem::create_directory(work));
		std::vector<std::string> env = {"LD_LIBRARY_PATH=" + Env("TAMBORIXEL_SIM_DIR"),
		                                "EAPI_SIM_TRACE=" + work + "/eapi-trace.txt"};
		if (state == Failing)
			env.push_back("EAPI_SIM_FAIL=all");
		servers.push_back(std::make_unique<Process>());
		Process &server = *servers.back();
		ASSERT_TRUE(server.Start({Env("TAMBORIXEL_PROGRAM")}, env, work, boards[static_cast<std::size_t>(i - 1)]));
		const std::string table = "/proc/" + std::to_string(server.Pid()) + "/net/udp";
		ASSERT_TRUE(WaitForPort(table, CommandPort, true, StartLimit)) << "board " << i << " never bound UDP 3110";
	}

	std::string ip, client, dir;
	std::vector<std::string> boards, made;
	std::vector<std::unique_ptr<Process>> servers;
};

struct BoardsCase {
	const char *name;
	std::vector<BoardState> states; // boards 1 to 3
	std::vector<std::string> args;
	int exitCode;
	std::vector<std::string> out; // the lines, in any order
	std::vector<std::string> err; // parts of standard error
};

const std::string List = "10.1.1.1,10.1.1.2,10.1.1.3";

const BoardsCase BoardsCases[] = {
	{"list",
	 {Up, Up, Up},
	 {List, "RED", "ON"},
	 0,
	 {"10.1.1.1: RED ON OK", "10.1.1.2: RED ON OK", "10.1.1.3: RED ON OK"},
	 {}},
	{"list_with_a_board_down",
	 {Up, Up, Down},
	 {List, "GREEN", "ON"},
	 2,
	 {"10.1.1.1: GREEN ON OK", "10.1.1.2: GREEN ON OK"},
	 {"no reply: 10.1.1.3 refused the command"}},
	// Nothing has that address: the client learns so from the neighbour
	// lookup, or else by the timeout.
	{"list_with_an_address_of_no_board",
	 {Up, Up, Up},
	 {"-t", "10", "10.1.1.1,10.1.1.9", "RED", "OFF"},
	 2,
	 {"10.1.1.1: RED OFF OK"},
	 {"10.1.1.9"}},
	{"list_with_a_board_that_fails",
	 {Up, Failing, Up},
	 {List, "RED", "ON", "CLEAR", "30"},
	 1,
	 {"10.1.1.1: CLEAR 30 OK", "10.1.1.1: RED ON OK", "10.1.1.2: CLEAR 30 OK", "10.1.1.2: Error",
	  "10.1.1.3: CLEAR 30 OK", "10.1.1.3: RED ON OK"},
	 {"10.1.1.2 answered Error to 1 command"}},
	// The client reports what it saw: 10.1.1.12 never answered under its
	// own address, 10.1.1.2 is no board of the list.
	{"list_answered_from_another_address",
	 {Down, Up, Down},
	 {"-t", "5", "10.1.1.1,10.1.1.12", "RED", "ON"},
	 2,
	 {"10.1.1.2: RED ON OK"},
	 {"10.1.1.2 is not in the list", "no reply: 10.1.1.1 refused the command",
	  "no reply from 10.1.1.12 within 5 s"}},
	{"list_of_one_has_no_prefix", {Up, Down, Down}, {"10.1.1.1", "GREEN", "OFF"}, 0, {"GREEN OFF OK"}, {}},
	{"list_of_one_answered_from_another_address", {Down, Up, Down}, {"10.1.1.12", "GREEN", "OFF"}, 0,
	 {"GREEN OFF OK"}, {"replies for 10.1.1.12 come from 10.1.1.2"}},
	{"broadcast_address_without_the_option",
	 {Up, Up, Up},
	 {"10.1.1.255", "GREEN", "ON"},
	 2,
	 {},
	 {"10.1.1.255 is a broadcast address; to reach every board there, use --broadcast 10.1.1.255\n"}},
	{"broadcast",
	 {Up, Up, Up},
	 {"--broadcast", "10.1.1.255", "GREEN", "ON"},
	 0,
	 {"10.1.1.1: GREEN ON OK", "10.1.1.2: GREEN ON OK", "10.1.1.3: GREEN ON OK"},
	 {"3 boards answered: 10.1.1.1, 10.1.1.2, 10.1.1.3\n"}},
	// A SLEEP makes a gap longer than the quiet that ends a broadcast:
	// boards that answered part of their replies keep the wait going.
	{"broadcast_waits_through_a_sleep",
	 {Up, Down, Up},
	 {"--broadcast", "10.1.1.255", "RED", "ON", "SLEEP", "1.5", "RED", "OFF"},
	 0,
	 {"10.1.1.1: RED OFF OK", "10.1.1.1: RED ON OK", "10.1.1.1: SLEEP 1.5 OK", "10.1.1.3: RED OFF OK",
	  "10.1.1.3: RED ON OK", "10.1.1.3: SLEEP 1.5 OK"},
	 {"2 boards answered: 10.1.1.1, 10.1.1.3\n"}},
	{"broadcast_with_a_board_that_fails",
	 {Failing, Up, Down},
	 {"--broadcast", "10.1.1.255", "RED", "ON"},
	 1,
	 {"10.1.1.1: Error", "10.1.1.2: RED ON OK"},
	 {"2 boards answered: 10.1.1.1, 10.1.1.2\n", "10.1.1.1 answered Error to 1 command"}},
	{"broadcast_nobody_answers",
	 {Down, Down, Down},
	 {"-t", "2", "--broadcast", "10.1.1.255"},
	 2,
	 {},
	 {"no board answered the broadcast to 10.1.1.255 within 2 s"}},
};

class ManyBoards : public Boards, public testing::WithParamInterface<BoardsCase> {};

TEST_P(ManyBoards, AnswerEachUnderItsAddress)
{
	const BoardsCase &row = GetParam();
	for (int i = 1; i <= BoardCount; i++) {
		ASSERT_NO_FATAL_FAILURE(StartServer(i, row.states[static_cast<std::size_t>(i - 1)]));
	}
	const SendResult sent = Send(row.args, client);
	ASSERT_TRUE(sent.finished);
	EXPECT_EQ(sent.exitCode, row.exitCode) << sent.err;
	std::vector<std::string> out = row.out;
	std::sort(out.begin(), out.end());
	EXPECT_EQ(Lines(sent.out), out) << sent.out;
	for (const std::string &part : row.err)
		EXPECT_NE(sent.err.find(part), std::string::npos) << part << " not in\n" << sent.err;
	if (row.exitCode == 0) {
		EXPECT_EQ(sent.err.find("ignored"), std::string::npos) << sent.err;
	}
}

INSTANTIATE_TEST_SUITE_P(Table, ManyBoards, testing::ValuesIn(BoardsCases), CaseName<BoardsCase>);

} // namespace
