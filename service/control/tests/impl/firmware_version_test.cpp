// A panel's firmware answer, as each generation's panel sends it, through the
// control object to the bytes clients get and the texts the consoles show.
#include <gtest/gtest.h>

#include "control_rig.h"
#include "wallmodel/firmware_version.h"

namespace control {
namespace {

using test::ControlRig;

// The six answer pairs of generations 1 and 2: major, minor, year high, year
// low, month, day; generation 3 sends four pairs whose hexadecimal digits are
// read as decimal: year (two pairs), month, day.
template <int G>
void PanelAnswers(panelsim::PanelSimulator& sim, std::vector<BYTE> pairs) {
  panelsim::PanelState p = sim.panel(1);
  if (G == 3)
    std::copy(pairs.begin(), pairs.end(), p.firmware3);
  else
    std::copy(pairs.begin(), pairs.end(), p.firmware);
  sim.setPanel(1, p);
}

template <int G>
std::vector<BYTE> FirmwareOf(std::vector<BYTE> pairs) {
  ControlRig<G> rig({{0, 0, u"COM1", 0, 1}});
  PanelAnswers<G>(rig.sim(), std::move(pairs));
  rig.load();
  std::vector<BYTE> out;
  EXPECT_EQ(rig.impl->getFirmWareVersion(0, 1, out), S_OK);
  return out;
}

struct Shown {
  std::u16string version, date;
};
Shown ShownFor(const std::vector<BYTE>& bytes) {
  wallmodel::FirmwareVersion v;
  if (!wallmodel::ReadFirmwareVersion(bytes, v)) return {};
  return {wallmodel::FirmwareVersionText(v).str(), wallmodel::FirmwareDateText(v).str()};
}

TEST(FirmwareVersion, EachGenerationsAnswerGivesTheDateThePanelSent) {
  // 2008-11-03: the year 2008 is 0x07D8, handed out low byte first.
  const std::vector<BYTE> gen12Answer = {1, 0, 0x07, 0xD8, 11, 3};
  const std::vector<BYTE> gen3Answer = {0x20, 0x08, 0x11, 0x03};
  struct Case {
    int generation;
    std::vector<BYTE> bytes;
    std::u16string version;
  } cases[] = {
      {1, FirmwareOf<1>(gen12Answer), u"1.0"},
      {2, FirmwareOf<2>(gen12Answer), u"1.0"},
      {3, FirmwareOf<3>(gen3Answer), u"0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    ASSERT_EQ(c.bytes.size(), wallmodel::kFirmwareVersionBytes);
    EXPECT_EQ(c.bytes[2], 0xD8);
    EXPECT_EQ(c.bytes[3], 0x07);
    const Shown shown = ShownFor(c.bytes);
    EXPECT_EQ(shown.version, c.version);
    EXPECT_EQ(shown.date, u"3.11.2008");
  }
}

TEST(FirmwareVersion, TheFormRoundTripsAndRefusesShortArrays) {
  const wallmodel::FirmwareVersion v{2, 5, 2019, 12, 31};
  const std::vector<BYTE> bytes = wallmodel::FirmwareVersionBytes(v);
  EXPECT_EQ(bytes, (std::vector<BYTE>{2, 5, 0xE3, 0x07, 12, 31}));
  EXPECT_EQ(ShownFor(bytes).date, u"31.12.2019");
  wallmodel::FirmwareVersion back;
  EXPECT_FALSE(wallmodel::ReadFirmwareVersion({2, 5, 0xE3, 0x07, 12}, back));
}

}  // namespace
}  // namespace control
