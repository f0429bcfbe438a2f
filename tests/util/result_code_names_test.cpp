// Every result code of util/ResultCodes.h has exactly one row in the name table, so that tools
// and docs/result-codes.md name every code the plug-in answers.
#include "util/ResultCodeNames.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(ResultCodeNames, EveryCodeOfTheHeaderHasOneRow) {
  std::ifstream in(RESULT_CODES_HEADER);
  ASSERT_TRUE(in) << RESULT_CODES_HEADER;
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  // Each "inline constexpr int32_t kResult... = ResultCode(0x...);" of the header.
  const std::regex constant(R"(constexpr int32_t (kResult\w+) = ResultCode\(0x([0-9A-Fa-f]+)\))");
  size_t constants = 0;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), constant); it != std::sregex_iterator();
       ++it) {
    ++constants;
    const int32_t code = static_cast<int32_t>(std::stoul((*it)[2].str(), nullptr, 16));
    if ((*it)[1] == "kResultConversionFailedBase") continue;  // a base, combined with a system error
    EXPECT_NE(vexa::FindResultCodeName(code), nullptr) << (*it)[1] << " has no row in util/ResultCodeNames.h";
  }
  EXPECT_GT(constants, 0u) << "the header's constants were not found; has their form changed?";

  std::set<int32_t> seen;
  for (const vexa::ResultCodeName& row : vexa::kResultCodeNames) {
    EXPECT_TRUE(seen.insert(row.code).second)
        << "two rows for 0x" << std::hex << static_cast<uint32_t>(row.code);
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.meaning.empty());
  }
}

}  // namespace
