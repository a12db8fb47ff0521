// Answers as panels send them, with junk before them and cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_ports.h"

namespace {

using namespace panelio;
using namespace panelio::test;

const std::string CR = "\r";

// Digit pairs of the given bytes.
std::string Pairs(std::initializer_list<int> values) {
  std::string s;
  // Each value is cut to its low byte before it is encoded, so 0x07 and 0xD2 must be given
  // separately to form 2002.
  for (int v : values) {
    WORD w = VXPdpApi::encodeByte(static_cast<BYTE>(v));
    s += static_cast<char>(HIBYTE(w));
    s += static_cast<char>(LOBYTE(w));
  }
  return s;
}

// Names the query to run and, through RunQuery, the generation of the API that parses the answer.
enum class Parser { Tracking, StatusBlock, Firmware12, Firmware3, PanelStatus2, Serial2, WindowSize2 };

// When an answer is accepted, expected must hold one number for each output value, because the
// whole output is compared: four for tracking, 29 for a status block, five for firmware.
struct ParseCase {
  const char* name;
  Parser parser;
  std::string answer;
  std::vector<int> expected;  // empty: the answer is refused (result 1, output untouched)
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// 29 pairs make 58 digits. StatusBlockShort keeps 57 of them, which cuts the last pair in half.
std::string Block(int first) {
  std::string s;
  for (int i = 0; i < 29; ++i) s += Pairs({first + i});
  return s;
}
// Must produce the same sequence as Block. The two agree while first + 28 stays below 256; beyond
// that the encoded digits wrap but these ints do not.
std::vector<int> BlockValues(int first) {
  std::vector<int> v;
  for (int i = 0; i < 29; ++i) v.push_back(first + i);
  return v;
}

// Tracking, the status block and firmware are read from the first '6' on, so a lead or junk before
// it does no harm, and an answer without a '6' is refused. In the short cases a trailing CR or
// single digit cannot stand in for a pair. Generation 3 firmware reads the digits as decimal and
// stops at the first that is not: "0123" gives 123, "20:;" gives 20, "1?" gives 1 and ":1" gives
// 0.
const ParseCase kCases[] = {
    // Tracking: (decoded - 127) mod 256, as signed bytes.
    {"Tracking", Parser::Tracking, "6;4>055241" + Pairs({127, 128, 126, 0}) + CR, {0, 1, -1, -127}},
    {"TrackingAfterLeadAndJunk", Parser::Tracking, "\r\n\x01xy6;4>055241" + Pairs({134, 120, 128, 96}) + CR,
     {7, -7, 1, -31}},
    {"TrackingShort", Parser::Tracking, "6;4>055241" + Pairs({127, 128, 126}) + "7", {}},
    {"TrackingNoSix", Parser::Tracking, "\r;4>055241" + Pairs({127, 128, 126, 0}) + CR, {}},
    {"TrackingEmpty", Parser::Tracking, "", {}},
    {"StatusBlock", Parser::StatusBlock, "\r6;4>014754" + Block(10) + CR, BlockValues(10)},
    {"StatusBlockShort", Parser::StatusBlock, "\r6;4>014754" + Block(10).substr(0, 57), {}},
    // Firmware, generation 1/2: major, minor, 16-bit year, month, day.
    {"Firmware12", Parser::Firmware12, "\r6;4>01524=" + Pairs({1, 2, 0x07, 0xD2, 12, 31}) + CR, {1, 2, 2002, 12, 31}},
    {"Firmware12Short", Parser::Firmware12, "\r6;4>01524=" + Pairs({1, 2, 0x07, 0xD2, 12}) + CR, {}},
    // Firmware, generation 3: hexadecimal digits read as decimal.
    {"Firmware3", Parser::Firmware3, "\n\r6;4>015256" + Pairs({0x01, 0x23, 0x04, 0x56}) + CR, {0, 0, 123, 4, 56}},
    {"Firmware3Letters", Parser::Firmware3, "6;4>015256" + Pairs({0x20, 0xAB, 0x1F, 0xA1}) + CR, {0, 0, 20, 1, 0}},
    {"Firmware3Short", Parser::Firmware3, "6;4>015256" + Pairs({0x01, 0x23, 0x04}), {}},
    // Generation 2 reads fixed places: the first pair at bytes 11 and 12.
    {"PanelStatus", Parser::PanelStatus2, "\r6;4>015278" + Pairs({1, 0, 2, 3, 4, 5, 6, 7, 0xFF}) + CR,
     {1, 0, 2, 3, 4, 5, 6, 7, 0xFF}},
    {"PanelStatusShort", Parser::PanelStatus2, "\r6;4>015278" + Pairs({1, 0, 2, 3, 4, 5, 6, 7}) + "?", {}},
    {"SerialNumber", Parser::Serial2, "\r6;4>017473" + Pairs({'S', 'N', '0', '1', 0, 0, 0, 0, 0xAA, 9}),
     {'S', 'N', '0', '1', 0, 0, 0, 0, 0xAA, 9}},
    {"SerialNumberShort", Parser::Serial2, "\r6;4>017473" + Pairs({1, 2, 3, 4, 5, 6, 7, 8, 9}) + CR, {}},
    {"WindowSize", Parser::WindowSize2, "\r6;4>01504>" + Pairs({0x42}) + CR, {0x42}},
    {"WindowSizeShort", Parser::WindowSize2, "\r6;4>01504>4", {}},
};

class Parsers : public testing::TestWithParam<ParseCase> {};

// Below 0x80, so it reads back as the same number from signed char and BYTE, and no accepted case
// expects it.
constexpr int kUntouched = 0x5A;

// Runs `call` on n values pre-set to kUntouched and returns them as numbers.
template <class T, int N, class Call>
LONG Into(std::vector<int>& out, Call call) {
  // The output is copied to out whatever the result, so the caller can also check that a refused
  // answer changed nothing. Widening to int makes signed and unsigned outputs comparable with one
  // list.
  T v[N];
  std::fill(v, v + N, static_cast<T>(kUntouched));
  LONG r = call(v);
  out.assign(v, v + N);
  return r;
}

// Runs the parser through its query: the fake port answers with the case's
// bytes.  Returns the result and the output as numbers.
LONG RunQuery(FakeApis& apis, Parser p, std::vector<int>& out) {
  switch (p) {
    case Parser::Tracking:
      return Into<signed char, 4>(out, [&](signed char* v) { return apis.api1->queryTracking(5, v); });
    case Parser::StatusBlock:
      return Into<BYTE, 29>(out, [&](BYTE* v) { return apis.api2->queryStatusBlock(1, v); });
    case Parser::PanelStatus2:
      return Into<BYTE, 9>(out, [&](BYTE* v) { return apis.api2->queryPanelStatus(1, v); });
    case Parser::Serial2:
      return Into<BYTE, 10>(out, [&](BYTE* v) { return apis.api2->querySerialNumber(1, v); });
    case Parser::WindowSize2:
      return Into<BYTE, 1>(out, [&](BYTE* v) { return apis.api2->queryWindowSize(1, *v); });
    case Parser::Firmware12:
    case Parser::Firmware3: {
      PanelFirmware f{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
      // The cast gives both arms of the conditional the base type, so one call serves both, and
      // the object decides which firmware format is read.
      LONG r = (p == Parser::Firmware3 ? static_cast<VXPdpApi&>(*apis.api3) : *apis.api1).queryFirmware(1, f);
      out = {f.major, f.minor, f.year, f.month, f.day};
      return r;
    }
  }
  return 1;
}

TEST_P(Parsers, DecodeOrRefuse) {
  const ParseCase& c = GetParam();
  FakeApis apis;
  // Must come before the query, since the fake takes its answer at the moment the command is
  // queued.
  apis.state.answers.push_back(Frame(c.answer));
  std::vector<int> out;
  LONG r = RunQuery(apis, c.parser, out);
  if (c.expected.empty()) {
    EXPECT_EQ(r, 1);
    // Refusal is all or nothing: TrackingShort holds three complete pairs, yet none of them may be
    // stored.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int v) { return v == kUntouched; }));
  } else {
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, c.expected);
  }
}

// The prefix lists these cases under Answers/Parsers, apart from the plain Parsers test below.
INSTANTIATE_TEST_SUITE_P(Answers, Parsers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(Parsers, NeverReadPastTheBufferWhateverTheLengthSays) {
  FakeApis apis;
  PanelFrame f;
  // The values start 10 bytes after the '6', here two bytes before the buffer's end, but four
  // pairs need eight. The length claims far more than the buffer holds, so the parser must check
  // against the capacity as well.
  f.data[PanelFrame::kCapacity - 12] = '6';
  f.length = 0xFFFF;
  signed char t[4] = {1, 2, 3, 4};
  EXPECT_EQ(apis.api1->parseTracking(t, f), 1);
  EXPECT_EQ(t[0], 1);
  // The last pair may end exactly at the buffer's end.
  f.data[PanelFrame::kCapacity - 12] = 0;
  // Now the values start at capacity - 8 and the eight digits fill the buffer to its last byte.
  // Each pair "77" is 0x77 = 119, and 119 - 127 gives -8.
  f.data[PanelFrame::kCapacity - 18] = '6';
  std::fill(f.data + PanelFrame::kCapacity - 8, f.data + PanelFrame::kCapacity, '7');
  EXPECT_EQ(apis.api1->parseTracking(t, f), 0);
  EXPECT_EQ(t[3], static_cast<signed char>(0x77 - 127));
}

TEST(Queries, FailedSendLeavesTheOutputAndPassesTheResult) {
  FakeApis apis;
  apis.state.completion = E_FAIL;
  // The answer is well formed, so it is the failed result alone that keeps the parser from storing
  // it.
  apis.state.answers.push_back(Frame("6;4>015256" + Pairs({0x01, 0x23, 0x04, 0x56}) + CR));
  PanelFirmware f{9, 9, 9, 9, 9};
  EXPECT_EQ(apis.api3->queryFirmware(1, f), E_FAIL);
  EXPECT_EQ(f.year, 9);

  // A port that is not ready gives 1, the same result as a refused answer; callers cannot tell the
  // two apart by it.
  apis.queue1->ready = false;
  signed char t[4] = {1, 2, 3, 4};
  EXPECT_EQ(apis.api1->queryTracking(1, t), 1);
  EXPECT_EQ(t[0], 1);
}

TEST(Queries, StatusLengthIsTheAnswersLengthOrZero) {
  FakeApis apis;
  apis.state.answers.push_back(Frame("6;4>014754" + Block(0) + CR));
  DWORD n = 99;
  EXPECT_EQ(apis.api3->queryStatusLength(1, n), 0);
  // Ten bytes of header, 29 pairs and the CR: 69. The length counts the whole answer, not just the
  // block.
  EXPECT_EQ(n, 10u + 58u + 1u);

  apis.state.completion = E_FAIL;
  apis.state.answers.push_back(Frame("6;4>014754" + Block(0) + CR));
  EXPECT_EQ(apis.api3->queryStatusLength(1, n), E_FAIL);
  // The fake hands over a full answer here too, but after a failure the length is set to 0, unlike
  // the other queries, which leave their output alone.
  EXPECT_EQ(n, 0u);
}

}  // namespace
