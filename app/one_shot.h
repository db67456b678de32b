// What a one-shot run's replies say: it has nobody to send them to, but a
// command answered Error fails the run, and a line names that command.
#pragma once

// The exit status of a one-shot run whose command was answered Error.
inline constexpr int OneShotFailed = 1;

// One reply of the one-shot run, in the order the commands ran.
void NoteOneShotReply(const char *text);

// After the run of line (the command line, upper-cased; fits: 0 when it was
// too long to run at all): 0 when no command was answered Error, otherwise
// OneShotFailed once a line on standard error (and on Windows an event)
// has named the commands that were.
int OneShotStatus(const char *line, int fits);
