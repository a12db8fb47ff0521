// The adjustment pages' logic: item tables, refresh from the selected panels'
// common values, the slider, edit and up-down rules, and what each page sends
// through the document's operations.
#include "wallpages/adjust_pages.h"

#include <cmath>
#include <cstdlib>

#include "wallconsole/panel_operations.h"

namespace {

// An item's position in its table is its index everywhere: in the control ids, in the views and in
// what is read from or sent to the panels. Reordering or inserting a row therefore changes which
// setting a slider drives, not just its place on the page. On this page the position is passed
// unchanged as the user-mode index, so Contrast is 1.
const std::vector<AdjustItem> kPictureItems = {
    {nullptr, nullptr, u"Brightness", 0, 100, 15}, {nullptr, nullptr, u"Contrast", 0, 100, 20},
    {nullptr, nullptr, u"Sharpness", 0, 100, 15},  {nullptr, nullptr, u"Saturation", 0, 100, 15},
    {nullptr, nullptr, u"Hue", 0, 100, 15},
};

// Rows 0 to 8 must stay three R, G, B triples, because temperature group g writes items 3g to
// 3g+2: Gain is group 0, Offset group 1, Csc group 2. Only Offset runs 0 to 100, which is why
// group 1 alone is scaled. Bias, row 9, belongs to no group.
const std::vector<AdjustItem> kWhiteBalanceItems = {
    {u"White Balance", u"Gain", u"Red", 0, 255, 76}, {nullptr, nullptr, u"Green", 0, 255, 80},
    {nullptr, nullptr, u"Blue", 0, 255, 88},          {nullptr, u"Offset", u"Red", 0, 100, 50},
    {nullptr, nullptr, u"Green", 0, 100, 50},         {nullptr, nullptr, u"Blue", 0, 100, 50},
    {nullptr, u"Csc", u"Red", 0, 255, 98},            {nullptr, nullptr, u"Green", 0, 255, 98},
    {nullptr, nullptr, u"Blue", 0, 255, 98},          {nullptr, nullptr, u"Bias", 0, 255, 50},
};

// The first six rows and the eight after them go to different commands. A row added before Cr
// needs kVideoRgbYuvItems changed with it, or the later items shift to the wrong command.
const std::vector<AdjustItem> kVideoItems = {
    {u"RGB-YUV", u"Gain", u"Red", 0, 255, 76},     {nullptr, nullptr, u"Green", 0, 255, 71},
    {nullptr, nullptr, u"Blue", 0, 255, 75},        {nullptr, u"Offset", u"Red", 0, 255, 77},
    {nullptr, nullptr, u"Green", 0, 255, 76},       {nullptr, nullptr, u"Blue", 0, 255, 72},
    {u"Component", nullptr, u"Cr", 0, 63, 40},      {nullptr, nullptr, u"Cb", 0, 255, 40},
    {nullptr, nullptr, u"Tint", 0, 53, 20},         {nullptr, nullptr, u"Brightness", 0, 254, 197},
    {nullptr, nullptr, u"Contrast", 0, 63, 25},     {u"Luma", nullptr, u"Brightness", 0, 254, 138},
    {nullptr, nullptr, u"Contrast", 0, 63, 53},     {nullptr, nullptr, u"Saturation", 0, 255, 125},
};

// The first four rows are signed tracking values sent as commands 74 to 77. The fifth, the window
// size, is read and sent by calls of its own, so it has to stay at index 4.
const std::vector<AdjustItem> kTrackItems = {
    {nullptr, nullptr, u"Frequency", -50, 50, 0},  {nullptr, nullptr, u"Phase", 0, 31, 7},
    {nullptr, nullptr, u"LineStart", -24, 50, 1},  {nullptr, nullptr, u"PixelStart", -50, 50, -36},
    {nullptr, nullptr, u"Video Window Size", 0, 10, 0},
};

// Rows must follow the order of the AdjustPage enumerators, since the lookup uses the enumerator's
// value as the index without comparing the page field. The test page has no enumerator and no row
// here.
constexpr AdjustPageInfo kPages[] = {
    {AdjustPage::kPicture, 10, u"Picture control"},
    {AdjustPage::kWhiteBalance, 15, u"White Balance"},
    {AdjustPage::kVideo, 11, u"YUV + Component"},
    {AdjustPage::kTrack, 12, u"Tracking control"},
};

// Video page: items 0..5 are RGB-YUV commands 45..50, items 6..13 component
// data commands 66..73.
constexpr int kVideoRgbYuvItems = 6;

// The one text form of a value in the views. EditCommitted compares the operator's text with it to
// tell whether anything was changed, so other code that fills an item's edit must write the same
// plain form.
CString Decimal(LONG v) {
  CString s;
  s.Format(u"%d", v);
  return s;
}

LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

const AdjustPageInfo& AdjustPageOf(AdjustPage page) { return kPages[int(page)]; }

// The returned reference stays valid for the life of the program. The tables are vectors filled
// during this file's static initialisation, so presenters must be constructed after it, not as
// globals of another source file.
const std::vector<AdjustItem>& AdjustItems(AdjustPage page) {
  switch (page) {
    case AdjustPage::kPicture: return kPictureItems;
    case AdjustPage::kWhiteBalance: return kWhiteBalanceItems;
    case AdjustPage::kVideo: return kVideoItems;
    case AdjustPage::kTrack: break;
  }
  return kTrackItems;
}

// ---- value pages ----

CValuePagePresenter::CValuePagePresenter(AdjustPage page, IPagesHost& host) : host_(host), page_(page) {
  // Gives items exactly one view per table row. Later code indexes both with the same k, so the
  // vector must not be resized.
  for (const AdjustItem& item : Items()) items.push_back({item.initial, Decimal(item.initial), true});
}

// The caller must pass k inside the page's table; nothing is checked here. On the video page k = 7
// (Cb) reads component value 1, because the component values count from 0 again after the six
// RGB-YUV items.
LONG CValuePagePresenter::CommonValue(CClientDoc& doc, int k) const {
  _ClientPanelsInfo& m = doc.m_panels;
  switch (page_) {
    case AdjustPage::kPicture: return m.selCommonUserMode(k);
    case AdjustPage::kWhiteBalance: return m.selCommonWhiteBalance(k);
    case AdjustPage::kVideo:
      return k < kVideoRgbYuvItems ? m.selCommonRgbYuv(k) : m.selCommonComponentData(k - kVideoRgbYuvItems);
    case AdjustPage::kTrack:
      if (k < 4) return m.selCommonTracking(k);
      {
        const BYTE size = m.selCommonWindowSize();
        // The window size comes as a byte, with 0xFF standing for panels that differ. It is
        // translated to the marker the other items use, so Refresh needs only one test. Real sizes
        // are 0 to 10 and cannot collide with it.
        return size == 0xFF ? _ClientPanelsInfo::kMixedPicture : LONG(size);
      }
  }
  return _ClientPanelsInfo::kMixedPicture;
}

void CValuePagePresenter::Refresh() {
  CClientDoc* doc = host_.ActiveDocument();
  SendFlagOff off(doc);
  const bool any = doc && doc->m_panels.GetSelectionCount() > 0;
  for (int k = 0; k < Count(); ++k) {
    AdjustItemView& v = items[size_t(k)];
    v.enabled = any;
    // With nothing selected the items are only disabled; they keep their last numbers and do not
    // go blank, since a blank edit means panels that differ.
    if (!any) continue;
    const LONG value = CommonValue(*doc, k);
    if (value == _ClientPanelsInfo::kMixedPicture) {
      // The slider has no way to show "different" and keeps its old position. Code that needs to
      // know whether an item has a common value must test the edit for being empty, as the
      // white-balance refresh does.
      v.edit.Empty();
    } else {
      v.slider = value;
      v.edit = Decimal(value);
    }
  }
}

void CValuePagePresenter::Show(int k, LONG value) {
  AdjustItemView& v = items[size_t(k)];
  v.slider = value;
  // The empty test is needed because an empty text also reads as 0: releasing the slider at 0
  // while the panels differ would otherwise leave the edit blank. A text that already reads as the
  // value is left as it is.
  if (v.edit.IsEmpty() || LeadingInteger(v.edit) != value) v.edit = Decimal(value);
}

void CValuePagePresenter::SliderReleased(int k, LONG position) {
  if (k < 0 || k >= Count()) return;
  const AdjustItem& item = Items()[size_t(k)];
  const LONG value = Clamp(position, item.min, item.max);
  Show(k, value);
  Send(k, value);
}

void CValuePagePresenter::EditCommitted(int k, const CString& text) {
  if (k < 0 || k >= Count()) return;
  CString trimmed = text;
  trimmed.Trim();
  // An empty edit is what panels with different values show: leaving it
  // must not send them all the minimum.
  if (trimmed.IsEmpty()) return;
  // Leaving an edit whose number the operator did not change (a tab switch,
  // a click elsewhere) sends nothing either.
  AdjustItemView& v = items[size_t(k)];
  // The comparison is of text, not of numbers: with 15 shown, "15" sends nothing but "015" sends
  // 15. When the panels differ the shown edit is empty, so a typed number is sent even if some of
  // them already have it.
  if (trimmed == v.edit) return;
  const AdjustItem& item = Items()[size_t(k)];
  // The text need not be a clean number. For Brightness, "42x" gives 42 and "300" gives 100, and
  // the edit is then rewritten with the value really sent.
  const LONG value = Clamp(LeadingInteger(trimmed), item.min, item.max);
  v.edit = Decimal(value);
  v.slider = value;
  Send(k, value);
}

bool CValuePagePresenter::UpDownMoved(int k, LONG position) {
  if (k < 0 || k >= Count()) return false;
  const AdjustItem& item = Items()[size_t(k)];
  if (position < item.min || position > item.max) return false;
  // First step of a chain: the control then changes the edit, EditChanged answers true once, and
  // the page posts the commit that reaches EditCommitted. The item's view is left alone here, so
  // the commit still finds the new number different from the shown one and sends it.
  pendingUpDown_ = true;
  return true;
}

// The flag is shared by the whole page, so the item index is not needed. It is cleared on first
// use: the next change, typed by hand, returns false and waits for the operator's own commit.
bool CValuePagePresenter::EditChanged(int) {
  if (!pendingUpDown_) return false;
  pendingUpDown_ = false;
  return true;
}

// The value must already lie in the item's range; the callers clamp it or take it from the
// temperature conversion. Only the index is checked here. The control handed to the operation may
// be null, as it is when working offline.
HRESULT CValuePagePresenter::Send(int k, LONG value) {
  CClientDoc* doc = host_.ActiveDocument();
  if (!doc || !doc->m_sendFlag || k < 0 || k >= Count()) return S_FALSE;
  const BYTE data = BYTE(value);
  return RunDocOperation(host_, [&](CClientDoc& d, IPanelControl* c) -> HRESULT {
    switch (page_) {
      case AdjustPage::kPicture: return panelops::setUserModeSelected(d, c, k, data);
      case AdjustPage::kWhiteBalance: return panelops::setWhiteBalanceSelected(d, c, k, data);
      case AdjustPage::kVideo:
        // Turns the item index into a command number: k = 2 gives RGB-YUV command 47, and k = 7
        // gives component command 66 + 7 - 6 = 67.
        return k < kVideoRgbYuvItems ? panelops::setRgbYuvSelected(d, c, 45 + k, data)
                                     : panelops::setComponentDataSelected(d, c, 66 + k - kVideoRgbYuvItems, data);
      case AdjustPage::kTrack:
        // Tracking values can be negative, so the signed value is passed and not the byte made
        // above: -36 would be 220 as a byte. Every tracking range fits a signed char.
        return k < 4 ? panelops::setTrackingManualSelected(d, c, 74 + k, static_cast<signed char>(value))
                     : panelops::setVideoWindowSizeSelected(d, c, data);
    }
    return E_INVALIDARG;
  });
}

// ---- colour temperature ----

const std::array<ColourTriple, kTemperatureRows>& TemperatureTable() {
  // Red rises from 0 at 1000 K to 255 at 6600 K, green peaks at 6500-6600 K,
  // blue falls from 6600 K on.
  static const std::array<ColourTriple, kTemperatureRows> table = {{
    {0, 56, 255}, {0, 66, 255}, {0, 74, 255}, {0, 82, 255},
    {0, 90, 255}, {0, 97, 255}, {0, 103, 255}, {0, 110, 255},
    {0, 115, 255}, {0, 121, 255}, {14, 126, 255}, {27, 131, 255},
    {38, 136, 255}, {49, 140, 255}, {59, 145, 255}, {68, 149, 255},
    {77, 153, 255}, {85, 157, 255}, {93, 161, 255}, {100, 164, 255},
    {107, 168, 255}, {114, 171, 255}, {121, 174, 255}, {127, 178, 255},
    {133, 181, 255}, {139, 184, 255}, {144, 187, 255}, {150, 189, 255},
    {155, 192, 255}, {160, 195, 255}, {165, 198, 255}, {170, 200, 255},
    {174, 203, 255}, {179, 205, 255}, {183, 208, 255}, {187, 210, 255},
    {191, 212, 255}, {195, 215, 255}, {199, 217, 255}, {203, 219, 255},
    {207, 221, 255}, {210, 223, 255}, {214, 225, 255}, {217, 227, 255},
    {221, 229, 255}, {224, 231, 255}, {227, 233, 255}, {230, 235, 255},
    {233, 237, 255}, {236, 239, 255}, {239, 240, 255}, {242, 242, 255},
    {245, 244, 255}, {248, 246, 255}, {250, 247, 255}, {253, 249, 255},
    {255, 249, 255}, {255, 242, 255}, {255, 240, 251}, {255, 238, 248},
    {255, 236, 245}, {255, 234, 243}, {255, 233, 241}, {255, 231, 239},
    {255, 230, 237}, {255, 229, 235}, {255, 228, 233}, {255, 227, 231},
    {255, 226, 229}, {255, 225, 227}, {255, 224, 226}, {255, 223, 224},
    {255, 223, 223}, {255, 222, 221}, {255, 221, 220}, {255, 221, 219},
    {255, 220, 217}, {255, 220, 216}, {255, 219, 215}, {255, 218, 214},
    {255, 218, 213}, {255, 218, 212}, {255, 217, 211}, {255, 217, 210},
    {255, 216, 209}, {255, 216, 208}, {255, 215, 207}, {255, 215, 206},
    {255, 215, 206}, {255, 214, 205}, {255, 214, 204}, {255, 214, 203},
    {255, 213, 202}, {255, 213, 202}, {255, 213, 201}, {255, 212, 200},
    {255, 212, 200}, {255, 212, 199}, {255, 212, 198}, {255, 211, 198},
    {255, 211, 197}, {255, 211, 196}, {255, 211, 196}, {255, 210, 195},
    {255, 210, 195}, {255, 210, 194}, {255, 210, 194}, {255, 209, 193},
    {255, 209, 192}, {255, 209, 192}, {255, 209, 191}, {255, 209, 191},
    {255, 208, 190}, {255, 208, 190}, {255, 208, 189}, {255, 208, 189},
    {255, 208, 188}, {255, 208, 188}, {255, 207, 187}, {255, 207, 187},
    {255, 207, 186}, {255, 207, 186}, {255, 207, 186}, {255, 207, 185},
    {255, 207, 185}, {255, 206, 184}, {255, 206, 184}, {255, 206, 183},
    {255, 206, 183},
  }};
  return table;
}

namespace {

constexpr double kToItems = 2.55;    // table component -> offset item (0..100)
// Slightly more than 2.55, so products that would fall on a half land clearly above it: item 10
// gives 25.501 and rounds to 26, whatever the binary form of 2.55 is. Item 100 still gives 255.
constexpr double kFromItems = 2.5501;

// Compares squared distances over the whole table. The strict comparison keeps the lower row on a
// tie, which matters because some rows are equal: {255, 215, 206} stands at both 9700 K and 9800 K
// and is read as 9700.
int NearestRow(const ColourTriple& t) {
  int best = 0;
  long long bestDistance = -1;
  const auto& table = TemperatureTable();
  for (int i = 0; i < kTemperatureRows; ++i) {
    const long long dr = table[size_t(i)].r - t.r, dg = table[size_t(i)].g - t.g, db = table[size_t(i)].b - t.b;
    const long long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

ColourTriple Unscale(const ColourTriple& items) {
  const auto back = [](LONG v) { return LONG(std::lround(v * kFromItems)); };
  return {back(items.r), back(items.g), back(items.b)};
}

}  // namespace

LONG NormaliseTemperature(LONG kelvin) {
  // Clamping comes first, so the remainder is never negative and the result is always a table row:
  // 6555 becomes 6500, 200 becomes 1000 and 20000 becomes 13800.
  const LONG k = Clamp(kelvin, kTemperatureMin, kTemperatureMax);
  return k - (k - kTemperatureMin) % kTemperatureStep;
}

LONG ItemsToTemperature(const ColourTriple& items, int group) {
  const ColourTriple t = group == kTemperatureGroup ? Unscale(items) : items;
  return kTemperatureMin + kTemperatureStep * NearestRow(t);
}

ColourTriple TemperatureToItems(LONG kelvin, int group) {
  const LONG k = NormaliseTemperature(kelvin);
  // After normalising, the index runs from 0 at 1000 K to 128 at 13800 K, exactly the table's
  // rows, so it needs no further check.
  const ColourTriple row = TemperatureTable()[size_t((k - kTemperatureMin) / kTemperatureStep)];
  if (group != kTemperatureGroup) return row;
  const auto scale = [](LONG v) { return Clamp(LONG(std::lround(v / kToItems)), 0, 100); };
  const ColourTriple scaled{scale(row.r), scale(row.g), scale(row.b)};
  // Most of the work ends here. 6500 K has the row {253, 249, 255}, which scales to {99, 98, 100};
  // scaled back that is {252, 250, 255}, still nearest to its own row.
  if (ItemsToTemperature(scaled, group) == k) return scaled;
  // The fine search: each component moved by at most 1, nearest to the
  // scaled row first.
  ColourTriple found = scaled;
  // More than the three moves a candidate can have, so the first one that works is accepted and
  // later ones replace it only with fewer moves.
  int foundMoves = 4;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dg = -1; dg <= 1; ++dg)
      for (int db = -1; db <= 1; ++db) {
        // Clamping keeps candidates inside the items' range. At the edge a step outwards leaves
        // the component unchanged but still counts as a move, so the same triple reached without
        // that step is preferred.
        const ColourTriple t{Clamp(scaled.r + dr, 0, 100), Clamp(scaled.g + dg, 0, 100), Clamp(scaled.b + db, 0, 100)};
        const int moves = std::abs(dr) + std::abs(dg) + std::abs(db);
        if (moves < foundMoves && ItemsToTemperature(t, group) == k) found = t, foundMoves = moves;
      }
  return found;
}

void CWhiteBalancePresenter::Refresh() {
  CValuePagePresenter::Refresh();
  // Without a document the last custom temperature stays, 2900 at the start.
  if (CClientDoc* doc = host_.ActiveDocument()) customTemperature = LONG(doc->m_settings.customColorTemperature);
  for (TemperatureView& t : temperature) t.customCaption.Format(u"%d", customTemperature);
  const int g = kTemperatureGroup;
  const AdjustItemView &r = items[size_t(3 * g)], &gr = items[size_t(3 * g + 1)], &b = items[size_t(3 * g + 2)];
  if (r.edit.IsEmpty() || gr.edit.IsEmpty() || b.edit.IsEmpty()) return;  // the panels differ
  // The panels hold no temperature, only the three Offset values, so it is derived from them by
  // the nearest row. Offsets set by hand that match no row therefore still show a temperature. The
  // base refresh must run first, as it fills the sliders read here.
  const LONG kelvin = ItemsToTemperature({r.slider, gr.slider, b.slider}, g);
  temperature[size_t(g)].slider = kelvin;
  temperature[size_t(g)].edit.Format(u"%d", kelvin);
}

void CWhiteBalancePresenter::PresetChosen(int g, int preset) {
  if (preset < 0 || preset > 3) return;
  // The custom temperature may be any number; like the presets it is clamped and rounded down on
  // the way, so 2950 is shown and sent as 2900.
  ChooseTemperature(g, preset < 3 ? kTemperaturePresets[size_t(preset)] : customTemperature);
}

void CWhiteBalancePresenter::TemperatureSliderReleased(int g, LONG position) { ChooseTemperature(g, position); }

void CWhiteBalancePresenter::TemperatureEditCommitted(int g, const CString& text) {
  ChooseTemperature(g, LeadingInteger(text));
}

void CWhiteBalancePresenter::ChooseTemperature(int g, LONG kelvin) {
  if (g < 0 || g > 2) return;
  const LONG k = NormaliseTemperature(kelvin);
  temperature[size_t(g)].slider = k;
  temperature[size_t(g)].edit.Format(u"%d", k);
  // Uses the rounded temperature, so the triple and the number shown in the group belong to the
  // same row.
  const ColourTriple t = TemperatureToItems(k, g);
  const LONG values[3] = {t.r, t.g, t.b};
  for (int c = 0; c < 3; ++c) {
    // For group 1 the three components go to items 3, 4 and 5, the Offset sliders. They are set
    // here directly, so the page shows the new triple even when the sends below do nothing.
    const int item = 3 * g + c;
    items[size_t(item)].slider = values[c];
    items[size_t(item)].edit.Format(u"%d", values[c]);
  }
  // Each component is an operation of its own, in the order R, G, B, and passes through the
  // document and send-flag checks in Send.
  for (int c = 0; c < 3; ++c) Send(3 * g + c, values[c]);
}

// ---- tracking page ----

HRESULT CTrackPresenter::AutoTracking() {
  // Without a document this returns S_FALSE. Unlike the two operations below, it does not ask for
  // a refresh.
  return RunDocOperation(host_, [&](CClientDoc& doc, IPanelControl* c) {
    return panelops::trackingAutoSelected(doc, c);
  });
}

HRESULT CTrackPresenter::GlobalOffset(bool on) {
  const HRESULT hr = RunDocOperation(host_, [&](CClientDoc& doc, IPanelControl* c) {
    return panelops::setGlobalOffsetSelected(doc, c, on);
  });
  // Runs whatever the result was, so after a failed or skipped operation the pages show what the
  // document holds. The result is kept from before the refresh for the caller.
  host_.RefreshAllPages();
  return hr;
}

HRESULT CTrackPresenter::PositionMove(LONG code) {
  const HRESULT hr = RunDocOperation(host_, [&](CClientDoc& doc, IPanelControl* c) {
    return panelops::setPositionMoveSelected(doc, c, code);
  });
  host_.RefreshAllPages();
  return hr;
}

// ---- test page ----

const std::array<PatternRadio, 9>& PatternRadios() {
  // The index in this array is what the presenter keeps as the checked radio. The codes have gaps
  // (there is no 10 or 12), so a pattern is turned into a radio by searching for its code, never
  // by arithmetic.
  static const std::array<PatternRadio, 9> radios = {{{1101, u"Red", 4},
                                                      {1102, u"Green", 5},
                                                      {1103, u"Blue", 6},
                                                      {1104, u"White", 7},
                                                      {1105, u"Custom", kCustomPattern},
                                                      {1106, u"Screen", 8},
                                                      {1107, u"VPC", 9},
                                                      {1108, u"MDIN In", 11},
                                                      {1109, u"MDIN Out", 13}}};
  return radios;
}

bool CTestPagePresenter::PickerEnabled() const {
  // The test for a checked radio must come before the lookup, because -1 would index outside the
  // array.
  return enabled && checked >= 0 && PatternRadios()[size_t(checked)].code == kCustomPattern;
}

void CTestPagePresenter::Refresh() {
  CClientDoc* doc = host_.ActiveDocument();
  SendFlagOff off(doc);
  _ClientPanelsInfo* m = doc ? &doc->m_panels : nullptr;
  enabled = m && m->GetSelectionCount() > 0;
  // With nothing selected the checked radio and the colour keep their last values; only the
  // controls are disabled.
  if (!enabled) return;
  const LONG pattern = m->selCommonTestPattern();
  // Cleared before the search, so a common pattern that has no radio leaves none checked.
  checked = -1;
  for (size_t i = 0; i < PatternRadios().size(); ++i)
    if (PatternRadios()[i].code == pattern) checked = int(i);
  // The colour is that of the first selected panel alone, even when the others differ. If that
  // panel does not show the custom pattern, the picker goes back to white.
  const _OnePanelInfo3* first = m->SelectedRecord(0);
  colour = first && first->pattern == kCustomPattern ? COLORREF(first->extColor) : kWhite;
}

HRESULT CTestPagePresenter::PatternChosen(int radio) {
  if (radio < 0 || radio >= int(PatternRadios().size())) return E_INVALIDARG;
  // Set before sending, so the radio stays chosen and PickerEnabled follows it even when the
  // operation fails or nothing is sent; the next refresh with a selection puts the panels' pattern
  // back.
  checked = radio;
  const LONG code = PatternRadios()[size_t(radio)].code;
  return RunDocOperation(host_, [&](CClientDoc& doc, IPanelControl* c) {
    // The custom pattern is a colour, shown with its own command: the
    // picker's colour (the first panel's, else white).
    if (code == kCustomPattern) return panelops::testPatternCustomSelected(doc, c, LONG(colour));
    return panelops::testPatternSelected(doc, c, code);
  });
}

HRESULT CTestPagePresenter::ColourChosen(COLORREF chosen) {
  // Kept even when nothing is sent, so a later click on the Custom radio uses this colour unless a
  // refresh has replaced it first.
  colour = chosen;
  CClientDoc* doc = host_.ActiveDocument();
  if (!doc || !doc->m_sendFlag) return S_FALSE;
  return RunDocOperation(host_, [&](CClientDoc& d, IPanelControl* c) {
    return panelops::testPatternCustomSelected(d, c, LONG(chosen));
  });
}

// This button and the two factory ones rely on RunDocOperation for the missing document (S_FALSE)
// and leave the page's own state unchanged.
HRESULT CTestPagePresenter::Reset() {
  return RunDocOperation(host_, [&](CClientDoc& doc, IPanelControl* c) {
    return panelops::resetSelected(doc, c);
  });
}

HRESULT CTestPagePresenter::LoadFactory() {
  return RunDocOperation(host_, [&](CClientDoc& doc, IPanelControl* c) {
    return panelops::setFactoryModeSelected(doc, c, 20);
  });
}

HRESULT CTestPagePresenter::SaveFactory() {
  return RunDocOperation(host_, [&](CClientDoc& doc, IPanelControl* c) {
    return panelops::setFactoryModeSelected(doc, c, 19);
  });
}

void CTestPagePresenter::Synchronise(int mode) {
  CClientDoc* doc = host_.ActiveDocument();
  if (!doc) return;
  host_.StartSynchronisation(mode);
  host_.UpdateAllViews();
  // Comes last, so the checkpoint is taken after whatever the synchronisation has changed in the
  // document by the time it returns. Without a document neither the synchronisation nor the
  // checkpoint happens.
  doc->UndoManager().CheckPoint(TRUE);
}
