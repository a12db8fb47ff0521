// The page logic: the server list in the registry, committed edit values and
// the command pages' controls.
#include "palmconsole/pages.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "vcore/regman.h"
#include "vwtest.h"

namespace palmconsole {
namespace {

TEST(ServerList, NewServersGoFirstAndOnlyFiveAreReadBack) {
  vwtest::TempMachineRoot root;
  const CCLRegMan registry(u"Velmora", u"Tarnview", u"2.0", u"PalmConsole");
  registry.SetCUParameter(u"Configuration", u"Server 0", CString(u"wallpc"));
  registry.SetCUParameter(u"Configuration", u"Server 1", CString(u""));
  registry.SetCUParameter(u"Configuration", u"Server 2", CString(u"wallpc"));
  registry.SetCUParameter(u"Configuration", u"Server 3", CString(u"10.0.0.5"));
  // Loading skips the empty value and the second "wallpc", so four stored values give two entries.
  ServerList list;
  list.Load(registry);
  ASSERT_EQ(list.Entries(), (std::vector<CString>{u"wallpc", u"10.0.0.5"}));
  // An address already listed is neither added again nor moved to the front: it is still behind
  // "wallpc" when the list is saved.
  list.Remember(u"10.0.0.5");
  for (const char16_t* s : {u"a", u"b", u"c", u"d"}) list.Remember(s);
  ASSERT_EQ(list.Entries().size(), 6u);
  EXPECT_EQ(list.Entries()[0], CString(u"d"));
  list.Save(registry);
  CString sixth;
  registry.GetCUParameter(u"Configuration", u"Server 5", sixth);
  EXPECT_EQ(sixth, CString(u"10.0.0.5"));
  ServerList again;
  again.Load(registry);
  EXPECT_EQ(again.Entries(), (std::vector<CString>{u"d", u"c", u"b", u"a", u"wallpc"}));
}

// Only the ends are trimmed; the blank inside "wall pc" stays.
TEST(ServerList, AddressIsTrimmed) {
  EXPECT_EQ(TrimmedAddress(u"  \t "), "");
  EXPECT_EQ(TrimmedAddress(u" wall pc\r\n"), "wall pc");
}

// An empty `sent` means that the text is not a number and nothing goes out.
struct EditCase {
  const char16_t* text;
  EditRange range;
  std::optional<BYTE> sent;
};

TEST(EditValue, SentValuesAreClamped) {
  // Clamping comes before the cut to a byte: -50 is in range and becomes 256 - 50 = 206, while -99
  // is first raised to -24. A number too long for an integer type is clamped like any other, but a
  // lone sign or a trailing letter makes the text invalid.
  const EditCase cases[] = {
      {u"-50", kTrackingRanges[0], BYTE(206)},  // the byte of -50
      {u"40", kPictureRange, BYTE(40)},
      {u"300", kPictureRange, BYTE(100)},
      {u"-7", kPictureRange, BYTE(0)},
      {u" 12 ", kTrackingRanges[1], BYTE(12)},
      {u"-99", kTrackingRanges[2], BYTE(-24)},
      {u"99999999999999999999", kWindowSizeRange, BYTE(10)},
      {u"+3", kWindowSizeRange, BYTE(3)},
      {u"", kPictureRange, std::nullopt},
      {u"-", kPictureRange, std::nullopt},
      {u"4x", kPictureRange, std::nullopt},
  };
  for (const EditCase& c : cases) EXPECT_EQ(EditValueToSend(c.text, c.range), c.sent) << platform::utf16_to_utf8(c.text);
}

class CommandPages : public ::testing::Test {
 protected:
  // Selects one on panel per source given.
  void SelectOn(std::initializer_list<WORD> sources, bool globalOffset) {
    // A test may call this more than once; the model then has one row with a column per source.
    model.Resize(1, DWORD(sources.size()));
    DWORD c = 0;
    for (WORD s : sources) {
      _OnePanelInfo3* r = model.GetPanel(0, c++);
      r->state = 2;
      r->source = s;
      // The whole flag word is replaced, so a global offset from an earlier call does not linger.
      r->flags = SHORT(wallmodel::kFlagEnabled | wallmodel::kFlagSelected | (globalOffset ? kFlagGlobalOffset : 0));
    }
    // The page functions read the selection list, not the flags, so the list has to be gathered
    // again after the flags change.
    model.CollectSelection();
  }
  CHandheldWallModel model;
};

TEST_F(CommandPages, NothingSelectedDisablesAndShowsMinusOne) {
  const PicturePageState picture = PicturePage(model, true);
  EXPECT_FALSE(picture.enabled);
  // The -1 of an empty selection is shown as it is, unlike differing values, which leave the edit
  // empty.
  EXPECT_EQ(picture.values[0], CString(u"-1"));
  const TrackingPageState tracking = TrackingPage(model, true);
  EXPECT_EQ(tracking.tracking[3], CString(u"-1"));
  EXPECT_EQ(tracking.windowSize, CString(u"-1"));
  EXPECT_FALSE(tracking.checkBoxEnabled || tracking.trackingEnabled || tracking.windowSizeEnabled ||
               tracking.positionEnabled);
  EXPECT_FALSE(tracking.globalOffset.has_value());
  EXPECT_FALSE(CommandsEnabled(model, true));
}

TEST_F(CommandPages, DifferingBrightnessLeavesTheEditEmpty) {
  SelectOn({25, 25}, false);
  // Both panels show source 25, so their values come from the same kind of block and differ only
  // by 40 against 41. The page stays enabled, so that one value can still be sent to both.
  model.GetPanel(0, 0)->SourceBlock(25)[0] = 40;
  model.GetPanel(0, 1)->SourceBlock(25)[0] = 41;
  const PicturePageState picture = PicturePage(model, true);
  EXPECT_TRUE(picture.enabled);
  EXPECT_EQ(picture.values[0], CString());
}

TEST_F(CommandPages, TrackingControlsFollowTheSources) {
  // Source 25 allows tracking only, and source 27 the window size and position only. For source 24
  // the position depends on the global offset bit, while the check box stays enabled without it.
  SelectOn({25}, false);
  TrackingPageState t = TrackingPage(model, true);
  EXPECT_TRUE(t.trackingEnabled);
  EXPECT_FALSE(t.windowSizeEnabled);
  EXPECT_FALSE(t.positionEnabled);
  SelectOn({27}, false);
  t = TrackingPage(model, true);
  EXPECT_FALSE(t.trackingEnabled);
  EXPECT_TRUE(t.windowSizeEnabled);
  EXPECT_TRUE(t.positionEnabled);
  // DVI panels: the arrows follow the global offset.
  SelectOn({24, 24}, true);
  t = TrackingPage(model, true);
  EXPECT_EQ(t.globalOffset, std::optional<bool>(true));
  EXPECT_TRUE(t.positionEnabled);
  SelectOn({24, 24}, false);
  t = TrackingPage(model, true);
  EXPECT_EQ(t.globalOffset, std::optional<bool>(false));
  EXPECT_FALSE(t.positionEnabled);
  EXPECT_TRUE(t.checkBoxEnabled);
}

// The connection lost with the last wall still shown: its selection is
// active, yet no control acts on a console that is no longer there.  The
// values stay, and so does the check box's state.
TEST_F(CommandPages, NoControlIsEnabledWhileNotConnected) {
  SelectOn({25, 27}, true);
  model.GetPanel(0, 0)->SourceBlock(25)[0] = 40;
  // Each panel's value is read from the block of its own source, so 40 in block 25 and 40 in block
  // 27 count as equal.
  model.GetPanel(0, 1)->SourceBlock(27)[0] = 40;
  const PicturePageState picture = PicturePage(model, false);
  EXPECT_FALSE(picture.enabled);
  EXPECT_EQ(picture.values[0], CString(u"40"));
  const TrackingPageState t = TrackingPage(model, false);
  EXPECT_FALSE(t.checkBoxEnabled || t.trackingEnabled || t.windowSizeEnabled || t.positionEnabled);
  EXPECT_FALSE(t.globalOffset.has_value());
  EXPECT_FALSE(CommandsEnabled(model, false));
  // The same model with the connection flag set is enabled, which shows that the flag alone turned
  // the commands off.
  EXPECT_TRUE(CommandsEnabled(model, true));
}

}  // namespace
}  // namespace palmconsole
