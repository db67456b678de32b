// tamborixel-send against the real server on the simulated board, over
// loopback on the fixed ports. Each test starts its own server in a working
// directory of its own and stops it with SIGTERM.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/tests/e2e_send.h"
#include "tests/support/case_name.h"
#include "tests/support/udp.h"

namespace {

const std::string OwnTable = "/proc/net/udp";

class SendE2e : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_FALSE(Env("TAMBORIXEL_PROGRAM").empty()) << "run through ctest";
		// Another server or client still on the ports would answer instead.
		ASSERT_TRUE(WaitForPort(OwnTable, CommandPort, false, ExitLimit)) << "UDP 3110 is taken";
		ASSERT_TRUE(WaitForPort(OwnTable, ReplyPort, false, ExitLimit)) << "UDP 3111 is taken";
		std::string problem;
		dir = TemporaryFolder("tamborixel-send-e2e", problem);
		ASSERT_FALSE(dir.empty()) << problem;
		trace = dir + "/eapi-trace.txt";
	}

	void TearDown() override
	{
		if (server != nullptr && serverRunning)
			ExpectStopsOnSigterm(*server);
		server.reset();
		std::filesystem::remove_all(dir);
	}

	// Starts the server and waits until it holds UDP 3110; from then on a
	// datagram to it waits in its socket until it is read.
	void StartServer(bool board = true)
	{
		std::vector<std::string> env = {"EAPI_SIM_TRACE=" + trace};
		if (board)
			env.push_back("LD_LIBRARY_PATH=" + Env("TAMBORIXEL_SIM_DIR"));
		server = std::make_unique<Process>();
		ASSERT_TRUE(server->Start({Env("TAMBORIXEL_PROGRAM")}, env, dir));
		serverRunning = true;
		ASSERT_TRUE(WaitForPort(OwnTable, CommandPort, true, StartLimit)) << "the server never bound UDP 3110";
	}

	std::string Trace() const { return ReadFile(trace); }

	std::string dir, trace;
	std::unique_ptr<Process> server;
	bool serverRunning = false;
};

// --- The replies of one line -------------------------------------------------

struct LineCase {
	const char *name;
	std::vector<std::string> words;
	const char *out;
	int exitCode;
	std::vector<std::string> trace; // lines the board must have seen
};

const LineCase LineCases[] = {
	{"status", {}, "Status OK\n", 0, {}},
	{"green_on", {"GREEN", "ON"}, "GREEN ON OK\n", 0, {"EApiGPIOSetLevel 1 0xFFFFFFFF 1 -> 0x00000000"}},
	{"lower_case", {"red", "on"}, "RED ON OK\n", 0, {"EApiGPIOSetLevel 0 0xFFFFFFFF 1 -> 0x00000000"}},
	{"three_commands", {"RED", "ON", "SLEEP", "0.2", "RED", "OFF"}, "RED ON OK\nSLEEP 0.2 OK\nRED OFF OK\n", 0,
	 {"EApiGPIOSetLevel 0 0xFFFFFFFF 1 -> 0x00000000", "EApiGPIOSetLevel 0 0xFFFFFFFF 0 -> 0x00000000"}},
	{"clear_hands_on_sleep", {"CLEAR", "SLEEP", "0"}, "CLEAR SLEEP OK\nSLEEP 0 OK\n", 0, {}},
	{"red_hands_on_green", {"RED", "GREEN", "ON"}, "Error\nGREEN ON OK\n", 1,
	 {"EApiGPIOSetLevel 1 0xFFFFFFFF 1 -> 0x00000000"}},
	{"error", {"RED", "BLINK"}, "Error\n", 1, {}},
	{"sleep_out_of_range", {"SLEEP", "11"}, "Error\n", 1, {}},
	{"clear_now", {"CLEAR"}, "CLEAR NOW OK\n", 0, {}},
	{"words_around_a_command", {"PLEASE", "GREEN", "ON", "NOW"}, "GREEN ON OK\n", 0, {}},
	{"quoted_command", {"\"GREEN\"", "OFF"}, "GREEN OFF OK\n", 0, {}},
	// Lines on which servers differ: the client waits for quiet after
	// the replies of this one.
	{"longer_than_runnable", {"RED", "ON", std::string(253, 'X')}, "Error\n", 1, {}},
	{"unclosed_quote", {"RED", "\"ON"}, "RED ON OK\n", 0, {"EApiGPIOSetLevel 0 0xFFFFFFFF 1 -> 0x00000000"}},
	{"exit", {"exit"}, "Exiting...\n", 0, {}},
	{"exit_ends_the_line", {"GREEN", "ON", "EXIT"}, "Exiting...\n", 0, {}},
};

