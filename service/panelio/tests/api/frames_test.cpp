// Every operation of every generation against the exact bytes it puts on the
// line and the send mode it hands the port.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_ports.h"

namespace {

using namespace panelio;
using namespace panelio::test;

// A std::string rather than a literal, so that CR + "..." in the cases joins texts; two literals
// cannot be added.
const std::string CR = "\r";
const std::string LF = "\n";
// The length must be given: built from the pointer alone, the string would end at the first zero
// byte and be empty. A command without a code still takes up its four places in the frame, as zero
// bytes.
const std::string NO_CODE("\0\0\0\0", 4);

struct FrameCase {
  const char* name;
  int generation;
  std::function<void(VXPdpApi&)> op;
  std::string bytes;
  LONG mode;
};

// Found by the test library through the argument's namespace; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frames : public testing::TestWithParam<FrameCase> {};

// The size is asserted first because commands[0] does not exist if the operation sent nothing. It
// also catches an operation that sends twice.
TEST_P(Frames, BytesAndMode) {
  const FrameCase& c = GetParam();
  FakeApis apis;
  // No answer is scripted, so the fake completes the command with its own frame, and frame() below
  // still returns the bytes as sent. Queries then parse that echo; their results are ignored here.
  c.op(apis.byGeneration(c.generation));
  ASSERT_EQ(apis.state.commands.size(), 1u);
  PanelFrame sent = apis.state.commands[0]->frame();
  EXPECT_EQ(Bytes(sent), c.bytes);
  EXPECT_EQ(apis.state.commands[0]->mode(), c.mode);
}

// Places for the queries to write to. Nothing reads them back, so what one case leaves in them
// does not affect the next.
signed char g_tracking[4];
BYTE g_block[29];
PanelFirmware g_firmware;
BYTE g_bytes[10];
const BYTE kSerial[10] = {0, 1, 0x7F, 0x80, 0xAB, 0xCD, 0xEF, 0xFE, 0xFF, 9};

// The cast to a reference throws if a row names the wrong generation, so such a row fails instead
// of calling into an object of another type.
VXPdpApi2& Gen2(VXPdpApi& api) { return dynamic_cast<VXPdpApi2&>(api); }
VXPdpApi3& Gen3(VXPdpApi& api) { return dynamic_cast<VXPdpApi3&>(api); }

// A frame is an optional lead, "6;4=", two address digits, four code characters, value digits and
// CR. A digit is '0' plus four bits, so 10 to 15 appear as ':' to '?': address 0xAB is ":;",
// picture value 200 = 0xC8 is "<8", and tracking -1 becomes 126 = 0x7E, "7>". The last argument of
// cmdMultiScale is itself an index into the code table, of which just the low two characters are
// sent: 25 gives "70", and 3 gives "61", the tail of "5261".
const FrameCase kCases[] = {
    // Power: generation 1/2 lead 0x0D, generation 3 0x0A 0x0D.
    {"PowerOn1", 1, [](VXPdpApi& a) { a.cmdPower(5, true); }, CR + "6;4=05526>" + CR, 1},
    {"PowerOn3", 3, [](VXPdpApi& a) { a.cmdPower(5, true); }, LF + CR + "6;4=05526>" + CR, 7},
    {"PowerOffAddressAB", 2, [](VXPdpApi& a) { a.cmdPower(0xAB, false); }, CR + "6;4=:;5266" + CR, 1},
    {"PowerAddress255", 1, [](VXPdpApi& a) { a.cmdPower(255, true); }, CR + "6;4=??526>" + CR, 1},
    // Reset: no lead; generation 3 has no reset code.
    {"Reset1", 1, [](VXPdpApi& a) { a.cmdReset(0x3C); }, "6;4=3<526<" + CR, 1},
    {"Reset3", 3, [](VXPdpApi& a) { a.cmdReset(1); }, "6;4=01" + NO_CODE + CR, 1},
    {"AutoTracking2", 2, [](VXPdpApi& a) { a.cmdAutoTracking(0x9D); }, CR + "6;4=9=5261" + CR, 1},
    {"AutoTracking3", 3, [](VXPdpApi& a) { a.cmdAutoTracking(0x9D); }, LF + CR + "6;4=9=5261" + CR, 7},
    // Test patterns: broadcast 254 on generation 1/2; generation 3 with a lead.
    {"TestPatternBroadcast1", 1, [](VXPdpApi& a) { a.cmdTestPattern(254, 4); }, "6;4=?>5272" + CR, 7},
    {"TestPattern3", 3, [](VXPdpApi& a) { a.cmdTestPattern(254, 8); }, LF + CR + "6;4=?>5239" + CR, 7},
    {"TestPatternVpc3", 3, [](VXPdpApi& a) { a.cmdTestPattern(2, 9); }, LF + CR + "6;4=02" + NO_CODE + CR, 7},
    // Modes and factory modes take their code index from the caller.
    {"ModeVga1", 1, [](VXPdpApi& a) { a.cmdMode(1, 15); }, "6;4=015231" + CR, 1},
    {"ModeVga3", 3, [](VXPdpApi& a) { a.cmdMode(1, 15); }, "6;4=01" + NO_CODE + CR, 1},
    {"PositionMove2", 2, [](VXPdpApi& a) { a.cmdMode(1, 88); }, "6;4=015075" + CR, 1},
    {"CodePastTable", 2, [](VXPdpApi& a) { a.cmdMode(1, 108); }, "6;4=01" + NO_CODE + CR, 1},
    {"NegativeCode", 3, [](VXPdpApi& a) { a.cmdMode(1, -1); }, "6;4=01" + NO_CODE + CR, 1},
    {"FactoryMode1", 1, [](VXPdpApi& a) { a.cmdFactoryMode(16, 19); }, "6;4=105247" + CR, 1},
    {"FactoryMode3", 3, [](VXPdpApi& a) { a.cmdFactoryMode(16, 19); }, "6;4=10" + NO_CODE + CR, 1},
    // Multi-screen: with a lead; block bytes then sub-code on 1/2, sub-code
    // first on 3.
    {"MultiScale1", 1, [](VXPdpApi& a) { a.cmdMultiScale(2, 1, 2, 0x1F, 25); }, CR + "6;4=024=7301021?70" + CR, 1},
    {"MultiScale2", 2, [](VXPdpApi& a) { a.cmdMultiScale(2, 4, 3, 3, 24); }, CR + "6;4=024=7304030369" + CR, 1},
    {"MultiScale3", 3, [](VXPdpApi& a) { a.cmdMultiScale(2, 1, 2, 0x1F, 25); },
     LF + CR + "6;4=024=737001021?" + CR, 7},
    {"MultiScaleNoSource", 1, [](VXPdpApi& a) { a.cmdMultiScale(2, 1, 1, 1, 3); }, CR + "6;4=024=7301010161" + CR, 1},
    // Picture values.
    {"Picture1", 1, [](VXPdpApi& a) { a.cmdPictureValue(3, 30, 200); }, "6;4=034761<8" + CR, 1},
    {"Picture3", 3, [](VXPdpApi& a) { a.cmdPictureValue(3, 35, 0); }, "6;4=03474100" + CR, 7},
    {"PictureNoCode3", 3, [](VXPdpApi& a) { a.cmdPictureValue(3, 51, 15); }, "6;4=03" + NO_CODE + "0?" + CR, 7},
    // Tracking values are signed and sent as (value + 127) mod 256.
    {"TrackingMinusOne", 1, [](VXPdpApi& a) { a.cmdTrackingValue(4, 77, -1); }, "6;4=0452587>" + CR, 1},
    {"TrackingZero", 3, [](VXPdpApi& a) { a.cmdTrackingValue(4, 74, 0); }, "6;4=0452467?" + CR, 1},
    {"TrackingMost", 2, [](VXPdpApi& a) { a.cmdTrackingValue(4, 75, 128); }, "6;4=045250??" + CR, 1},
    {"TrackingLeast", 2, [](VXPdpApi& a) { a.cmdTrackingValue(4, 76, -127); }, "6;4=04524<00" + CR, 1},
    {"TrackingWraps", 1, [](VXPdpApi& a) { a.cmdTrackingValue(4, 76, 129); }, "6;4=04524<00" + CR, 1},
    // Queries.
    {"QueryTracking1", 1, [](VXPdpApi& a) { a.queryTracking(6, g_tracking); }, "6;4=065241" + CR, 4},
    {"QueryTracking3", 3, [](VXPdpApi& a) { a.queryTracking(6, g_tracking); }, "6;4=065241" + CR, 4},
    {"QueryStatus2", 2, [](VXPdpApi& a) { a.queryStatusBlock(6, g_block); }, "6;4=064754" + CR, 3},
    {"QueryFirmware1", 1, [](VXPdpApi& a) { a.queryFirmware(6, g_firmware); }, "6;4=06524=" + CR, 2},
    {"QueryFirmware3", 3, [](VXPdpApi& a) { a.queryFirmware(6, g_firmware); }, "6;4=065256" + CR, 2},
    {"StatusLength3", 3, [](VXPdpApi& a) { DWORD n; Gen3(a).queryStatusLength(6, n); }, "6;4=064754" + CR, 3},
    // Generation-2 commands.
    {"PanelStatus2", 2, [](VXPdpApi& a) { Gen2(a).queryPanelStatus(7, g_bytes); }, "6;4=075278" + CR, 5},
    {"SerialQuery2", 2, [](VXPdpApi& a) { Gen2(a).querySerialNumber(7, g_bytes); }, "6;4=077473" + CR, 6},
    {"SerialWrite2", 2, [](VXPdpApi& a) { Gen2(a).writeSerialNumber(7, kSerial); },
     "6;4=077453" "00017?80:;<=>?" "?>?" "?09" + CR, 1},
    {"WindowSize2", 2, [](VXPdpApi& a) { BYTE b; Gen2(a).queryWindowSize(7, b); }, "6;4=07504>" + CR, 5},
    // Plain code and value frames as the generation-2/3 commands build them.
    {"Transmitter3", 3, [](VXPdpApi& a) { PanelFrame f; a.buildCodeFrame(1, f, 99); a.sendFrame(f, 7); },
     "6;4=015248" + CR, 7},
    {"StudioMode3", 3,
     [](VXPdpApi& a) { PanelFrame f; a.appendLead(f); a.buildCodeFrame(1, f, 103); a.sendFrame(f, 7); },
     LF + CR + "6;4=01474?" + CR, 7},
    {"WindowSizeValue2", 2, [](VXPdpApi& a) { PanelFrame f; a.buildValueFrame(1, f, 93, 0x42); a.sendFrame(f, 1); },
     "6;4=01506>42" + CR, 1},
};

// The case names become part of the test names, so they must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllGenerations, Frames, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

TEST(Digits, EncodeAndDecodeEveryByte) {
  const std::string digits = "0123456789:;<=>?";
  // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would never end.
  for (int v = 0; v < 256; ++v) {
    WORD w = VXPdpApi::encodeByte(static_cast<BYTE>(v));
    // The high four bits travel in the high byte: 0xAB gives ':' there and ';' in the low byte.
    EXPECT_EQ(HIBYTE(w), digits[v >> 4]);
    EXPECT_EQ(LOBYTE(w), digits[v & 15]);
    EXPECT_EQ(VXPdpApi::decodePair(HIBYTE(w), LOBYTE(w)) & 0xFF, v);
  }
  // Characters below '0' wrap modulo 256 before they are combined.
  EXPECT_EQ(VXPdpApi::decodePair('/', '0'), 255 * 16);
}

TEST(Builders, AppendToWhatTheFrameHoldsAndStopAtItsEnd) {
  FakeApis apis;
  PanelFrame f;
  // The builders start at f.length and do not clear the frame. That is what lets appendLead come
  // before buildCodeFrame, and it means a reused frame keeps its old content in front.
  apis.api1->buildCodeFrame(1, f, 0);
  apis.api1->buildCodeFrame(2, f, 1);
  EXPECT_EQ(Bytes(f), "6;4=01526>" + CR + "6;4=025266" + CR);

  // Leaves room for three bytes. The generation 3 power frame begins with LF, CR and '6', so
  // exactly these fit; the rest is dropped without an error and the length stops at the capacity.
  f.length = PanelFrame::kCapacity - 3;
  apis.api3->buildPowerFrame(1, f, 0);
  EXPECT_EQ(f.length, PanelFrame::kCapacity);
  EXPECT_EQ(Bytes(f).substr(PanelFrame::kCapacity - 3), LF + CR + "6");
}

}  // namespace
