// The program: start-up, the three modes and the shutdown.
#pragma once

#include "app/control.h"

// commandLine is the text after the program name, without the white space
// before it; it is upper-cased in place. Returns the exit code: 0, or for a
// one-shot run whose command was answered Error, OneShotFailed.
int RunProgram(InstanceHandle instance, char *commandLine);
