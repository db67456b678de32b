/*
 * Reads what a test program wrote the same way on every platform. CR LF becomes LF, lines in
 * Wine's event-log form are parsed into a level and a text, and every other line counts as the
 * program's own. ExpectEvents compares the parsed events with expected ones and checks that each
 * was also written as a "tamborixel: " line. ExpectExit waits for a process and checks its exit
 * code.
 */
#include "tests/e2e/output.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <sstream>

std::string AsLines(const std::string &text)
{
	std::string lines;
	// A CR is dropped only when an LF follows it, so "a\r\nb\r" becomes "a\nb\r".
	for (std::size_t i = 0; i < text.size(); i++)
		if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
			lines += text[i];
	return lines;
}

void PrintTo(const LoggedEvent &event, std::ostream *out)
{
	*out << event.level << " \"" << event.text << "\"";
}

namespace {

// "0024:err:eventlog:ReportEventW L"text"": the level, and the text between
// the quotes with Wine's escapes undone (only \\ and \" can stand in ours).
bool ReadEvent(const std::string &line, LoggedEvent *event)
{
	const std::string channel = ":eventlog:ReportEventW L\"";
	const std::size_t at = line.find(channel);
	const std::size_t levelStart = line.find(':');
	// The first colon must come before the channel, so in "0024:err:eventlog:..." the level is
	// "err". The line must also end in the closing quote.
	if (at == std::string::npos || levelStart == std::string::npos || levelStart >= at || line.back() != '"')
		return false;
	event->level = line.substr(levelStart + 1, at - levelStart - 1);
	event->text.clear();
	const std::size_t end = line.size() - 1;
	for (std::size_t i = at + channel.size(); i < end; i++) {
		// A backslash is skipped and the character after it is kept. A backslash just before the
		// closing quote stays as written.
		if (line[i] == '\\' && i + 1 < end)
			i++;
		event->text += line[i];
	}
	return true;
}

} // namespace

std::vector<LoggedEvent> EventsIn(const std::string &errors)
{
	std::vector<LoggedEvent> events;
	std::istringstream lines(AsLines(errors));
	std::string line;
	LoggedEvent event;
	while (std::getline(lines, line))
		if (ReadEvent(line, &event))
			events.push_back(event);
	return events;
}

namespace {

bool Matches(const std::string &expected, const std::string &text)
{
	const std::size_t at = expected.find(SystemWords);
	if (at == std::string::npos)
		return text == expected;
	const std::string before = expected.substr(0, at);
	// The sizeof minus 1 leaves out the terminating NUL. For "a: <system>; b", before is "a: " and
	// after is "; b", and the text must have at least one character between them.
	const std::string after = expected.substr(at + sizeof SystemWords - 1);
	return text.size() > before.size() + after.size() && text.compare(0, before.size(), before) == 0 &&
	       text.compare(text.size() - after.size(), after.size(), after) == 0;
}

} // namespace

void ExpectEvents(const std::string &errors, const std::vector<LoggedEvent> &expected)
{
	const std::vector<LoggedEvent> events = EventsIn(errors);
	// Asserting here stops the test before the loop indexes past a shorter list.
	ASSERT_EQ(events.size(), expected.size()) << errors;
	const std::string said = OwnLines(errors);
	for (std::size_t i = 0; i < events.size(); i++) {
		EXPECT_EQ(events[i].level, expected[i].level);
		EXPECT_TRUE(Matches(expected[i].text, events[i].text))
			<< testing::PrintToString(events[i]) << " is not " << expected[i].text;
		EXPECT_NE(said.find("tamborixel: " + events[i].text + "\n"), std::string::npos) << said;
	}
}

std::string OwnLines(const std::string &errors)
{
	std::string own;
	std::istringstream lines(AsLines(errors));
	std::string line;
	LoggedEvent event;
	while (std::getline(lines, line))
		if (!ReadEvent(line, &event))
			own += line + "\n";
	return own;
}

void ExpectExit(Process &program, int exitCode, Milliseconds limit)
{
	const std::optional<int> status = program.WaitExit(limit);
	ASSERT_TRUE(status.has_value()) << "still running after " << limit.count() << " ms";
	// This rules out a process that a signal ended before WEXITSTATUS is read.
	ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
	EXPECT_EQ(WEXITSTATUS(*status), exitCode) << OwnLines(program.Errors());
}
