// The adjustment pages' presenters on a two-panel wall with a logging
// control object.
#include "wallpages/adjust_pages.h"

#include "pages_fakes.h"

using pagestest::PagesTest;

namespace {

// The fixture starts with both panels selected, as the other tests show by getting calls for
// panels 1 and 2, so the selection has to be cleared first.
TEST_F(PagesTest, NothingSelectedDisablesEveryItem) {
  doc.m_panels.ClearSelection();
  for (AdjustPage page : {AdjustPage::kPicture, AdjustPage::kWhiteBalance, AdjustPage::kVideo, AdjustPage::kTrack}) {
    CValuePagePresenter p(page, host);
    p.Refresh();
    for (const AdjustItemView& v : p.items) EXPECT_FALSE(v.enabled);
  }
}

TEST_F(PagesTest, RefreshShowsCommonValuesAndEmptiesDifferingOnesWithoutSending) {
  Panel(0).SourceBlock(Panel(0).source)[0] = 40;  // brightness differs
  Panel(1).SourceBlock(Panel(1).source)[0] = 41;
  CValuePagePresenter p(AdjustPage::kPicture, host);
  p.Refresh();
  EXPECT_TRUE(p.items[0].enabled);
  // Differing values leave the edit empty, but the item above stays enabled, so that a new value
  // can still be set for both panels.
  EXPECT_EQ(p.items[0].edit, u"");
  EXPECT_EQ(p.items[1].edit, u"20");  // contrast: both at the record's default
  EXPECT_EQ(p.items[1].slider, 20);
  // Filling the controls must not leave sending switched off: with the flag at 0 each later Send
  // would return S_FALSE.
  EXPECT_EQ(doc.m_sendFlag, 1);
  EXPECT_TRUE(control.calls.empty());
}

TEST_F(PagesTest, TypedValueAboveTheRangeSendsAndShowsTheMaximum) {
  CValuePagePresenter p(AdjustPage::kPicture, host);
  // 150 lies above the maximum of 100, so 100 is what both the controls and the service get.
  p.EditCommitted(0, u"150");
  EXPECT_EQ(p.items[0].edit, u"100");
  EXPECT_EQ(p.items[0].slider, 100);
  // One call for each selected panel, in order: "0 1" and "0 2" tell the two apart, and the last
  // number is the value sent.
  EXPECT_EQ(control.calls, (std::vector<std::string>{"setPictureControlGraphicsUserMode 0 1 30 100",
                                                     "setPictureControlGraphicsUserMode 0 2 30 100"}));
}

TEST_F(PagesTest, LeavingAnEmptyEditSendsNothing) {
  CValuePagePresenter p(AdjustPage::kPicture, host);
  p.items[0].edit.Empty();
  // Blanks count as no value. They must not be read as 0, which would be sent to both panels.
  p.EditCommitted(0, u"  ");
  EXPECT_TRUE(control.calls.empty());
}

TEST_F(PagesTest, SliderReleasedOnDifferingPanelsSendsToAllOfThem) {
  // Panel 1 keeps the default contrast of 20, so 10 here is enough to make the two differ.
  Panel(0).SourceBlock(Panel(0).source)[1] = 10;
  CValuePagePresenter p(AdjustPage::kPicture, host);
  p.Refresh();
  // Makes sure that the item really starts without a common value; otherwise the rest would only
  // test the ordinary case.
  ASSERT_EQ(p.items[1].edit, u"");
  p.SliderReleased(1, 33);
  EXPECT_EQ(p.items[1].edit, u"33");
  EXPECT_EQ(control.calls.size(), 2u);
}

TEST_F(PagesTest, NothingIsSentWithoutDocumentOrWithTheSendFlagOff) {
  CValuePagePresenter p(AdjustPage::kPicture, host);
  doc.m_sendFlag = 0;
  EXPECT_EQ(p.Send(0, 5), S_FALSE);
  // Switched on again so that the second S_FALSE can only come from the missing document.
  doc.m_sendFlag = 1;
  host.doc = nullptr;
  EXPECT_EQ(p.Send(0, 5), S_FALSE);
  EXPECT_TRUE(control.calls.empty());
}

// Which service call each page's item sends (the first panel's call).
struct SendCase {
  AdjustPage page;
  int item;
  LONG value;
  // Set on both panels before the item is sent, as the source helps to decide which service call
  // is used.
  WORD source;
  const char* call;
};

TEST_F(PagesTest, EachItemSendsItsServiceCall) {
  // On the picture and white balance pages the source picks the call: 24 and 26 give the graphics
  // one, 27 and 29 the video one. On the video page the source stays 25 and the item decides:
  // items 0 and 5 send codes 45 and 50, items 6 and 13 send 66 and 73 with another call. Track
  // item 4 sends its value without a code.
  const SendCase cases[] = {
      {AdjustPage::kPicture, 4, 9, 24, "setPictureControlGraphicsUserMode 0 1 34 9"},
      {AdjustPage::kPicture, 0, 9, 27, "setPictureControlVideoUserMode 0 1 51 9"},
      {AdjustPage::kWhiteBalance, 9, 7, 26, "setPictureControlGraphicsWhiteBalance 0 1 44 7"},
      {AdjustPage::kWhiteBalance, 3, 7, 29, "setPictureControlVideoWhiteBalance 0 1 59 7"},
      {AdjustPage::kVideo, 0, 3, 25, "setPictureControlGraphicsRGBYUV 0 1 45 3"},
      {AdjustPage::kVideo, 5, 3, 25, "setPictureControlGraphicsRGBYUV 0 1 50 3"},
      {AdjustPage::kVideo, 6, 3, 25, "setPictureControlVideoComponentCompositeData 0 1 66 3"},
      {AdjustPage::kVideo, 13, 3, 25, "setPictureControlVideoComponentCompositeData 0 1 73 3"},
      {AdjustPage::kTrack, 0, -50, 25, "setTrackingManual 0 1 74 -50"},
      {AdjustPage::kTrack, 3, -36, 25, "setTrackingManual 0 1 77 -36"},
      {AdjustPage::kTrack, 4, 10, 25, "setVideoWindowSize 0 1 10"},
  };
  for (const SendCase& c : cases) {
    // Drops the calls of the case before, so that calls[0] belongs to this one.
    control.calls.clear();
    Panel(0).source = Panel(1).source = c.source;
    CValuePagePresenter p(c.page, host);
    p.SliderReleased(c.item, c.value);
    // Has to be an ASSERT: after a mere EXPECT the next line would index an empty vector.
    ASSERT_FALSE(control.calls.empty()) << c.call;
    EXPECT_EQ(control.calls[0], c.call);
  }
}

TEST_F(PagesTest, TablesGiveTheRangesOfEachPage) {
  const auto& video = AdjustItems(AdjustPage::kVideo);
  // Checked fatally, because the lines below index up to the last item, 13.
  ASSERT_EQ(video.size(), 14u);
  EXPECT_EQ(video[6].max, 63);   // Cr
  EXPECT_EQ(video[8].max, 53);   // Tint
  EXPECT_EQ(video[9].max, 254);  // Brightness
  EXPECT_EQ(video[13].initial, 125);
  const auto& track = AdjustItems(AdjustPage::kTrack);
  ASSERT_EQ(track.size(), 5u);
  EXPECT_EQ(track[2].min, -24);
  EXPECT_EQ(track[3].initial, -36);
  EXPECT_EQ(AdjustItems(AdjustPage::kWhiteBalance)[3].max, 100);
  EXPECT_EQ(AdjustItems(AdjustPage::kWhiteBalance).size(), 10u);
  // The three ids belong to the same item, index 2: its slider, its edit and its up-down control.
  EXPECT_EQ(AdjustSliderId(2), 1043u);
  EXPECT_EQ(AdjustEditId(2), 1012u);
  EXPECT_EQ(AdjustUpDownId(2), 1073u);
}

TEST_F(PagesTest, UpDownClickInsideTheRangeCommitsOnce) {
  CValuePagePresenter p(AdjustPage::kTrack, host);
  // A refused move must not count as a click, so the EditChanged after it commits nothing.
  EXPECT_FALSE(p.UpDownMoved(1, 32));  // Phase ends at 31
  EXPECT_FALSE(p.EditChanged(1));
  // An accepted move lets exactly one EditChanged commit, the one caused by the new number
  // appearing in the edit; the second call below finds that used up.
  EXPECT_TRUE(p.UpDownMoved(1, 31));
  EXPECT_TRUE(p.EditChanged(1));
  EXPECT_FALSE(p.EditChanged(1));  // typing afterwards commits nothing by itself
}

TEST_F(PagesTest, TrackingRefreshShowsNegativeValuesAndTheWindowSize) {
  // A value below zero shows that the sign survives on its way from the record to the edit.
  Panel(0).tracking[0] = Panel(1).tracking[0] = -3;
  Panel(0).extByte = Panel(1).extByte = 4;
  CTrackPresenter p(host);
  p.Refresh();
  EXPECT_EQ(p.items[0].edit, u"-3");
  EXPECT_EQ(p.items[4].edit, u"4");
  // Refresh reads the records anew, so the same presenter now has to drop the 4 it showed before.
  Panel(1).extByte = 5;
  p.Refresh();
  EXPECT_EQ(p.items[4].edit, u"");
}

TEST_F(PagesTest, GlobalOffsetAndPositionRefreshThePages) {
  CTrackPresenter p(host);
  p.GlobalOffset(true);
  p.PositionMove(kPositionButtons[4].code);
  p.AutoTracking();
  // Three commands but two refreshes, so not every command asks the host for one.
  EXPECT_EQ(host.refreshes, 2);
  // Each command makes one call per panel, so the first panel's calls stand at 0, 2 and 4.
  EXPECT_EQ(control.calls[0], "setGlobalOffset 0 1 1");
  EXPECT_EQ(control.calls[2], "setPositionMove 0 1 92");
  EXPECT_EQ(control.calls[4], "TrackingAuto 0 1");
}

TEST_F(PagesTest, SwitchingTabsSendsNothingAndRefreshesEveryPage) {
  CValuePagePresenter p(AdjustPage::kPicture, host);
  SheetTabChanged(host, [&] {
    // The flag is already off while the callback runs, so the Send below is dropped; afterwards it
    // has to be on again, or the pages would stay silent.
    EXPECT_EQ(doc.m_sendFlag, 0);
    p.Send(0, 3);
  });
  EXPECT_TRUE(control.calls.empty());
  EXPECT_EQ(doc.m_sendFlag, 1);
  EXPECT_EQ(host.refreshes, 1);
}

// ---- test page ----

TEST_F(PagesTest, TestPageShowsTheCommonPatternAndTheCustomColour) {
  CTestPagePresenter p(host);
  Panel(0).pattern = Panel(1).pattern = kCustomPattern;
  // Only the first panel gets this colour, and it is the one that p.colour has to show.
  Panel(0).extColor = 0x00123456;
  p.Refresh();
  EXPECT_TRUE(p.enabled);
  // checked is an index into PatternRadios, so the id has to be looked up through it.
  EXPECT_EQ(PatternRadios()[size_t(p.checked)].id, 1105u);
  EXPECT_EQ(p.colour, 0x00123456u);
  EXPECT_TRUE(p.PickerEnabled());
  Panel(1).pattern = 4;
  p.Refresh();
  // Without a common pattern no button is checked, and the picker, which goes with "Custom", is
  // off. The page itself stays enabled until the selection is cleared.
  EXPECT_EQ(p.checked, -1);
  EXPECT_FALSE(p.PickerEnabled());
  doc.m_panels.ClearSelection();
  p.Refresh();
  EXPECT_FALSE(p.enabled);
}

TEST_F(PagesTest, TestPageCommands) {
  CTestPagePresenter p(host);
  // 8 is the button's index; what goes to the service is that button's pattern code, 13.
  p.PatternChosen(8);  // "MDIN Out"
  p.ColourChosen(0x0000FF00);
  p.LoadFactory();
  p.SaveFactory();
  p.Reset();
  // Each command covers both panels before the next begins. The colour appears in decimal:
  // 0x0000FF00 is 65280. Loading the factory values sends mode 20 and saving them 19.
  EXPECT_EQ(control.calls, (std::vector<std::string>{
                               "TestPattern 0 1 13", "TestPattern 0 2 13", "TestPatternCustom 0 1 65280",
                               "TestPatternCustom 0 2 65280", "setFactoryMode 0 1 20", "setFactoryMode 0 2 20",
                               "setFactoryMode 0 1 19", "setFactoryMode 0 2 19", "Reset 0 1", "Reset 0 2"}));
  // Goes to the host rather than to the control object, which is why the host's own lists are
  // checked.
  p.Synchronise(1);
  EXPECT_EQ(host.syncs, std::vector<int>{1});
  EXPECT_EQ(host.redraws, 1);
}

// "Custom" shows the picker's colour with the custom-pattern command; after
// a command the status line waits for the service's answer only when every
// call went through, and otherwise says why.
TEST_F(PagesTest, CustomShowsThePickersColourAndTheStatusSaysWhyNothingCame) {
  const int custom = 4;
  // Guards the index: if the buttons were reordered, the test would otherwise choose another
  // pattern.
  ASSERT_EQ(PatternRadios()[custom].id, 1105u);
  struct Case {
    const char* what;
    LONG state;      // of both panels
    HRESULT answer;  // of the service to each call
    std::vector<std::string> calls;
    const char16_t* status;
  };
  // White is 0xFFFFFF, 16777215 in the log. The refused case still expects both calls, since the
  // first failure must not keep the second panel from being tried. Panels with state 0 get no call
  // at all.
  const Case cases[] = {
      {"sent", 2, S_OK, {"TestPatternCustom 0 1 16777215", "TestPatternCustom 0 2 16777215"},
       u"Waiting for response..."},
      {"refused", 2, E_INVALIDARG, {"TestPatternCustom 0 1 16777215", "TestPatternCustom 0 2 16777215"},
       u"2 of 2 commands failed: The parameter is incorrect. (0x80070057)"},
      {"panels off", 0, S_OK, {}, u"Nothing sent: none of the selected panels is on."},
  };
  for (const Case& c : cases) {
    control.calls.clear();
    control.answers["TestPatternCustom"] = c.answer;
    // The pattern is put back for each case, so that "Custom" being checked later comes from this
    // case's command and not from the one before.
    for (auto& r : doc.m_panels.panels.items()) r.state = c.state, r.pattern = 8;
    CTestPagePresenter p(host);
    p.Refresh();
    EXPECT_EQ(p.colour, kWhite) << c.what;
    p.PatternChosen(custom);
    EXPECT_EQ(control.calls, c.calls) << c.what;
    EXPECT_EQ(doc.StatusText(), CString(c.status)) << c.what;
    // With the panels off nothing was sent, so there is no custom pattern to look for.
    if (c.calls.empty()) continue;
    // The panels show their custom pattern: "Custom" stays checked, its picker usable.
    p.Refresh();
    // This covers the refused case too: "Custom" stays checked although the service turned the
    // calls down.
    EXPECT_EQ(p.checked, custom) << c.what;
    EXPECT_TRUE(p.PickerEnabled()) << c.what;
  }
}

// ---- colour temperature ----

TEST(ColourTemperature, TableHoldsTheGivenPoints) {
  const auto& t = TemperatureTable();
  // The rows are 100 apart and start at 1000, so 6500 is row 55 and 13800 row 128.
  const auto at = [&](LONG k) { return t[size_t((k - 1000) / 100)]; };
  EXPECT_EQ(at(1000), (ColourTriple{0, 56, 255}));
  EXPECT_EQ(at(3000).r, 107);
  EXPECT_EQ(at(5500).r, 224);
  EXPECT_EQ(at(6500), (ColourTriple{253, 249, 255}));
  EXPECT_EQ(at(6600), (ColourTriple{255, 249, 255}));
  EXPECT_EQ(at(7400).b, 237);
  EXPECT_EQ(at(9400).b, 209);
  EXPECT_EQ(at(13800), (ColourTriple{255, 206, 183}));
  // Row 66 is 7600. From there to the end red stays at its maximum, while the points above show
  // blue falling.
  for (int i = 66; i < kTemperatureRows; ++i) EXPECT_EQ(t[size_t(i)].r, 255);
}

TEST(ColourTemperature, TypedTemperaturesAreClampedAndRoundedDown) {
  // Limits are 1000 and 13800, the first and last rows of the table. In between, the value goes
  // down to a full hundred: 6549 gives 6500, not the nearer-looking 6550.
  EXPECT_EQ(NormaliseTemperature(150), 1000);
  EXPECT_EQ(NormaliseTemperature(99999), 13800);
  EXPECT_EQ(NormaliseTemperature(6549), 6500);
}

TEST(ColourTemperature, ChosenTemperaturesComeBackFromTheirItems) {
  // Item values are coarser than the table's 0 to 255, so neighbouring temperatures could fall
  // together; these have to come back exactly, with either second argument.
  for (LONG k : {2900, 5500, 6500, 9400}) {
    EXPECT_EQ(ItemsToTemperature(TemperatureToItems(k, 1), 1), k) << k;
    EXPECT_EQ(ItemsToTemperature(TemperatureToItems(k, 0), 0), k) << k;
  }
  const ColourTriple scaled = TemperatureToItems(6500, 1);
  // 253 / 2.55 is about 99.2; the tolerance of 1 accepts rounding in either direction.
  EXPECT_LE(std::abs(scaled.r - 99), 1);  // 253 / 2.55
}

TEST_F(PagesTest, PresetSendsTheOffsetItemsRedGreenBlue) {
  CWhiteBalancePresenter p(host);
  p.PresetChosen(kTemperatureGroup, 1);  // 6500
  const ColourTriple t = TemperatureToItems(6500, 1);
  EXPECT_EQ(p.temperature[1].edit, u"6500");
  EXPECT_EQ(p.items[3].slider, t.r);
  // Three colours for two panels. Fatal, because the lines below index up to 4.
  ASSERT_EQ(control.calls.size(), 6u);
  // Items 3, 4 and 5 send codes 38, 39 and 40 for red, green and blue. The even positions are the
  // first panel's calls.
  EXPECT_EQ(control.calls[0], "setPictureControlGraphicsWhiteBalance 0 1 38 " + std::to_string(t.r));
  EXPECT_EQ(control.calls[2], "setPictureControlGraphicsWhiteBalance 0 1 39 " + std::to_string(t.g));
  EXPECT_EQ(control.calls[4], "setPictureControlGraphicsWhiteBalance 0 1 40 " + std::to_string(t.b));
}

TEST_F(PagesTest, WhiteBalanceRefreshTakesTheCustomTemperatureAndShowsTheItemsTemperature) {
  doc.m_settings.customColorTemperature = 3300;
  const ColourTriple t = TemperatureToItems(9400, 1);
  for (DWORD c = 0; c < 2; ++c) {
    // Bytes 8 to 10 of the source block are the red, green and blue from which the page works out
    // its temperature. Both panels get the same ones, so there is a common value to show.
    BYTE* block = Panel(c).SourceBlock(Panel(c).source);
    block[8] = BYTE(t.r), block[9] = BYTE(t.g), block[10] = BYTE(t.b);
  }
  CWhiteBalancePresenter p(host);
  p.Refresh();
  EXPECT_EQ(p.temperature[1].customCaption, u"3300");
  // The edit shows the temperature found from the panels' colours, while the custom 3300 appears
  // only as a caption until its button, index 3, is chosen.
  EXPECT_EQ(p.temperature[1].edit, u"9400");
  p.PresetChosen(1, 3);
  EXPECT_EQ(p.temperature[1].edit, u"3300");
}

}  // namespace

namespace {
TEST_F(PagesTest, LeavingAnUnchangedEditSendsNothing) {
  CValuePagePresenter p(AdjustPage::kPicture, host);
  // Needed first: it puts the common value into the edit, and committing that same text again must
  // not count as a change.
  p.Refresh();
  p.EditCommitted(1, p.items[1].edit);
  EXPECT_TRUE(control.calls.empty());
}
}  // namespace
