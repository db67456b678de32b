// What the program tells the person who runs it: one line on standard error
// for each failure that leaves the server less than whole (no listener, no
// EAPI library), and nothing when all is well. A windowed program on
// Windows has nowhere to say it, so there nothing is written.
#pragma once

// printf-style; the program's name and the line end are added.
void LogFailure(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The platform's text for an error number that a failed call left.
const char *ErrorText(int error);

// The error number of the calling thread's last failed system call.
int LastSystemError(void);
