// The options of tamborixel: --help, --version and "--". No word of the
// command language starts with '-', so every such word before "--" is an
// option; they are answered before anything else is done, and touch no
// running instance.
#pragma once

// What AnswerOptions returns when the command line is to run.
inline constexpr int RunCommandLine = -1;

// The exit status of a usage error.
inline constexpr int UsageErrorStatus = 2;

// Looks at the arguments after the program's name: the help or the
// version on standard output (exit status 0), or a usage error that names
// the first unknown option (UsageErrorStatus). Otherwise RunCommandLine,
// with the "--" that ended the options taken out of argv and *argc.
int AnswerOptions(int *argc, char **argv);

// The same for the command line as Windows hands it over, the text after
// the program's name: its words are separated by white space, and "--" is
// taken out of the text.
int AnswerOptionsInText(char *commandLine);
