// What a program of the end-to-end suite wrote, read alike for every
// platform: Windows ends its lines with CR LF, and Wine prints on standard
// error, beside the program's own lines, what the program recorded in the
// event log (its eventlog channel, which tests/e2e/launch-windows opens).
// And the exit status that the program chose.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/clock.h"
#include "tests/support/process.h"

// The text with every CR LF as LF.
std::string AsLines(const std::string &text);

// One event as Wine's ReportEvent printed it.
struct LoggedEvent {
	std::string level; // "err" for an error, "warn" for a warning
	std::string text;
	bool operator==(const LoggedEvent &) const = default;
};

void PrintTo(const LoggedEvent &event, std::ostream *out);

// The events in standard error, in their order.
std::vector<LoggedEvent> EventsIn(const std::string &errors);

// Standard error without the lines that Wine added, as lines.
std::string OwnLines(const std::string &errors);

// The program ends within the limit, with this exit code. The limit is one
// against a hang, with room for a start under Wine and a run.
void ExpectExit(Process &program, int exitCode, Milliseconds limit = Milliseconds(80000));
