/*
 * Reads settings and the inherited environment from the process's own variables, makes a fresh
 * folder per test with mkdtemp, and removes it afterwards or prints where it was kept.
 */
#include "tests/support/environment.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

std::string Env(const char *name, const std::string &fallback)
{
	const char *value = std::getenv(name);
	// An empty value counts as unset, so a variable exported as nothing still gives fallback.
	return value == nullptr || *value == '\0' ? fallback : std::string(value);
}

std::vector<std::string> Inherited(std::string_view leftOut)
{
	std::vector<std::string> entries;
	// The check compares a prefix of the whole entry, so leftOut also drops longer names that
	// start with it.
	for (char **entry = environ; *entry != nullptr; entry++)
		if (leftOut.empty() || std::string_view(*entry).substr(0, leftOut.size()) != leftOut)
			entries.push_back(*entry);
	return entries;
}

std::string TemporaryFolder(const std::string &name, std::string &problem)
{
	const std::string base = Env("TMPDIR", "/tmp");
	std::string pattern = base + "/" + name + ".XXXXXX";
	// mkdtemp replaces the six X's in place in pattern's buffer, so pattern becomes the path of
	// the folder it made.
	if (mkdtemp(pattern.data()) == nullptr) {
		problem = "cannot make a folder in " + base + ": " + std::strerror(errno);
		return {};
	}
	return pattern;
}

void RemoveUnlessFailed(const std::string &folder, bool failed, const char *what)
{
	if (folder.empty())
		return;
	if (failed)
		std::printf("%s kept in %s\n", what, folder.c_str());
	else
		std::filesystem::remove_all(folder);
}

std::string ReadFile(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}
