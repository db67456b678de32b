// Names parameterised tests after the name field of their table rows, so
// that a failure names the row rather than its index.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &row)
{
	return row.param.name;
}
