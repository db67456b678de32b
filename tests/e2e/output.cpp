#include "tests/e2e/output.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <sstream>

std::string AsLines(const std::string &text)
{
	std::string lines;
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
	if (at == std::string::npos || levelStart == std::string::npos || levelStart >= at || line.back() != '"')
		return false;
	event->level = line.substr(levelStart + 1, at - levelStart - 1);
	event->text.clear();
	const std::size_t end = line.size() - 1;
	for (std::size_t i = at + channel.size(); i < end; i++) {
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
	ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
	EXPECT_EQ(WEXITSTATUS(*status), exitCode) << OwnLines(program.Errors());
}
