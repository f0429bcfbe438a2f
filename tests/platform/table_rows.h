// Table-driven tests: rows that carry a `name` give the cases' names and the failure messages.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace platform_test {

// INSTANTIATE_TEST_SUITE_P(..., RowName<Row>): each case is named after its row.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(info.param.name);
}

// A failing row is reported by its name. A test file brings it in with
// `using platform_test::PrintTo;` in the namespace of its rows.
template <typename Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

}  // namespace platform_test
