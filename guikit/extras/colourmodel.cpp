// The colour chooser's table, texts, geometry and keyboard moves.
#include <algorithm>
#include <cwctype>

#include "platform/text.h"
#include "wexa/colourpicker.h"
#include "wexa/data.h"

namespace {
// COLORREF words: red in the low byte.
const COLORREF kColours[40] = {
    0x000000, 0x003399, 0x003333, 0x003300, 0x663300, 0x800000, 0x993333, 0x333333,
    0x000080, 0x0066FF, 0x008080, 0x008000, 0x808000, 0xFF0000, 0x996666, 0x808080,
    0x0000FF, 0x0099FF, 0x00CC99, 0x669933, 0xCCCC33, 0xFF6633, 0x800080, 0x969696,
    0xFF00FF, 0x00CCFF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFFCC00, 0x663399, 0xC0C0C0,
    0xCC99FF, 0x99CCFF, 0x99FFFF, 0xCCFFCC, 0xFFFFCC, 0xFFCC99, 0xFF99CC, 0xFFFFFF,
};
// Entry i names kColours[i], so both tables must keep the same order: index 9 is 0x0066FF, with
// red 255 and green 102, and is called Orange.
const WCHAR* const kNames[40] = {
    u"Black", u"Brown", u"Dark Olive Green", u"Dark Green", u"Dark Teal", u"Dark blue", u"Indigo", u"Dark gray",
    u"Dark red", u"Orange", u"Dark yellow", u"Green", u"Teal", u"Blue", u"Blue-gray", u"Gray 50%",
    u"Red", u"Light orange", u"Lime", u"Sea green", u"Aqua", u"Light blue", u"Violet", u"Gray 40%",
    u"Pink", u"Gold", u"Yellow", u"Bright green", u"Turquoise", u"Skyblue", u"Plum", u"Light gray",
    u"Rose", u"Tan", u"Light yellow", u"Pale green ", u"Pale turquoise", u"Pale blue", u"Lavender", u"White",
};
const WexaColourTable kDefault{5, 8, kColours, kNames};

bool IsHexDigit(WCHAR c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
}  // namespace

const WexaColourTable& wexaDefaultColourTable() { return kDefault; }

CString wexaColour2Text(const WexaColourTable& table, COLORREF colour) {
  for (int i = 0; i < table.Count(); ++i)
    if (table.colours[i] == colour) return CString(table.names[i]);
  CString text;
  // The text has red first, unlike the COLORREF: red 0x11, green 0x22 and blue 0x33 give #112233.
  // Leading zeros are not written, so a pure blue of 255 becomes #ff, which wexaParseColourText
  // reads back as the same colour.
  text.Format(u"#%x", unsigned(GetRValue(colour)) << 16 | unsigned(GetGValue(colour)) << 8 | GetBValue(colour));
  return text;
}

// Changes the caller's text by trimming it and taking off a leading #. Empty text is accepted as
// colour 0; text that is neither a name nor hex digits returns false, also with colour 0.
bool wexaParseColourText(const WexaColourTable& table, CString& text, COLORREF& colour) {
  colour = 0;
  text.Trim();
  if (text.IsEmpty()) return true;
  if (text[0] == u'#') text = text.Mid(1);
  for (int i = 0; i < table.Count(); ++i)
    if (platform::wcsicmp16(table.names[i], text.GetString()) == 0) {
      colour = table.colours[i];
      return true;
    }
  const std::u16string& s = text.str();
  // Checking length and digits first keeps std::stoul from throwing on bad or oversized input.
  if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), IsHexDigit)) return false;
  const unsigned long rgb = std::stoul(text.utf8(), nullptr, 16);
  // Digits count from the right: ff8000 is red 255, green 128, blue 0, and a short 80 is blue 128
  // alone.
  colour = RGB(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb));
  return true;
}

// A failed parse gives 0, the same as black; callers that must tell them apart use
// wexaParseColourText.
COLORREF wexaText2Colour(const WexaColourTable& table, CString& text) {
  COLORREF c = 0;
  wexaParseColourText(table, text, c);
  return c;
}

WexaColourMetrics WexaColourMetrics::FromData() {
  const auto& m = wexaData.metric;
  WexaColourMetrics r;
  r.cxVScroll = m[WEXA_SM_CXVSCROLL];
  r.cyHScroll = m[WEXA_SM_CYHSCROLL];
  r.cxFixedFrame = m[WEXA_SM_CXFIXEDFRAME];
  r.cyFixedFrame = m[WEXA_SM_CYFIXEDFRAME];
  r.cyMenu = m[WEXA_SM_CYMENU];
  r.cxBorder = m[WEXA_SM_CXBORDER];
  r.cyBorder = m[WEXA_SM_CYBORDER];
  // Before the cache is filled the classic values stand in.
  if (r.cxVScroll <= 0) r = WexaColourMetrics();
  return r;
}

