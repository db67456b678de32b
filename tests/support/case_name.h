// Names parameterised tests after the name field of their table rows, so
// that a failure names the row rather than its index; and the row that is a
// named list of steps.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &row)
{
	return row.param.name;
}

// Steps run in order, each on the state the ones before it left.
template <typename Step>
struct Scenario {
	const char *name;
	std::vector<Step> steps;
};

template <typename Step>
void PrintTo(const Scenario<Step> &scenario, std::ostream *out)
{
	*out << scenario.name;
}
