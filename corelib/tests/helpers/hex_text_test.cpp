/*
 * Checks the conversion between raw bytes and hex text in both directions. Storing gives
 * upper-case digits, loading also takes lower-case ones and insists on exactly two characters per
 * byte. The last test runs the formatter on several threads at once.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "vcore/hex_text.h"

TEST(HexText, StoreAndLoad) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x10};
  EXPECT_EQ(storeDataToString(bytes, 3), "00AB10");
  EXPECT_EQ(storeDataToString(bytes, 0), "");
  EXPECT_EQ(storeDataToString(nullptr, 3), "");

  unsigned char out[3] = {9, 9, 9};
  EXPECT_EQ(loadDataFromString("00ab10", out, 3), 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 3), std::vector<unsigned char>(bytes, bytes + 3));

  // Wrong lengths write nothing.
  unsigned char two[2] = {7, 7};
  // Two bytes need exactly four characters, so both three and six are refused.
  EXPECT_EQ(loadDataFromString("0AB", two, 2), -1);
  EXPECT_EQ(loadDataFromString("0A0B0C", two, 2), -1);
  EXPECT_EQ(loadDataFromString("", two, -1), -1);
  EXPECT_EQ(loadDataFromString("0A0B", nullptr, 2), -1);
  EXPECT_EQ(two[0], 7);
  EXPECT_EQ(loadDataFromString("", nullptr, 0), 0);
}

TEST(HexText, RoundTripOfEveryByte) {
  std::array<unsigned char, 256> all{};
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  std::string text = storeDataToString(all.data(), 256);
  ASSERT_EQ(text.size(), 512u);
  // Byte i sits at characters 2i and 2i+1, so offset 508 starts byte 254.
  EXPECT_EQ(text.substr(508), "FEFF");
  std::array<unsigned char, 256> back{};
  EXPECT_EQ(loadDataFromString(text, back.data(), 256), 0);
  EXPECT_EQ(back, all);
}

TEST(HexText, Hex2Dec) {
  // Letters past F give 16, one more than a real digit can, while the characters below '0' tried
  // here give 0.
  struct Case {
    char c;
    int v;
  } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
               {'G', 16}, {'g', 16}, {' ', 0}, {'-', 0}, {'\0', 0}};
  for (const auto& c : cases) EXPECT_EQ(hex2dec(c.c), c.v) << c.c;
}

TEST(HexText, ThreadsDoNotMixTheirDigits) {
  // Each thread formats its own pattern many times; a shared buffer would mix them.
  std::vector<std::thread> threads;
  std::vector<bool> ok(8, true);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      // Multiplying by 0x11 repeats t in both halves of the byte: t = 3 gives 0x33, so 64 bytes
      // print as 128 times '3'.
      std::vector<unsigned char> data(64, static_cast<unsigned char>(t * 0x11));
      const std::string want(128, "0123456789ABCDEF"[t]);
      for (int i = 0; i < 2000; ++i)
        if (storeDataToString(data.data(), 64) != want) ok[t] = false;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(ok[t]) << t;
}
