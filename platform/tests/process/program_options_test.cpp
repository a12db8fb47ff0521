// The whole numbers programs take on their command lines.
#include "platform/program_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramOptions, WholeNumbersInTheirRangeOnly) {
  const struct {
    const char* text;
    bool ok;
    long value;
  } cases[] = {{"5", true, 5},       {"1", true, 1},         {"100", true, 100},   {"-1", false, 0},
               {"0", false, 0},      {"101", false, 0},      {"", false, 0},       {"5s", false, 0},
               {" 5", false, 0},     {"+5", false, 0},       {"0x10", false, 0},   {"--help", false, 0},
               {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    // -42 lies outside the range 1 to 100, so finding it afterwards shows that a refused text
    // leaves the output alone.
    long value = -42;
    EXPECT_EQ(platform::parse_whole_number(c.text, 1, 100, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : -42) << c.text;
  }
  long value = 0;
  // A minus sign is fine when the range reaches below zero, so "-1" is refused in the table for
  // its range, not for its sign.
  EXPECT_TRUE(platform::parse_whole_number("-3", -5, 5, value));
  EXPECT_EQ(value, -3);
}

}  // namespace