// The extra row of height is the space between the cells and the custom area. Five rows of 17, a
// menu height of 19, a frame of 3 and a border of 1 give 102 + 19 + 10 = 131.
WEXA_SIZE WexaColourPlaceGeometry::ClientSize() const {
  return {cols * m.cxVScroll + 2 * m.cxFixedFrame,
          (rows + 1) * m.cyHScroll + m.cyMenu + 2 * (m.cyFixedFrame + 2 * m.cyBorder)};
}

WEXA_RECT WexaColourPlaceGeometry::CellRect(int row, int col) const {
  const LONG x = m.cxFixedFrame + col * m.cxVScroll, y = m.cyFixedFrame + row * m.cyHScroll;
  return {x, y, x + m.cxVScroll, y + m.cyHScroll};
}

WEXA_RECT WexaColourPlaceGeometry::SwatchRect(int row, int col) const {
  const WEXA_RECT c = CellRect(row, col);
  return {c.left + 2, c.top + 2, c.right - 2, c.bottom - 2};
}

// Measured up from the bottom frame: with a height of 131 and those same sizes it runs from 105 to
// 128, while the cells end at 88.
WEXA_RECT WexaColourPlaceGeometry::CustomRect() const {
  const WEXA_SIZE s = ClientSize();
  const LONG bottom = s.cy - m.cyFixedFrame;
  return {m.cxFixedFrame, bottom - (m.cyMenu + 4 * m.cyBorder), s.cx - m.cxFixedFrame, bottom};
}

bool WexaColourPlaceGeometry::HitCell(WEXA_POINT pt, int& row, int& col) const {
  const WEXA_SIZE s = ClientSize();
  // Points before the frame must be refused here, since integer division rounds towards zero and
  // would put them in row or column 0.
  if (pt.x < m.cxFixedFrame || pt.y < m.cyFixedFrame || pt.x >= s.cx - m.cxFixedFrame ||
      pt.y >= s.cy - m.cyFixedFrame)
    return false;
  col = (pt.x - m.cxFixedFrame) / m.cxVScroll;
  row = (pt.y - m.cyFixedFrame) / m.cyHScroll;
  // Rejects the space and the custom area below the cells, so row and col may have been written
  // although the result is false.
  return row < rows && col < cols;
}

