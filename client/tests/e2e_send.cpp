/*
 * Provides the shared steps of the send end-to-end tests on top of Process. These are scanning the
 * kernel's UDP table for a bound port, waiting for a port to become bound or free, stopping a
 * server with SIGTERM, and running the client once with a plain environment.
 */
#include "client/tests/e2e_send.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>

bool UdpPortBound(const std::string &table, unsigned port)
{
	std::ifstream file(table);
	char wanted[8];
	std::snprintf(wanted, sizeof wanted, ":%04X", port);
	std::string line;
	// The first line is the column header.
	std::getline(file, line);
	while (std::getline(file, line)) {
		// "  sl  local_address rem_address ...": the port ends the second field.
		const std::size_t colon = line.find(':');
		const std::size_t local = line.find_first_not_of(' ', colon + 1);
		const std::size_t end = line.find(' ', local);
		if (local != std::string::npos && end != std::string::npos &&
		    line.compare(end - 5, 5, wanted) == 0)
			return true;
	}
	return false;
}

bool WaitForPort(const std::string &table, unsigned port, bool wanted, Milliseconds limit)
{
	// The result of each scan is compared with wanted, so one helper waits for a port to become
	// either bound or free.
	return WaitUntil([&] { return UdpPortBound(table, port) == wanted; }, limit, Milliseconds(10));
}

void ExpectStopsOnSigterm(Process &server)
{
	server.Signal(SIGTERM);
	// EXPECT rather than ASSERT lets a hung server be reported while the exit code check still
	// runs.
	EXPECT_TRUE(server.WaitExit(ExitLimit).has_value());
	EXPECT_EQ(server.ExitCode(), 0) << "the server's exit after SIGTERM";
}

std::vector<std::string> SendArgv(const std::vector<std::string> &args)
{
	std::vector<std::string> argv = {Env("TAMBORIXEL_SEND")};
	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

SendResult Send(const std::vector<std::string> &args, const std::string &netns)
{
	Process client;
	SendResult result = {false, -1, "", ""};
	if (!client.Start(SendArgv(args), {"PATH=/usr/bin:/bin"}, "", netns))
		return result;
	result.finished = client.WaitExit(RunLimit).has_value();
	result.exitCode = client.ExitCode();
	result.out = client.Output();
	result.err = client.Errors();
	return result;
}
