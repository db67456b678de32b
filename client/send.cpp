#include "client/send.h"

#include <cstdio>
#include <cstring>

#include "client/boards.h"
#include "client/broadcast.h"
#include "client/line.h"
#include "client/options.h"
#include "command/types.h"
#include "net/udp.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "tamborixel_version.h"

namespace {

// When the replies cannot be counted ahead, or a broadcast may still find
// more boards, a reply that does not come within this time after the last
// one is taken as none to come.
constexpr std::uint32_t QuietMilliseconds = 1000;

// 255.255.255.255, the same in either byte order.
constexpr std::uint32_t EveryNetwork = 0xFFFFFFFFu;

// A flood of foreign datagrams must not bury the replies in messages.
constexpr int ShownIgnoredReplies = 10;

// The reply port is one per machine: another client that has it keeps it
// until its own replies are in, and this one tries again meanwhile. A
// short wait is not worth a word.
constexpr std::uint32_t PortRetryMilliseconds = 20;
constexpr std::int64_t PortWaitSaidAfterMilliseconds = 1000;

const char Usage[] =
	"usage: tamborixel-send [options] HOST[,HOST...] [COMMAND...]\n"
	"       tamborixel-send [options] --broadcast ADDRESS [COMMAND...]\n";

const char Help[] =
	"\n"
	"Sends one command line to the tamborixel server on HOST (UDP port 3110)\n"
	"and prints each reply, which arrives on UDP port 3111 of this machine.\n"
	"Without COMMAND it asks for the status. With a comma-separated list of\n"
	"hosts, or with --broadcast, each reply is shown after the address it\n"
	"came from.\n"
	"\n"
	"  -b, --broadcast          HOST is a broadcast address; every board that\n"
	"                           answers is listed\n"
	"  -t, --timeout=SECONDS    wait at most this long for the replies, also for\n"
	"                           UDP port 3111 while another client on this\n"
	"                           machine has it (default 15)\n"
	"  -h, --help               show this help\n"
	"  -V, --version            show the version\n"
	"  --                       end the options (a HOST may start with a dash)\n"
	"\n"
	"After HOST every word is a command word, also one that starts with a dash.\n"
	"\n"
	"Exit status: 0 every board answered fully and no reply was Error; 1 a\n"
	"command was answered with Error; 2 a board did not answer fully (with\n"
	"--broadcast: no board answered), or a usage error.\n"
	"\n"
	"Examples:\n"
	"  tamborixel-send 127.0.0.1 GREEN ON\n"
	"  tamborixel-send 192.168.10.5 RED ON SLEEP 2 RED OFF\n"
	"  tamborixel-send 192.168.10.5,192.168.10.6 RED OFF\n"
	"  tamborixel-send --broadcast 192.168.10.255\n"
	"  tamborixel-send --timeout 2 board7\n";

enum Unreached { Reached, Refused, NoRoute, NotSent };

struct Run {
	const SendOptions *options;
	SocketHandle socket;
	int showSource;       // each reply is shown after the address it came from
	std::uint32_t target; // where the datagram went: the one host, or the broadcast address
	ExpectedReplies expected;
	TallySet set;
	const char *hostNames[MaxTallies]; // as listed; nullptr for an address that was not
	int unreached[MaxTallies];         // Unreached, for the messages
	int ignored;
	int failed;
	int noRoomNoted;
	int anyCounted;
	std::int64_t lastCounted;
	std::int64_t end; // of the timeout, which bounds the wait for the port too
};

int UsageFailure(const char *error)
{
	std::fprintf(stderr, "tamborixel-send: %s\n%s", error, Usage);
	return SendNoReply;
}

struct AddressText {
	char text[UdpAddressTextSize];
};

AddressText FormatAddress(std::uint32_t address)
{
	AddressText result;
	UdpAddressText(address, result.text);
	return result;
}

std::uint32_t HostOrder(std::uint32_t address)
{
	unsigned char bytes[4];
	std::memcpy(bytes, &address, sizeof bytes);
	return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
	       static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// "board7 (10.1.1.5)" for a name, the address alone otherwise.
struct Label {
	char text[320];
};

Label TallyLabel(const Run &run, int index)
{
	Label label;
	const AddressText address = FormatAddress(run.set.tallies[index].address);
	const char *name = index < run.set.count ? run.hostNames[index] : nullptr;
	if (name == nullptr || std::strcmp(name, address.text) == 0)
		std::snprintf(label.text, sizeof label.text, "%s", address.text);
	else
		std::snprintf(label.text, sizeof label.text, "%.250s (%s)", name, address.text);
	return label;
}

void PrintReply(const Run &run, int tally, const char *reply, std::size_t length)
{
	if (run.showSource)
		std::printf("%s: ", FormatAddress(run.set.tallies[tally].address).text);
	std::fwrite(reply, 1, length, stdout);
	if (length == 0 || reply[length - 1] != '\n')
		std::fputc('\n', stdout);
	// Replies to a SLEEP come seconds apart: show each at once.
	std::fflush(stdout);
}

void NoteIgnored(Run *run, std::uint32_t source, const char *reply, std::size_t length)
{
	run->ignored++;
	if (run->ignored > ShownIgnoredReplies)
		return;
	// The LF that ends every reply says nothing here.
	if (length > 0 && reply[length - 1] == '\n')
		length--;
	char shown[200];
	EscapeText(reply, length, shown, sizeof shown);
	char from[40] = "";
	if (run->showSource || source != run->target)
		std::snprintf(from, sizeof from, " (from %s)", FormatAddress(source).text);
	std::fprintf(stderr, "tamborixel-send: ignored a reply that does not belong to this command: \"%s\"%s\n",
	             shown, from);
	if (run->ignored == ShownIgnoredReplies)
		std::fprintf(stderr, "tamborixel-send: further replies that do not belong to this command "
		             "are ignored without a message\n");
}

void NoteVerdict(Run *run, const ReplyVerdict &verdict, std::uint32_t source)
{
	const AddressText from = FormatAddress(source);
	if (verdict.newAlias)
		std::fprintf(stderr, "tamborixel-send: replies for %s come from %s; they are counted as "
		             "the same board's\n", TallyLabel(*run, verdict.tally).text, from.text);
	if (verdict.newStranger)
		std::fprintf(stderr, "tamborixel-send: %s is not in the list; its replies are shown under "
		             "its address and count for no listed board\n", from.text);
	if (verdict.outcome == ReplyNoRoom && !run->noRoomNoted) {
		run->noRoomNoted = 1;
		std::fprintf(stderr, "tamborixel-send: more than %d boards answered; the replies of the "
		             "others are not shown\n", MaxTallies);
	}
}

int AllListedDone(const Run &run)
{
	for (int i = 0; i < run.set.listed; i++)
		if (!TallyDone(&run.set.tallies[i], &run.expected))
			return 0;
	return 1;
}

// Whether the wait may end after a second of quiet: when the replies cannot
// be counted, once every listed host has answered something; with a
// broadcast, once no address that answered waits for the rest of its
// replies (the gap that a SLEEP makes can be longer than the quiet).
int QuietEnds(const Run &run)
{
	if (!run.anyCounted)
		return 0;
	if (run.set.discover) {
		if (run.expected.count == UnknownReplyCount)
			return 1;
		for (int i = 0; i < run.set.count; i++)
			if (TallyPartial(&run.set.tallies[i], &run.expected))
				return 0;
		return 1;
	}
	if (run.expected.count != UnknownReplyCount)
		return 0;
	for (int i = 0; i < run.set.listed; i++) {
		const Tally &tally = run.set.tallies[i];
		if (tally.received == 0 && !tally.stopped && !tally.unreachable)
			return 0;
	}
	return 1;
}

void MarkUnreached(Run *run, UdpReceiveResult result, std::uint32_t destination)
{
	// A broadcast reaches no one in particular.
	if (run->set.discover)
		return;
	int index = destination != 0 ? FindTally(&run->set, destination) : -1;
	// With one host it can only be that one.
	if (index < 0 && run->set.listed == 1)
		index = 0;
	if (index < 0 || index >= run->set.listed)
		return;
	Tally *tally = &run->set.tallies[index];
	if (TallyDone(tally, &run->expected) || tally->received > 0)
		return;
	tally->unreachable = 1;
	run->unreached[index] = result == UdpRefused ? Refused : NoRoute;
}

void WaitForReplies(Run *run)
{
	const std::int64_t end = run->end;
	// Room for more than any reply, so that a longer datagram shows as one.
	char reply[2048];
	for (;;) {
		if (!run->set.discover && AllListedDone(*run))
			return;
		const std::int64_t now = MonotonicMilliseconds();
		if (now >= end)
			return;
		std::int64_t limit = end - now;
		// Until the first reply a server may still be busy with another
		// station's line; after it, the replies of one line follow closely.
		if (QuietEnds(*run)) {
			const std::int64_t quietEnd = run->lastCounted + QuietMilliseconds;
			if (now >= quietEnd)
				return;
			if (quietEnd - now < limit)
				limit = quietEnd - now;
		}
		if (UdpWait(run->socket, static_cast<std::uint32_t>(limit)) != 0)
			continue;
		std::size_t length = 0;
		std::uint32_t source = 0;
		int error = 0;
		UdpReceiveResult result = UdpReceive(run->socket, reply, sizeof reply - 1, &length, &source, &error);
		// The wait saw something: an ICMP error whose first report a send
		// of the line to another host took.
		if (result == UdpNothing)
			result = UdpTakeUnreachable(run->socket, &source, &error);
		if (result == UdpNothing)
			continue;
		if (result == UdpRefused || result == UdpUnreachable) {
			MarkUnreached(run, result, source);
			continue;
		}
		if (result == UdpFailed) {
			std::fprintf(stderr, "tamborixel-send: receiving on UDP port %u failed: %s\n",
			             static_cast<unsigned>(ReplyPort), UdpErrorText(error));
			run->failed = 1;
			return;
		}
		// A datagram longer than the buffer is no reply, and is shown cut.
		if (length > sizeof reply - 1)
			length = sizeof reply - 1;
		reply[length] = '\0';
		const ReplyVerdict verdict = CountReply(&run->set, &run->expected, source, reply, length);
		if (verdict.outcome == ReplyIgnored) {
			NoteIgnored(run, source, reply, length);
		} else if (verdict.outcome == ReplyCounted || verdict.outcome == ReplyStopping) {
			PrintReply(*run, verdict.tally, reply, length);
			run->anyCounted = 1;
			run->lastCounted = MonotonicMilliseconds();
		}
		NoteVerdict(run, verdict, source);
	}
}

// The messages about one tally (a listed host, or an address that answered
// a broadcast); its exit status.
int ReportTally(const Run &run, int index, double seconds)
{
	const Tally &tally = run.set.tallies[index];
	const Label label = TallyLabel(run, index);
	if (tally.received == 0 && !tally.stopped) {
		if (run.unreached[index] == Refused)
			std::fprintf(stderr, "tamborixel-send: no reply: %s refused the command "
			             "(nothing listens on its UDP port %u; is tamborixel running?)\n",
			             label.text, static_cast<unsigned>(CommandPort));
		else if (run.unreached[index] == NoRoute)
			std::fprintf(stderr, "tamborixel-send: no reply: %s cannot be reached "
			             "(no route to it, or it is not on the network)\n", label.text);
		else if (run.unreached[index] == NotSent)
			std::fprintf(stderr, "tamborixel-send: no reply: the command could not be sent to %s\n",
			             label.text);
		else if (run.showSource)
			std::fprintf(stderr, "tamborixel-send: no reply from %s within %g s\n", label.text,
			             seconds);
		else
			std::fprintf(stderr, "tamborixel-send: no reply from %s within %g s "
			             "(is tamborixel running there, and do firewalls let UDP %u in "
			             "and the replies to UDP %u back?)\n",
			             label.text, seconds, static_cast<unsigned>(CommandPort),
			             static_cast<unsigned>(ReplyPort));
		return SendNoReply;
	}
	if (tally.stopped)
		std::fprintf(stderr, "tamborixel-send: %s answered Exiting...: its server is stopping, "
		             "and the command did not run\n", label.text);
	const int missing = !tally.stopped && run.expected.count != UnknownReplyCount &&
	                    tally.received < run.expected.count;
	if (missing)
		std::fprintf(stderr, "tamborixel-send: only %d of %d replies came from %s within %g s\n",
		             tally.received, run.expected.count, label.text, seconds);
	if (tally.errors > 0) {
		std::fprintf(stderr, "tamborixel-send: %s answered Error to %d command%s\n", label.text,
		             tally.errors, tally.errors == 1 ? "" : "s");
		return SendCommandError;
	}
	return missing || tally.stopped ? SendNoReply : SendOk;
}

int Report(const Run &run)
{
	if (run.failed)
		return SendNoReply;
	const double seconds = run.options->timeoutMilliseconds / 1000.0;
	if (run.set.discover) {
		if (run.set.count == 0) {
			std::fprintf(stderr, "tamborixel-send: no board answered the broadcast to %s within %g s\n",
			             run.options->host, seconds);
			return SendNoReply;
		}
		// The boards in the order of their addresses, for a person to read.
		int order[MaxTallies];
		for (int i = 0; i < run.set.count; i++) {
			int j = i;
			const std::uint32_t key = HostOrder(run.set.tallies[i].address);
			for (; j > 0 && HostOrder(run.set.tallies[order[j - 1]].address) > key; j--)
				order[j] = order[j - 1];
			order[j] = i;
		}
		std::fprintf(stderr, "tamborixel-send: %d board%s answered:", run.set.count,
		             run.set.count == 1 ? "" : "s");
		for (int i = 0; i < run.set.count; i++)
			std::fprintf(stderr, "%s %s", i > 0 ? "," : "",
			             FormatAddress(run.set.tallies[order[i]].address).text);
		std::fputc('\n', stderr);
	}
	int errors = 0;
	int missing = 0;
	int silent = 0;
	// The addresses that are not listed have been shown; they decide nothing.
	const int deciding = run.set.discover ? run.set.count : run.set.listed;
	for (int i = 0; i < deciding; i++) {
		const int status = ReportTally(run, i, seconds);
		errors |= status == SendCommandError;
		missing |= status == SendNoReply;
		silent |= run.set.tallies[i].received == 0 && !run.set.tallies[i].stopped &&
		          run.unreached[i] == Reached;
	}
	if (run.showSource && silent)
		std::fprintf(stderr, "tamborixel-send: (is tamborixel running there, and do firewalls let "
		             "UDP %u in and the replies to UDP %u back?)\n",
		             static_cast<unsigned>(CommandPort), static_cast<unsigned>(ReplyPort));
	if (silent && deciding < run.set.count)
		std::fprintf(stderr, "tamborixel-send: addresses that are not in the list answered; if one "
		             "is another address of a board that did not answer, list that address\n");
	if (run.ignored > ShownIgnoredReplies)
		std::fprintf(stderr, "tamborixel-send: %d replies in all did not belong to this command\n",
		             run.ignored);
	// An Error says more than a missing reply: that command surely failed.
	if (errors)
		return SendCommandError;
	return missing ? SendNoReply : SendOk;
}

// Resolves every listed host; 0 on success, otherwise the message is out.
int ResolveHosts(Run *run, std::uint32_t *addresses)
{
	const SendOptions &options = *run->options;
	char message[256] = {};
	for (int i = 0; i < options.hostCount; i++) {
		if (UdpResolve(options.hosts[i], &addresses[i], message, sizeof message) != 0) {
			std::fprintf(stderr, "tamborixel-send: unknown host %s: %s\n", options.hosts[i], message);
			return 1;
		}
		// Without a default route a send there fails as unreachable rather
		// than refused, so the hint at the send would not come.
		if (addresses[i] == EveryNetwork && !options.broadcast) {
			std::fprintf(stderr, "tamborixel-send: %s is the broadcast address of every network; "
			             "to reach every board there, use --broadcast %s\n", options.hosts[i],
			             options.hosts[i]);
			return 1;
		}
		for (int j = 0; j < i; j++) {
			if (addresses[j] == addresses[i]) {
				std::fprintf(stderr, "tamborixel-send: %s and %s are the same address, %s; "
				             "name each board once\n", options.hosts[j], options.hosts[i],
				             FormatAddress(addresses[i]).text);
				return 1;
			}
		}
	}
	return 0;
}

// The socket that sends the line and receives the replies on the reply
// port, alone: a second receiver on the port would take replies away
// unseen. While another program has the port, it is tried until the
// timeout ends. 0 on success.
int OpenSocket(Run *run)
{
	run->socket = UdpOpen();
	if (run->socket == NoSocket) {
		std::fprintf(stderr, "tamborixel-send: cannot open a UDP socket: %s\n", UdpErrorText(UdpLastError()));
		return 1;
	}
	UdpReportUnreachable(run->socket);
	int error = 0;
	UdpBindResult bound = UdpBind(run->socket, ReplyPort, 1, &error);
	const std::int64_t start = MonotonicMilliseconds();
	int said = 0;
	while (bound == UdpPortBusy && MonotonicMilliseconds() < run->end) {
		if (!said && MonotonicMilliseconds() - start >= PortWaitSaidAfterMilliseconds) {
			std::fprintf(stderr, "tamborixel-send: waiting for another client on this machine to let go "
			             "of UDP port %u\n", static_cast<unsigned>(ReplyPort));
			said = 1;
		}
		PauseMilliseconds(PortRetryMilliseconds);
		bound = UdpBind(run->socket, ReplyPort, 1, &error);
	}
	if (bound == UdpPortBusy)
		std::fprintf(stderr, "tamborixel-send: UDP port %u is already in use on this machine, "
		             "so the replies cannot be received here (another tamborixel-send, "
		             "or a listener such as nc -u -l -p %u?): %s\n",
		             static_cast<unsigned>(ReplyPort), static_cast<unsigned>(ReplyPort), UdpErrorText(error));
	else if (bound != UdpBound)
		std::fprintf(stderr, "tamborixel-send: cannot receive on UDP port %u: %s\n",
		             static_cast<unsigned>(ReplyPort), UdpErrorText(error));
	else if (run->options->broadcast && (error = UdpEnableBroadcast(run->socket)) != 0)
		std::fprintf(stderr, "tamborixel-send: cannot send to a broadcast address: %s\n", UdpErrorText(error));
	else
		return 0;
	UdpClose(run->socket);
	return 1;
}

// Sends the line to every host; 0 when it went to at least one.
int SendLine(Run *run, const std::uint32_t *addresses, const char *line, std::size_t length)
{
	int sent = 0;
	for (int i = 0; i < run->options->hostCount; i++) {
		const int error = UdpSendTo(run->socket, line, length, addresses[i], CommandPort);
		if (error == 0) {
			sent++;
			continue;
		}
		std::fprintf(stderr, "tamborixel-send: cannot send to %s port %u: %s\n", run->options->hosts[i],
		             static_cast<unsigned>(CommandPort), UdpErrorText(error));
		if (SendNeedsBroadcast(error))
			std::fprintf(stderr, "tamborixel-send: %s is a broadcast address; to reach every board "
			             "there, use --broadcast %s\n", run->options->hosts[i], run->options->hosts[i]);
		// A listed host that got nothing has nothing to wait for.
		if (!run->set.discover) {
			run->set.tallies[i].unreachable = 1;
			run->unreached[i] = NotSent;
		}
	}
	return sent > 0 ? 0 : 1;
}

int Exchange(Run *run, char *line)
{
	std::uint32_t addresses[MaxHosts];
	if (ResolveHosts(run, addresses) != 0)
		return SendNoReply;
	const SendOptions &options = *run->options;
	run->target = addresses[0];
	run->showSource = options.broadcast || options.hostCount > 1;
	StartTallies(&run->set, addresses, options.broadcast ? 0 : options.hostCount, options.broadcast);
	for (int i = 0; i < run->set.count; i++)
		run->hostNames[i] = options.hosts[i];
	run->end = MonotonicMilliseconds() + options.timeoutMilliseconds;
	if (OpenSocket(run) != 0)
		return SendNoReply;

	// The line and its CR LF in one datagram: the server runs a line only
	// once its end has come, and runs only the first line of a datagram.
	const std::size_t length = std::strlen(line);
	line[length] = '\r';
	line[length + 1] = '\n';
	int status = SendNoReply;
	if (SendLine(run, addresses, line, length + 2) == 0 || run->set.count > 1) {
		WaitForReplies(run);
		status = Report(*run);
	}
	UdpClose(run->socket);
	return status;
}

} // namespace

int RunSend(int argc, const char *const *argv)
{
	SendOptions options;
	ParseSendArguments(argc, argv, &options);
	switch (options.action) {
	case ActionHelp:
		std::printf("%s%s", Usage, Help);
		return SendOk;
	case ActionVersion:
		std::printf("tamborixel-send %s\n", TAMBORIXEL_VERSION);
		return SendOk;
	case ActionUsageError:
		return UsageFailure(options.error);
	case ActionSend:
		break;
	}

	char line[ClientLineSize];
	const JoinResult joined = JoinCommandLine(options.wordCount, argv + options.firstWord, line, sizeof line);
	if (joined == JoinLineEnd)
		return UsageFailure("a command word holds a line end (CR or LF), which would cut the line");
	if (joined == JoinTooLong || std::strlen(line) > DeliverableLineLength) {
		char error[120];
		std::snprintf(error, sizeof error, "the command line is longer than %u characters",
		              static_cast<unsigned>(DeliverableLineLength));
		return UsageFailure(error);
	}
	Run run = {};
	run.options = &options;
	if (ReadExpectedReplies(line, &run.expected) == 0) {
		char error[320];
		std::snprintf(error, sizeof error,
		              "\"%.80s\" holds no command, so the server would not answer it "
		              "(commands: RED, GREEN, SLEEP, CLEAR, EXIT; none for a status request)",
		              line);
		return UsageFailure(error);
	}

	if (UdpLibraryStart() != 0) {
		std::fprintf(stderr, "tamborixel-send: the network library could not be started\n");
		return SendNoReply;
	}
	const int status = Exchange(&run, line);
	UdpLibraryRelease();
	return status;
}
