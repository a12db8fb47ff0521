/*
 * Compares the command code table with one expected list that covers both fillings. A new table
 * already holds the codes of generations 1 and 2, and FillPanelCommandCodes3 replaces them with
 * those of generation 3. The expected texts are packed into numbers the same way the table packs
 * them, so each entry is compared as one DWORD, and a missing code is compared as 0. The other
 * tests pin down the packing itself, lookups outside the table, and refilling in both directions.
 */
#include <gtest/gtest.h>

#include "panelio/command_codes.h"

namespace {

using panelio::CommandCodeTable;

// A null text is not skipped in the comparison: Expected turns it into 0, so the table must return
// exactly 0 there.
struct Row {
  LONG index;
  const char* gen12;  // nullptr: no code
  const char* gen3;
};

// Both tables, row by row as the panels' command list gives them.
constexpr Row kRows[] = {
    {0, "526>", "526>"},
    {1, "5266", "5266"},
    {2, "526<", nullptr},
    {3, "5261", "5261"},
    {4, "5272", "5235"},
    {5, "5267", "5236"},
    {6, "5262", "5237"},
    {7, "5277", "5238"},
    {8, "5242", "5239"},
    {9, "5243", nullptr},
    {10, "5263", nullptr},
    {11, "5236", nullptr},
    {12, "5237", nullptr},
    {13, "5238", nullptr},
    {14, "5239", nullptr},
    {15, "5231", nullptr},
    {16, "5232", nullptr},
    {17, "5233", nullptr},
    {18, "5234", nullptr},
    {19, "5247", nullptr},
    {20, "526<", nullptr},
    {21, "526?", nullptr},
    {22, "5275", nullptr},
    {23, "4=73", "4=73"},
    {24, "69", "69"},
    {25, "70", "70"},
    {26, "74", "74"},
    {27, "64", "64"},
    {28, "73", "73"},
    {29, "76", "76"},
    {30, "4761", "4761"},
    {31, "4762", "4762"},
    {32, "4763", "4763"},
    {33, "4764", "4764"},
    {34, "4765", "4765"},
    {35, "4766", "4741"},
    {36, "4767", "4742"},
    {37, "4768", "4743"},
    {38, "4769", "4745"},
    {39, "476:", "4746"},
    {40, "476;", "4747"},
    {41, "476<", nullptr},
    {42, "476=", nullptr},
    {43, "476>", nullptr},
    {44, "476?", nullptr},
    {45, "4770", nullptr},
    {46, "4771", nullptr},
    {47, "4772", nullptr},
    {48, "4773", nullptr},
    {49, "4774", nullptr},
    {50, "4775", nullptr},
    {51, "5661", nullptr},
    {52, "5662", nullptr},
    {53, "5663", nullptr},
    {54, "5664", nullptr},
    {55, "5665", nullptr},
    {56, "5666", nullptr},
    {57, "5667", nullptr},
    {58, "5668", nullptr},
    {59, "5669", nullptr},
    {60, "566:", nullptr},
    {61, "566;", nullptr},
    {62, "566<", nullptr},
    {63, "566=", nullptr},
    {64, "566>", nullptr},
    {65, "566?", nullptr},
    {66, "5670", nullptr},
    {67, "5671", nullptr},
    {68, "5672", nullptr},
    {69, "5673", nullptr},
    {70, "5674", nullptr},
    {71, "5675", nullptr},
    {72, "5676", nullptr},
    {73, "5677", nullptr},
    {74, "5246", "5246"},
    {75, "5250", "5250"},
    {76, "524<", "524<"},
    {77, "5258", "5258"},
    {78, "5241", "5241"},
    {79, "4754", "4754"},
    {80, "524=", "5256"},
    {81, "5278", nullptr},
    {82, "7473", nullptr},
    {83, "7453", nullptr},
    {84, "5264", "524="},
    {85, "5244", "526="},
    {86, "504<", nullptr},
    {87, "5052", nullptr},
    {88, "5075", nullptr},
    {89, "5064", nullptr},
    {90, "506<", nullptr},
    {91, "5072", nullptr},
    {92, "5053", nullptr},
    {93, "506>", nullptr},
    {94, "504>", nullptr},
    {95, nullptr, nullptr},
    {96, "5372", nullptr},
    {97, "5367", nullptr},
    {98, "5362", nullptr},
    {99, nullptr, "5248"},
    {100, nullptr, "5253"},
    {101, nullptr, "5278"},
    {102, nullptr, "5279"},
    {103, nullptr, "474?"},
    {104, nullptr, "474>"},
    {105, nullptr, "5252"},
    {106, nullptr, "5272"},
    {107, nullptr, "5249"},
};

// Shifts the value left by one byte for each character, so the first one ends up highest: "69"
// gives 0x36, then 0x3639. Null and "" both give 0. A DWORD holds four characters; a fifth would
// push the first one out.
DWORD Expected(const char* s) {
  DWORD v = 0;
  for (; s && *s; ++s) v = (v << 8) | static_cast<BYTE>(*s);
  return v;
}

TEST(CommandCodeTable, EveryEntryOfBothGenerations) {
  CommandCodeTable gen12;
  CommandCodeTable gen3;
  gen3.FillPanelCommandCodes3();
  // Ties the list to the table's size. Without it, a row lost from kRows would leave its entry
  // unchecked while the loop still passed.
  ASSERT_EQ(std::size(kRows), 108u);
  EXPECT_EQ(gen12.count(), 108);
  EXPECT_EQ(gen3.count(), 108);
  for (const Row& r : kRows) {
    EXPECT_EQ(gen12.codeAt(r.index), Expected(r.gen12)) << "generation 1/2, index " << r.index;
    EXPECT_EQ(gen3.codeAt(r.index), Expected(r.gen3)) << "generation 3, index " << r.index;
  }
}

TEST(CommandCodeTable, PackingAndIndicesOutsideTheTable) {
  CommandCodeTable t;
  EXPECT_EQ(t.codeAt(0), 0x3532363Eu);  // "526>", first character most significant
  EXPECT_EQ(t.codeAt(24), 0x00003639u);  // the sub-code "69" in the low 16 bits
  // Both entries are "526<" on generations 1 and 2, so a code does not identify its index.
  EXPECT_EQ(t.codeAt(20), t.codeAt(2));
  // Index 95 lies inside the table but has no code, so its result cannot be told from that of an
  // index outside.
  EXPECT_EQ(t.codeAt(95), 0u);
  // 108 is the first index past the last entry, 107. Negative indices must give 0 too, not read in
  // front of the table.
  for (LONG i : {108, 109, 100000, -1, -108}) EXPECT_EQ(t.codeAt(i), 0u) << i;
}

// Index 15 has a code on generations 1 and 2 alone, index 99 on generation 3 alone. Checking one
// of each shows that a refill also clears entries for which the new generation has no code,
// instead of leaving the old ones behind.
TEST(CommandCodeTable, RefillingReplacesEveryEntry) {
  CommandCodeTable t;
  t.FillPanelCommandCodes3();
  EXPECT_EQ(t.codeAt(15), 0u);  // generation 3 has no mode codes
  t.FillPanelCommandCodes();
  EXPECT_EQ(t.codeAt(15), Expected("5231"));
  EXPECT_EQ(t.codeAt(99), 0u);
}

}  // namespace
