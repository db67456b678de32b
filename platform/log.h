// What the program tells the person who runs it: one line on standard error
// for each failure that leaves the server less than whole (no listener, no
// EAPI library), and nothing when all is well. A windowed program on
// Windows has a standard error only when whoever started it gave it one (a
// redirection), or, for a run that is no server, the console it was started
// from; there the failures that an administrator must find go to the
// Application event log too, since nobody reads a server's standard error.
#pragma once

// printf-style; the program's name and the line end are added.
void LogFailure(const char *format, ...) __attribute__((format(printf, 1, 2)));

// What a failure in the Windows event log is about: each cause has an event
// id of its own there (platform/win32/events.mc) and is recorded once per
// run, however often it happens.
enum LogCause {
	CauseLibraryNotLoaded,  // the EAPI library or one of its functions
	CauseLibraryNotStarted, // its EApiLibInitialize failed
	CausePortInUse,         // the command port is still in use, still tried
	CauseNoListener,        // no command will be answered
	CauseNoMark,            // the mark of a running instance (on Windows its window)
	CauseCommandFailed,     // a one-shot run's command was answered Error
	LogCauses
};

// As LogFailure; on Windows also an event of the Application log, source
// tamborixel, the first time for its cause. 0 when this call recorded the
// event, 1 when it did not (its cause has one already, or there is no such
// log).
int LogEvent(LogCause cause, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The text as it is, on standard output or standard error: the help, the
// version, a usage error.
void WriteOutput(const char *text);
void WriteError(const char *text);

// Whether the program may write to the console it was started from when it
// has no standard output or error of its own: a run that ends soon may, a
// server may not (Windows; nothing to do elsewhere).
void UseStartingConsole(int allowed);

// The platform's text for an error number that a failed call left.
const char *ErrorText(int error);

// The error number of the calling thread's last failed system call.
int LastSystemError(void);