class Lines : public SendE2e, public testing::WithParamInterface<LineCase> {};

TEST_P(Lines, PrintEveryReplyAndTellTheOutcome)
{
	const LineCase &row = GetParam();
	StartServer();
	std::vector<std::string> args = {"127.0.0.1"};
	args.insert(args.end(), row.words.begin(), row.words.end());
	const SendResult sent = Send(args);
	ASSERT_TRUE(sent.finished);
	EXPECT_EQ(sent.out, row.out);
	EXPECT_EQ(sent.exitCode, row.exitCode) << sent.err;
	if (row.exitCode == 1) {
		EXPECT_NE(sent.err.find("Error"), std::string::npos) << sent.err;
	} else {
		EXPECT_EQ(sent.err, "");
	}
	const std::string seen = Trace();
	for (const std::string &line : row.trace)
		EXPECT_NE(seen.find(line), std::string::npos) << line << " not in\n" << seen;
	if (row.out == std::string("Exiting...\n")) {
		EXPECT_TRUE(server->WaitExit(ExitLimit).has_value());
		EXPECT_EQ(server->ExitCode(), 0);
		serverRunning = false;
		EXPECT_EQ(seen.find("SetLevel"), std::string::npos) << "switched before EXIT:\n" << seen;
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Lines, testing::ValuesIn(LineCases),
                         CaseName<LineCase>);

// --- The rest of the user's path ------------------------------------------

TEST_F(SendE2e, StatusShowsAnArmedDeadline)
{
	StartServer();
	const SendResult armed = Send({"127.0.0.1", "CLEAR", "30"});
	EXPECT_EQ(armed.out, "CLEAR 30 OK\n");
	const SendResult status = Send({"127.0.0.1"});
	const std::string prefix = "Status OK, time to reset: ";
	const std::string suffix = " sek\n";
	ASSERT_GT(status.out.size(), prefix.size() + suffix.size()) << status.out;
	EXPECT_EQ(status.out.substr(0, prefix.size()), prefix) << status.out;
	EXPECT_EQ(status.out.substr(status.out.size() - suffix.size()), suffix) << status.out;
	const std::string seconds = status.out.substr(prefix.size(), status.out.size() - prefix.size() - suffix.size());
	EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << status.out;
	EXPECT_EQ(status.exitCode, 0);
}

TEST_F(SendE2e, HostByName)
{
	StartServer();
	const SendResult sent = Send({"localhost", "RED", "OFF"});
	EXPECT_EQ(sent.out, "RED OFF OK\n");
	EXPECT_EQ(sent.exitCode, 0) << sent.err;
}

// No EAPI library on the machine: the server runs and answers, every switch fails.
TEST_F(SendE2e, WithoutTheBoardSwitchesAnswerError)
{
	StartServer(false);
	const SendResult status = Send({"127.0.0.1"});
	EXPECT_EQ(status.out, "Status OK\n");
	EXPECT_EQ(status.exitCode, 0);
	const SendResult sent = Send({"127.0.0.1", "RED", "ON", "GREEN", "ON"});
	EXPECT_EQ(sent.out, "Error\nError\n");
	EXPECT_EQ(sent.exitCode, 1);
	EXPECT_NE(sent.err.find("Error to 2 commands"), std::string::npos) << sent.err;
}

TEST_F(SendE2e, TimeoutEndsTheWaitWithTheRepliesSoFar)
{
	StartServer();
	const SendResult sent = Send({"--timeout", "0.5", "127.0.0.1", "RED", "ON", "SLEEP", "5"});
	EXPECT_EQ(sent.out, "RED ON OK\n");
	EXPECT_EQ(sent.exitCode, 2);
	EXPECT_NE(sent.err.find("only 1 of 2 replies"), std::string::npos) << sent.err;
}

TEST_F(SendE2e, NoServerIsNoReply)
{
	const SendResult sent = Send({"--timeout", "3", "127.0.0.1"});
	ASSERT_TRUE(sent.finished);
	EXPECT_EQ(sent.out, "");
	EXPECT_EQ(sent.exitCode, 2);
	EXPECT_NE(sent.err.find("no reply"), std::string::npos) << sent.err;
}

// A datagram from elsewhere that the line cannot bring is neither printed
// nor counted, and standard error says where it came from.
TEST_F(SendE2e, DatagramsFromElsewhereAreNoReplies)
{
	StartServer();
	Process client;
	ASSERT_TRUE(client.Start(SendArgv({"127.0.0.1", "SLEEP", "2"}), {}));
	ASSERT_TRUE(WaitForPort(OwnTable, ReplyPort, true, StartLimit));
	Udp elsewhere;
	ASSERT_TRUE(elsewhere.Bind("127.0.0.5", 0));
	EXPECT_TRUE(elsewhere.Send("Error\n", "127.0.0.1", ReplyPort));
	elsewhere.Close();
	ASSERT_TRUE(client.WaitExit(RunLimit).has_value());
	EXPECT_EQ(client.Output(), "SLEEP 2 OK\n");
	EXPECT_EQ(client.ExitCode(), 0) << client.Errors();
	EXPECT_NE(client.Errors().find("does not belong to this command: \"Error\" (from 127.0.0.5)"),
	          std::string::npos)
		<< client.Errors();
}

// The command to 127.0.0.2 comes from 127.0.0.1, so the reply leaves from
// there: another address of the same board.
TEST_F(SendE2e, ReplyFromAnotherAddressOfTheBoardCounts)
{
	StartServer();
	const SendResult sent = Send({"127.0.0.2", "RED", "ON", "SLEEP", "0.2", "GREEN", "ON"});
	EXPECT_EQ(sent.out, "RED ON OK\nSLEEP 0.2 OK\nGREEN ON OK\n");
	EXPECT_EQ(sent.exitCode, 0) << sent.err;
	EXPECT_EQ(sent.err, "tamborixel-send: replies for 127.0.0.2 come from 127.0.0.1; they are counted as "
	                    "the same board's\n");
}

// The replies of a line whose client gave up arrive while the next client
// waits: they are shown as ignored, and only the next line's reply counts.
TEST_F(SendE2e, LateRepliesOfAnEarlierLineAreIgnored)
{
	StartServer();
	const SendResult early = Send({"-t", "0.5", "127.0.0.1", "SLEEP", "5", "RED", "ON"});
	EXPECT_EQ(early.exitCode, 2);
	const SendResult sent = Send({"127.0.0.1", "RED", "BLINK"});
	EXPECT_EQ(sent.out, "Error\n");
	EXPECT_EQ(sent.exitCode, 1) << sent.err;
	EXPECT_NE(sent.err.find("does not belong to this command: \"SLEEP 5 OK\"\n"), std::string::npos) << sent.err;
	EXPECT_NE(sent.err.find("does not belong to this command: \"RED ON OK\"\n"), std::string::npos) << sent.err;
}

// --- Against a stand-in server -------------------------------------------
// The test holds UDP 3110 itself and answers the client's command with
// exactly the datagrams a row names, from the address it names.

struct Datagram {
	const char *from;
	std::string text;
};

struct FakeCase {
	const char *name;
	std::vector<std::string> args;
	std::vector<Datagram> answers;
	const char *out;
	int exitCode;
	std::vector<std::string> err; // parts of standard error, in this order
	int commands = 1;             // datagrams the client sends: one per listed board
};

const std::string Junk = "\x01\x1b[2J\xff";

const FakeCase FakeCases[] = {
	{"stale_replies_before_the_own",
	 {"127.0.0.1", "GREEN", "ON"},
	 {{"127.0.0.1", "SLEEP 2 OK\n"}, {"127.0.0.1", "RED ON OK\n"}, {"127.0.0.1", "Error\n"}},
	 "Error\n",
	 1,
	 {"tamborixel-send: ignored a reply that does not belong to this command: \"SLEEP 2 OK\"\n",
	  "tamborixel-send: ignored a reply that does not belong to this command: \"RED ON OK\"\n",
	  "127.0.0.1 answered Error to 1 command"}},
	{"junk_shown_escaped",
	 {"127.0.0.1", "GREEN", "ON"},
	 {{"127.0.0.1", Junk}, {"127.0.0.1", "error\n"}, {"127.0.0.1", ""}, {"127.0.0.1", "GREEN ON\r\n"},
	  {"127.0.0.1", "GREEN ON OK\n"}},
	 "GREEN ON OK\n",
	 0,
	 {": \"\\x01\\x1B[2J\\xFF\"\n", ": \"error\"\n", ": \"\"\n", ": \"GREEN ON\\r\"\n"}},
	{"only_junk_is_no_reply",
	 {"-t", "2", "127.0.0.1", "RED", "ON"},
	 {{"127.0.0.1", Junk}, {"127.0.0.1", "Error"}, {"127.0.0.1", "RED ON\r\n"}},
	 "",
	 2,
	 {"no reply from 127.0.0.1 within 2 s"}},
	{"error_where_nothing_can_fail",
	 {"127.0.0.1", "CLEAR", "5", "SLEEP", "11"},
	 {{"127.0.0.1", "SLEEP 11 OK\n"}, {"127.0.0.1", "Error\n"}, {"127.0.0.1", "Error\n"},
	  {"127.0.0.1", "CLEAR 5 OK\n"}},
	 "Error\nCLEAR 5 OK\n",
	 1,
	 {": \"SLEEP 11 OK\"\n", ": \"Error\"\n"}},
	// UDP may reorder the replies of a line: they count as a set.
	{"reordered",
	 {"127.0.0.1", "RED", "ON", "SLEEP", "1", "GREEN", "ON"},
	 {{"127.0.0.1", "GREEN ON OK\n"}, {"127.0.0.1", "SLEEP 1 OK\n"}, {"127.0.0.1", "RED ON OK\n"}},
	 "GREEN ON OK\nSLEEP 1 OK\nRED ON OK\n",
	 0,
	 {}},
	// The Error is RED's or GREEN's: which, only the OK that follows tells.
	{"reordered_error",
	 {"127.0.0.1", "RED", "ON", "GREEN", "ON"},
	 {{"127.0.0.1", "Error\n"}, {"127.0.0.1", "RED ON OK\n"}},
	 "Error\nRED ON OK\n",
	 1,
	 {"127.0.0.1 answered Error to 1 command"}},
	{"reordered_duplicate",
	 {"127.0.0.1", "RED", "ON", "SLEEP", "1"},
	 {{"127.0.0.1", "SLEEP 1 OK\n"}, {"127.0.0.1", "SLEEP 1 OK\n"}, {"127.0.0.1", "RED ON OK\n"}},
	 "SLEEP 1 OK\nRED ON OK\n",
	 0,
	 {": \"SLEEP 1 OK\"\n"}},
	{"another_address_of_the_board",
	 {"127.0.0.1", "RED", "ON"},
	 {{"127.0.0.2", "RED ON OK\n"}},
	 "RED ON OK\n",
	 0,
	 {"replies for 127.0.0.1 come from 127.0.0.2"}},
	// A single board: whatever address answers is taken for it.
	{"one_board_any_address",
	 {"127.0.0.1", "RED", "ON", "SLEEP", "1", "GREEN", "ON"},
	 {{"127.0.0.1", "RED ON OK\n"}, {"127.0.0.2", "SLEEP 1 OK\n"}, {"127.0.0.3", "GREEN ON OK\n"}},
	 "RED ON OK\nSLEEP 1 OK\nGREEN ON OK\n",
	 0,
	 {"replies for 127.0.0.1 come from 127.0.0.2", "replies for 127.0.0.1 come from 127.0.0.3"}},
	// With a list, each reply is shown under the address it came from, and
	// one from an address that is not listed counts for no listed board.
	{"list_answered_from_another_address",
	 {"-t", "4", "127.0.0.2,127.0.0.3", "RED", "ON"},
	 {{"127.0.0.4", "RED ON OK\n"}},
	 "127.0.0.4: RED ON OK\n",
	 2,
	 {"127.0.0.4 is not in the list; its replies are shown under its address and count for no listed board\n",
	  "no reply from 127.0.0.2 within 4 s\n", "no reply from 127.0.0.3 within 4 s\n",
	  "if one is another address of a board that did not answer, list that address\n"},
	 2},
	{"list_reordered",
	 {"127.0.0.2,127.0.0.3", "RED", "ON", "SLEEP", "1"},
	 {{"127.0.0.3", "SLEEP 1 OK\n"}, {"127.0.0.2", "SLEEP 1 OK\n"}, {"127.0.0.3", "RED ON OK\n"},
	  {"127.0.0.2", "RED ON OK\n"}},
	 "127.0.0.3: SLEEP 1 OK\n127.0.0.2: SLEEP 1 OK\n127.0.0.3: RED ON OK\n127.0.0.2: RED ON OK\n",
	 0,
	 {},
	 2},
	// An Error from elsewhere is shown, but says nothing of the listed boards.
	{"list_error_from_another_address",
	 {"127.0.0.2,127.0.0.3", "GREEN", "OFF"},
	 {{"127.0.0.2", "GREEN OFF OK\n"}, {"127.0.0.4", "Error\n"}, {"127.0.0.3", "GREEN OFF OK\n"}},
	 "127.0.0.2: GREEN OFF OK\n127.0.0.4: Error\n127.0.0.3: GREEN OFF OK\n",
	 0,
	 {"127.0.0.4 is not in the list"},
	 2},
	{"exiting_to_a_plain_command",
	 {"127.0.0.1", "RED", "ON", "SLEEP", "1"},
	 {{"127.0.0.1", "Exiting...\n"}},
	 "Exiting...\n",
	 2,
	 {"127.0.0.1 answered Exiting...: its server is stopping, and the command did not run"}},
	{"status_with_a_deadline_passed",
	 {"127.0.0.1"},
	 {{"127.0.0.1", "Status OK, time to reset: soon sek\n"}, {"127.0.0.1", "Status OK, time to reset: -3 sek\n"}},
	 "Status OK, time to reset: -3 sek\n",
	 0,
	 {": \"Status OK, time to reset: soon sek\"\n"}},
	{"uncounted_line_takes_only_server_forms",
	 {"127.0.0.1", "RED", "\"ON"},
	 {{"127.0.0.1", "SLEEP 2 OK\n"}, {"127.0.0.1", "RED ON OK\n"}, {"127.0.0.1", Junk}},
	 "RED ON OK\n",
	 0,
	 {": \"SLEEP 2 OK\"\n", ": \"\\x01\\x1B[2J\\xFF\"\n"}},
	{"a_flood_is_told_in_short",
	 {"127.0.0.1", "GREEN", "OFF"},
	 {{"127.0.0.1", "1\n"}, {"127.0.0.1", "2\n"}, {"127.0.0.1", "3\n"}, {"127.0.0.1", "4\n"}, {"127.0.0.1", "5\n"},
	  {"127.0.0.1", "6\n"}, {"127.0.0.1", "7\n"}, {"127.0.0.1", "8\n"}, {"127.0.0.1", "9\n"}, {"127.0.0.1", "10\n"},
	  {"127.0.0.1", "11\n"}, {"127.0.0.1", "12\n"}, {"127.0.0.1", "GREEN OFF OK\n"}},
	 "GREEN OFF OK\n",
	 0,
	 {": \"10\"\n", "further replies that do not belong to this command are ignored without a message\n",
	  "12 replies in all did not belong to this command"}},
};

class FakeServer : public SendE2e, public testing::WithParamInterface<FakeCase> {};

TEST_P(FakeServer, CountsOnlyTheRepliesTheLineCanBring)
{
	const FakeCase &row = GetParam();
	// Every address of the loopback network, for the rows with a list.
	Udp standIn;
	ASSERT_TRUE(WaitUntil([&] { return standIn.Bind("0.0.0.0", CommandPort); }, ExitLimit, Milliseconds(20)));
	Process client;
	ASSERT_TRUE(client.Start(SendArgv(row.args), {}));

	// The command arrives once the client holds UDP 3111; every listed
	// board's arrives before the port is let go, so none is refused.
	std::string sender;
	for (int i = 0; i < row.commands; i++) {
		const std::optional<std::string> command = standIn.Receive(StartLimit, &sender);
		ASSERT_TRUE(command.has_value()) << "no command came";
		ASSERT_GT(command->size(), 1u);
		EXPECT_EQ(command->substr(command->size() - 2), "\r\n");
	}
	standIn.Close();

	for (const Datagram &answer : row.answers) {
		Udp from;
		ASSERT_TRUE(from.Bind(answer.from, 0));
		EXPECT_TRUE(from.Send(answer.text, sender.c_str(), ReplyPort));
	}
	ASSERT_TRUE(client.WaitExit(RunLimit).has_value());
	const std::string &out = client.Output();
	const std::string &err = client.Errors();
	EXPECT_EQ(out, row.out);
	EXPECT_EQ(client.ExitCode(), row.exitCode) << err;
	std::size_t at = 0;
	for (const std::string &part : row.err) {
		const std::size_t found = err.find(part, at);
		EXPECT_NE(found, std::string::npos) << "\"" << part << "\" not in order in\n" << err;
		if (found != std::string::npos)
			at = found + part.size();
	}
	if (row.exitCode == 0 && row.err.empty()) {
		EXPECT_EQ(err, "");
	}
	// Nothing of the junk reaches the terminal as it came.
	EXPECT_EQ(err.find('\x1b'), std::string::npos);
	EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, FakeServer, testing::ValuesIn(FakeCases), CaseName<FakeCase>);

struct HolderCase {
	const char *name;
	int option; // set on the holder's socket, 0 for none
};

class PortTaken : public SendE2e, public testing::WithParamInterface<HolderCase> {};

const std::string WaitsForTheClient =
	"tamborixel-send: waiting for another client on this machine to let go of UDP port 3111\n";

// A holder that never lets go, also one that allows sharing, neither loses
// the replies to it nor leaves the client waiting beyond its timeout.
TEST_P(PortTaken, IsToldWhenTheTimeoutEnds)
{
	StartServer();
	Udp holder;
	ASSERT_TRUE(holder.Bind("0.0.0.0", ReplyPort, GetParam().option));
	const SendResult sent = Send({"-t", "2", "127.0.0.1", "GREEN", "ON"});
	holder.Close();
	ASSERT_TRUE(sent.finished);
	EXPECT_EQ(sent.exitCode, 2);
	EXPECT_EQ(sent.out, "");
	EXPECT_EQ(sent.err.rfind(WaitsForTheClient + "tamborixel-send: UDP port 3111 is already in use", 0), 0u)
		<< sent.err;
	EXPECT_EQ(Trace().find("SetLevel"), std::string::npos) << "sent although no reply could come";
}

INSTANTIATE_TEST_SUITE_P(Holders, PortTaken,
                         testing::Values(HolderCase{"plain", 0}, HolderCase{"reuse_address", SO_REUSEADDR},
                                         HolderCase{"reuse_port", SO_REUSEPORT}),
                         CaseName<HolderCase>);

// Clients started at once on one machine, as the parallel jobs of a build
// server, take turns for the reply port: each gets its own replies. One of
// them waits for at least two others' SLEEP 1, and says so once.
TEST_F(SendE2e, ClientsOnOneMachineTakeTurns)
{
	StartServer();
	constexpr int Clients = 4;
	Process clients[Clients];
	for (Process &client : clients)
		ASSERT_TRUE(client.Start(SendArgv({"127.0.0.1", "RED", "ON", "SLEEP", "1", "RED", "OFF"}), {}));
	int waited = 0;
	for (Process &client : clients) {
		ASSERT_TRUE(client.WaitExit(RunLimit).has_value());
		EXPECT_EQ(client.ExitCode(), 0) << client.Errors();
		EXPECT_EQ(client.Output(), "RED ON OK\nSLEEP 1 OK\nRED OFF OK\n");
		if (client.Errors() == WaitsForTheClient)
			waited++;
		else
			EXPECT_EQ(client.Errors(), "");
	}
	EXPECT_GE(waited, 1);
}

// --- Usage -----------------------------------------------------------------

struct UsageCase {
	const char *name;
	std::vector<std::string> args;
	int exitCode;
	const char *out; // a part of standard output
	const char *err; // a part of standard error
};

const UsageCase UsageCases[] = {
	{"help", {"--help"}, 0, "usage: tamborixel-send [options] HOST[,HOST...] [COMMAND...]", ""},
	{"help_names_the_joined_timeout", {"-h"}, 0, "-t, --timeout=SECONDS", ""},
	{"help_names_the_end_of_options", {"-h"}, 0, "\n  --  ", ""},
	// The value joined to its letter is read, and the command goes out.
	{"timeout_joined_to_its_letter", {"-t1", "127.0.0.1"}, 2, "", "no reply: 127.0.0.1 refused the command"},
	{"no_host", {}, 2, "", "no HOST given"},
	{"unknown_option", {"--fast", "127.0.0.1"}, 2, "", "unknown option --fast"},
	{"bad_timeout", {"--timeout", "soon", "127.0.0.1"}, 2, "", "not a number of seconds"},
	{"no_command", {"127.0.0.1", "HELLO"}, 2, "", "holds no command"},
	{"line_end_in_a_word", {"127.0.0.1", "RED ON\nGREEN", "ON"}, 2, "", "line end"},
	{"too_long", {"127.0.0.1", std::string(1021, 'X')}, 2, "", "longer than 1020"},
	{"unknown_host", {"no-such-host.invalid"}, 2, "", "unknown host no-such-host.invalid"},
	{"unknown_host_in_a_list", {"127.0.0.1,no-such-host.invalid"}, 2, "", "unknown host no-such-host.invalid"},
	{"one_board_twice", {"127.0.0.1,localhost"}, 2, "", "127.0.0.1 and localhost are the same address"},
	{"broadcast_list", {"--broadcast", "127.255.255.255,127.0.0.1"}, 2, "", "not a list"},
	// The system refuses to send there without the option; say which one.
	{"broadcast_address_without_the_option", {"127.255.255.255", "RED", "ON"}, 2, "",
	 "127.255.255.255 is a broadcast address; to reach every board there, use --broadcast 127.255.255.255\n"},
	{"broadcast_address_in_a_list", {"127.0.0.1,127.255.255.255"}, 2, "",
	 "127.255.255.255 is a broadcast address; to reach every board there, use --broadcast 127.255.255.255\n"},
	{"every_network_without_the_option", {"255.255.255.255", "GREEN", "ON"}, 2, "",
	 "255.255.255.255 is the broadcast address of every network; to reach every board there, use "
	 "--broadcast 255.255.255.255\n"},
};

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, IsToldWithoutWaiting)
{
	const UsageCase &row = GetParam();
	const SendResult sent = Send(row.args);
	ASSERT_TRUE(sent.finished);
	EXPECT_EQ(sent.exitCode, row.exitCode) << sent.err;
	EXPECT_NE(sent.out.find(row.out), std::string::npos) << sent.out;
	EXPECT_NE(sent.err.find(row.err), std::string::npos) << sent.err;
	if (row.exitCode == 2) {
		EXPECT_NE(sent.err.find("tamborixel-send: "), std::string::npos);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, Usage, testing::ValuesIn(UsageCases),
                         CaseName<UsageCase>);

TEST(Version, IsTheProjectVersion)
{
	const SendResult sent = Send({"--version"});
	EXPECT_EQ(sent.out, "tamborixel-send " + Env("TAMBORIXEL_VERSION") + "\n");
	EXPECT_EQ(sent.exitCode, 0);
}

} // namespace