bool WexaColourPlaceGeometry::HitCustom(WEXA_POINT pt) const {
  const WEXA_RECT r = CustomRect();
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

WexaColourKeyResult CWEXAColourPlaceNav::Key(WexaColourKey key) {
  using K = WexaColourKey;
  if (key == K::Escape) return WexaColourKeyResult::Cancel;
  // With nothing hot, the first cell becomes the starting point: Return picks it and Right goes to
  // the second one.
  if (!customHot && !HasHotCell()) hotRow = hotCol = 0;
  if (key == K::Return || key == K::Space) return WexaColourKeyResult::Pick;
  const bool first = !customHot && hotRow == 0 && hotCol == 0;
  const bool last = !customHot && hotRow == rows - 1 && hotCol == cols - 1;
  // These two helpers keep the cell and the custom area from being hot together.
  auto toCell = [this](int r, int c) {
    customHot = 0;
    hotRow = r;
    hotCol = c;
  };
  auto toCustom = [this] {
    customHot = 1;
    hotRow = hotCol = WEXA_COLOUR_NO_CELL;
  };
  switch (key) {
    case K::PageUp: case K::PageDown: case K::Home: case K::End:
      // From the custom area these keys start at the first cell, so End leads to the last column
      // of row 0.
      if (customHot) toCell(0, 0);
      if (key == K::PageUp) hotRow = 0;
      if (key == K::PageDown) hotRow = rows - 1;
      if (key == K::Home) hotCol = 0;
      if (key == K::End) hotCol = cols - 1;
      break;
    case K::Left:
    case K::Up: {
      const bool left = key == K::Left;
      // Cells and custom area form a ring. In 5 x 8, Left goes from (2,0) to (1,7) and Up from
      // (0,3) to (4,2). The first cell is tested beforehand, so no index drops below 0.
      if (customHot) toCell(rows - 1, cols - 1);
      else if (first) toCustom();
      else if (left) hotCol == 0 ? toCell(hotRow - 1, cols - 1) : toCell(hotRow, hotCol - 1);
      else hotRow == 0 ? toCell(rows - 1, hotCol - 1) : toCell(hotRow - 1, hotCol);
      break;
    }
    case K::Right:
    case K::Down: {
      const bool right = key == K::Right;
      // The same ring forwards: Right goes from (1,7) to (2,0), Down from (4,2) to (0,3), and the
      // last cell leads to the custom area.
      if (customHot) toCell(0, 0);
      else if (last) toCustom();
      else if (right) hotCol == cols - 1 ? toCell(hotRow + 1, 0) : toCell(hotRow, hotCol + 1);
      else hotRow == rows - 1 ? toCell(0, hotCol + 1) : toCell(hotRow + 1, hotCol);
      break;
    }
    default:
      break;
  }
  // Also returned for a key that moves nothing.
  return WexaColourKeyResult::Moved;
}

WexaColourComboLayout wexaColourComboLayout(WEXA_SIZE client, LONG style, const WexaColourMetrics& m) {
  const WEXA_RECT in{2 * m.cxBorder, 2 * m.cyBorder, client.cx - 2 * m.cxBorder, client.cy - 2 * m.cyBorder};
  LONG bw = m.cxVScroll - 2 * m.cxBorder;
  // Multiplying first limits the rounding loss: 15 becomes 45 / 4 = 11.
  if (style & WEXA_CCB_NARROW_BUTTON) bw = bw * 3 / 4;
  WexaColourComboLayout r;
  r.button = {in.right - bw, in.top, in.right, in.bottom};
  if (!(style & WEXA_CCB_SHOW_TEXT)) {
    r.swatch = {in.left, in.top, r.button.left - m.cxBorder, in.bottom};
    return r;
  }
  // With text, the swatch is a scroll-bar-sized cell centred in height, less 2 on each side. A
  // client height of 22 with borders of 1 and a cell of 17 gives mid 11, top 3 and a swatch from 5
  // to 18.
  const LONG mid = (in.top + in.bottom) / 2;
  const LONG top = mid - m.cyHScroll / 2;
  r.swatch = {in.left + 2, top + 2, in.left + m.cxVScroll - 2, top + m.cyHScroll - 2};
  r.name = {in.left + m.cxVScroll + m.cxBorder, in.top, r.button.left - m.cxBorder, in.bottom};
  return r;
}

WEXA_POINT wexaColourPopupPos(const WEXA_RECT& combo, WEXA_SIZE popup, const WEXA_RECT& work) {
  WEXA_POINT p{combo.left, combo.bottom};
  if (p.x + popup.cx > work.right) p.x = work.right - popup.cx;
  // Tested after the right edge, so a popup wider than the work area keeps its left side visible.
  if (p.x < work.left) p.x = work.left;
  // No room below puts it above the combo: with combo top 700 and bottom 722, height 131 and a
  // work area ending at 800, 853 is too low and y becomes 569.
  if (p.y + popup.cy > work.bottom) p.y = combo.top - popup.cy;
  return p;
}

// The result asks for a repaint; newCell is set only when another cell becomes hot, not when the
// pointer leaves the cells.
bool CWEXAColourPlaceNav::Track(const WexaColourPlaceGeometry& g, WEXA_POINT pt, bool& newCell) {
  newCell = false;
  bool changed = false;
  int row = 0, col = 0;
  if (g.HitCell(pt, row, col)) {
    if (row != hotRow || col != hotCol) {
      hotRow = row;
      hotCol = col;
      newCell = changed = true;
    }
  } else if (hotRow != WEXA_COLOUR_NO_CELL) {
    hotRow = hotCol = WEXA_COLOUR_NO_CELL;
    changed = true;
  }
  const int custom = g.HitCustom(pt) ? 1 : 0;
  if (custom != customHot) {
    customHot = custom;
    changed = true;
  }
  return changed;
}

// A release that finds buttonDown at 0 only sets it and picks nothing. The next one is judged and
// clears it, so the pair starts over.
WexaColourPick CWEXAColourPlaceNav::Release(bool inside) {
  if (!buttonDown) {
    buttonDown = 1;  // later releases count
    return WexaColourPick::None;
  }
  buttonDown = 0;
  if (customHot) return WexaColourPick::Custom;
  if (HasHotCell()) return WexaColourPick::Cell;
  return inside ? WexaColourPick::Ok : WexaColourPick::Cancel;
}

WexaComboClick wexaColourComboClick(bool placeShown, bool editShown, const WexaColourComboLayout& l, WEXA_POINT p) {
  // An open place or editor is closed wherever the click falls, so a click on the button does not
  // open it again.
  if (placeShown) return WexaComboClick::ClosePlace;
  if (editShown) return WexaComboClick::CloseEdit;
  auto in = [p](const WEXA_RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  if (in(l.button) || in(l.swatch)) return WexaComboClick::OpenPlace;
  if (in(l.name)) return WexaComboClick::OpenEdit;
  return WexaComboClick::None;
}

// Without WEXA_CCB_NOTIFY in the style the result is 0 in place of a code.
UINT wexaColourComboNotice(bool ok, LONG style, UINT okCode, UINT cancelCode) {
  return (style & WEXA_CCB_NOTIFY) ? (ok ? okCode : cancelCode) : 0;
}
