#pragma once
// Shared helpers of the wall model tests.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/winerror.h"
#include "vwtest.h"
#include "wallmodel/panels_info.h"

#define EXPECT_FAILED_HR(expr) EXPECT_TRUE(FAILED(expr)) << #expr

inline std::string vwtest_temp_dir() { return vwtest::make_temp_dir("wallmodel"); }

namespace wmtest {

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

template <class M>
std::u16string MapText(const M& m) {
  CComBSTR text;
  EXPECT_EQ(m.WriteMapXml(&text), S_OK);
  return std::u16string(text.view());
}

// The wall of tests/data/wall_2x2.xml: ports COM2 (left column) and COM1
// (right column); the lower right panel has every written field non-default.
template <class M>
M TwoByTwoWall() {
  M m;
  m.Resize(2, 2);
  m.name = u"Lobby wall";
  m.description = u"Two ports";
  const char16_t* ports[2] = {u"COM2", u"COM1"};
  for (DWORD r = 0; r < 2; ++r)
    for (DWORD c = 0; c < 2; ++c) {
      auto* p = m.GetPanel(r, c);
      p->port = ports[c];
      p->index = static_cast<BYTE>(r * 2 + c + 1);
    }
  m.GetPanel(1, 0)->mode = 17;
  m.GetPanel(1, 0)->flags = 2;
  auto* p = m.GetPanel(1, 1);
  p->source = 24;
  p->pattern = 4;
  p->multiscaleGroup = 1;
  p->multiscaleIndex = 4;
  p->multiscaleCols = 2;
  p->multiscaleRows = 2;
  p->flags = 3;
  p->tracking[0] = -5;
  p->tracking[1] = 0;
  p->tracking[2] = 3;
  p->tracking[3] = -128;
  p->picture[0] = 0;
  p->picture[5 * 29 + 28] = 255;
  m.Resize(2, 2);  // rebuild the index over the new addresses
  return m;
}

}  // namespace wmtest
