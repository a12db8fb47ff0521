// Cutting a generation-3 byte stream into answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelio/answer_cutter.h"

using panelio::AnswerCutter;

namespace {

std::string text(const panelio::PanelFrame& f) { return std::string(reinterpret_cast<const char*>(f.data), f.length); }

// Feeds the pieces in turn; returns every answer cut, in order.
std::vector<std::string> cutAll(AnswerCutter& cutter, const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces)
    for (const auto& a : cutter.feed(reinterpret_cast<const BYTE*>(p.data()), p.size())) out.push_back(text(a));
  return out;
}

std::vector<std::string> bytes(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

struct CutCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> answers;
  size_t pending;
};

const std::string kEcho = "\n\r6;4=05526>\r";
const std::string kQueryEcho = "6;4=055241\r";
const std::string kData = "6;4>0552417f7f7f7f\r";

}  // namespace

TEST(AnswerCutter, CutsTheStreamAsPanelsSendIt) {
  const std::vector<CutCase> cases = {
      {"echo with lead", {kEcho}, {"\n\r", "6;4=05526>\r"}, 0},
      {"byte by byte", bytes(kEcho), {"\n", "\r", "6;4=05526>\r"}, 0},
      {"echo and answer in one read", {kQueryEcho + kData}, {kQueryEcho, kData}, 0},
      {"echo and answer then more", {kQueryEcho + kData + "6;4"}, {kQueryEcho, kData}, 3},
      {"no terminator waits", {"6;4>0552"}, {}, 8},
      {"no terminator then the rest", {"6;4>0552", "41\r"}, {"6;4>055241\r"}, 0},
      {"garbage before the '6' stays with the answer", {"\xff\xfe" + kData}, {"\xff\xfe" + kData}, 0},
      {"control garbage before the '6' is an answer of its own", {std::string("\x01", 1) + kData},
       {std::string("\x01", 1), kData}, 0},
      {"line feed ends an answer", {"6;4>05\n"}, {"6;4>05\n"}, 0},
  };
  for (const auto& c : cases) {
    AnswerCutter cutter;
    EXPECT_EQ(cutAll(cutter, c.pieces), c.answers) << c.name;
    EXPECT_EQ(cutter.pending(), c.pending) << c.name;
  }
}

TEST(AnswerCutter, OverlongInputStaysBoundedAndAnswersAfterItGetThrough) {
  AnswerCutter cutter;
  std::string noise(700, 'x');
  EXPECT_TRUE(cutAll(cutter, {noise}).empty());
  EXPECT_LE(cutter.pending(), 512u);
  // Noise longer than any answer never blocks the line: what is left of it
  // comes out with the next answer (as garbage before a '6' does), and the
  // answers after that are clean.
  auto answers = cutAll(cutter, {std::string(600, 'y') + kData + kData});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_LE(answers[0].size(), 512u);
  EXPECT_TRUE(answers[0].ends_with(kData));
  EXPECT_EQ(answers[1], kData);
  EXPECT_EQ(cutter.pending(), 0u);
}
