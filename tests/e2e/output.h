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

// In an expected event's text: what stands there in the system's own words
// (Wine's text for an error number).
inline constexpr char SystemWords[] = "<system>";

// The event of an EAPI library that cannot be loaded.
inline const LoggedEvent LibraryNotLoaded = {
	"err", std::string("cannot load the EAPI library: ") + SystemWords + "; every RED and GREEN will answer Error"};

// The events in standard error are the expected ones, in their order, and
// the program wrote each as a line of its own too.
void ExpectEvents(const std::string &errors, const std::vector<LoggedEvent> &expected);

// The program ends within the limit, with this exit code. The limit is one
// against a hang, with room for a start under Wine and a run.
void ExpectExit(Process &program, int exitCode, Milliseconds limit = Milliseconds(80000));
