// What a test takes from the environment it runs in: the settings that
// CMake passes in, the place for its files, and what a program it starts
// inherits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The value of an environment variable, or fallback when it is not set or
// set to nothing.
std::string Env(const char *name, const std::string &fallback = "");

// The test's own environment for a program it starts, without the variables
// whose names begin with leftOut (when given): the test sets those itself.
std::vector<std::string> Inherited(std::string_view leftOut = {});

// A new folder of the test's own, named after name, in TMPDIR or else /tmp;
// its path, or empty and why in problem.
std::string TemporaryFolder(const std::string &name, std::string &problem);

// Removes a test's folder when it has passed; after a failure it is kept
// for a look, and a line says where: "<what> kept in <folder>".
void RemoveUnlessFailed(const std::string &folder, bool failed, const char *what);

// The whole of a file, or empty when it cannot be read.
std::string ReadFile(const std::string &path);
