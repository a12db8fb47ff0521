// Plain rules of the toolbar, fix and fly bars, status bar and flat button.
#include "wexa/barmodel.h"

#include <algorithm>
#include <array>
#include <utility>

// Holds the sizing, dragging, storage and button-state rules of the bars as plain calculations
// without drawing. Callers pass in sizes and mouse facts and act on what comes back: a rectangle,
// a changed flag or an Effect. The bar models keep their sizes between calls and share one pair of
// helpers to load and save them under a section named after the profile and bar id.
BOOL wexaButtonLabel(const CString& s, CString& label) {
  const int nl = s.Find(u'\n');
  if (nl < 0) return FALSE;
  label = s.Mid(nl + 1);
  return TRUE;
}

std::optional<WexaToolSizes> wexaTrueColorSizes(LONG w, LONG h, UINT buttons) {
  if (buttons == 0 || w <= 0 || h <= 0) return std::nullopt;
  // The division drops leftover pixels: a strip of 100 by 15 with 6 buttons gives images of 16 by
  // 15 and buttons of 23 by 22. A strip narrower than its button count gives 0 and is refused.
  const LONG iw = w / LONG(buttons);
  if (iw <= 0) return std::nullopt;
  return WexaToolSizes{{iw, h}, {iw + 7, h + 7}};
}

void CWEXAToolCmdUI::Enable(BOOL bOn) {
  m_bEnableChanged = TRUE;
  m_nStyle &= ~TBBS_DISABLED;
  if (!bOn) {
    // A button disabled while held down must not stay drawn as pressed.
    m_nStyle &= ~TBBS_PRESSED;
    m_nStyle |= TBBS_DISABLED;
  }
}

void CWEXAToolCmdUI::SetCheck(int nCheck) {
  // Clearing both bits first keeps the two states exclusive; a value other than 1 or 2 means
  // unchecked.
  m_nStyle &= ~(TBBS_CHECKED | TBBS_INDETERMINATE);
  if (nCheck == 1) m_nStyle |= TBBS_CHECKED;
  if (nCheck == 2) m_nStyle |= TBBS_INDETERMINATE;
  m_nStyle |= TBBS_CHECKBOX;
}

WexaBarSide wexaBarSideOf(UINT id) {
  switch (id) {
    case AFX_IDW_DOCKBAR_TOP: return WexaBarSide::Top;
    case AFX_IDW_DOCKBAR_LEFT: return WexaBarSide::Left;
    case AFX_IDW_DOCKBAR_RIGHT: return WexaBarSide::Right;
    case AFX_IDW_DOCKBAR_BOTTOM: return WexaBarSide::Bottom;
    default: return WexaBarSide::Float;
  }
}

WEXA_RECT wexaBarInsideRect(WEXA_RECT r, bool horz, bool floating, bool showTitle, int cxBorder, int cyBorder,
                            int smallCaption) {
  // A floating bar keeps its full rectangle. A docked one gives up two borders along its length,
  // and a caption at the top if it has a title.
  if (!floating) {
    if (horz)
      r.right -= 2 * cxBorder;
    else
      r.bottom -= 2 * cyBorder;
    if (showTitle) r.top += smallCaption;
  }
  return r;
}

CString wexaAdvBarSection(const CWEXAProfile& profile, UINT barId) {
  CString s;
  s.Format(u"%s-AdvBar%d", profile.GetProfileName(), int(barId));
  return s;
}

namespace {
// The named sizes of a bar in its "AdvBar" section; each read falls back to
// the current value.
using SizeEntry = std::pair<const char16_t*, LONG*>;

template <typename Entries>
void LoadSizes(const CWEXAProfile& p, UINT id, const Entries& entries) {
  const CString sec = wexaAdvBarSection(p, id);
  // The current value is passed as the default, so a missing entry leaves the size as it was.
  for (const auto& [name, value] : entries) *value = LONG(p.GetProfileInt(sec, name, *value));
}

template <typename Entries>
void SaveSizes(CWEXAProfile& p, UINT id, const Entries& entries) {
  const CString sec = wexaAdvBarSection(p, id);
  for (const auto& [name, value] : entries) p.WriteProfileInt(sec, name, *value);
}

// The entries point into m, so the array must not outlive the model. The names are the stored
// keys; renaming one loses its saved size.
std::array<SizeEntry, 2> FixSizes(CWEXAFixBarModel& m) { return {{{u"all-cx", &m.cx}, {u"all-cy", &m.cy}}}; }

std::array<SizeEntry, 6> FlySizes(CWEXAFlyBarModel& m) {
  return {{{u"float-cx", &m.cx},
           {u"float-cy", &m.cy},
           {u"horz-cx", &m.horzCx},
           {u"horz-cy", &m.horzCy},
           {u"vert-cx", &m.vertCx},
           {u"vert-cy", &m.vertCy}}};
}
}  // namespace

void CWEXAFixBarModel::Load(const CWEXAProfile& p, UINT id) { LoadSizes(p, id, FixSizes(*this)); }
void CWEXAFixBarModel::Save(CWEXAProfile& p, UINT id) const {
  // The const_cast lets loading and saving share one table; SaveSizes only reads through the
  // pointers.
  SaveSizes(p, id, FixSizes(const_cast<CWEXAFixBarModel&>(*this)));
}

WEXA_SIZE CWEXAFlyBarModel::CalcFixedLayout(WexaBarSide side, bool horz, WEXA_SIZE dock) const {
  if (side == WexaBarSide::Float) return {cx, cy};
  // A docked bar fills the dock along its length and uses its own size across it.
  return horz ? WEXA_SIZE{dock.cx, cy} : WEXA_SIZE{cx, dock.cy};
}

WEXA_SIZE CWEXAFlyBarModel::CalcDynamicLayout(int nLength, DWORD dwMode, WexaBarSide side, WEXA_SIZE dock) {
  if (side == WexaBarSide::Float) {
    // A positive length while floating is a resize and is stored in the model, raised to kMinSize
    // if smaller. Otherwise the current size is returned.
    if (nLength > 0) {
      const LONG len = std::max<LONG>(nLength, kMinSize);
      if (dwMode & LM_LENGTHY)
        cy = len;
      else
        cx = len;
    }
    return {cx, cy};
  }
  return CalcFixedLayout(side, (dwMode & LM_HORZ) != 0, dock);
}

// Puts a strip of thickness w on the edge facing away from the docked side: a top bar of 200 by 50
// with w = 4 gives {0, 46, 200, 50}. A floating bar has none and gets an empty rectangle.
WEXA_RECT CWEXAFlyBarModel::SplitterRect(WexaBarSide side, WEXA_SIZE bar, int w) {
  switch (side) {
    case WexaBarSide::Top: return {0, bar.cy - w, bar.cx, bar.cy};
    case WexaBarSide::Bottom: return {0, 0, bar.cx, w};
    case WexaBarSide::Left: return {bar.cx - w, 0, bar.cx, bar.cy};
    case WexaBarSide::Right: return {0, 0, w, bar.cy};
    case WexaBarSide::Float: break;
  }
  return {};
}

BOOL CWEXAFlyBarModel::Track(WexaBarSide side, LONG dx, LONG dy, WEXA_SIZE frame) {
  LONG* value = nullptr;
  LONG next = 0, extent = 0;
  // Right and bottom bars grow when the mouse moves towards smaller coordinates, so their delta is
  // subtracted: cx 100 with dx -20 becomes 120.
  switch (side) {
    case WexaBarSide::Top: value = &cy, next = cy + dy, extent = frame.cy; break;
    case WexaBarSide::Bottom: value = &cy, next = cy - dy, extent = frame.cy; break;
    case WexaBarSide::Left: value = &cx, next = cx + dx, extent = frame.cx; break;
    case WexaBarSide::Right: value = &cx, next = cx - dx, extent = frame.cx; break;
    case WexaBarSide::Float: return FALSE;
  }
  // Both limits are exclusive, leaving more than kMinSize for the bar and for the rest of the
  // frame. FALSE means nothing changed.
  if (next <= kMinSize || next >= extent - kMinSize || next == *value) return FALSE;
  *value = next;
  return TRUE;
}

void CWEXAFlyBarModel::Load(const CWEXAProfile& p, UINT id) { LoadSizes(p, id, FlySizes(*this)); }
void CWEXAFlyBarModel::Save(CWEXAProfile& p, UINT id) const {
  SaveSizes(p, id, FlySizes(const_cast<CWEXAFlyBarModel&>(*this)));
}

WEXA_SIZE wexaStatusBarSize(WEXA_SIZE base, bool horz, int cxFixedFrame, int cyFixedFrame, int cxBorder,
                            int cyBorder) {
  // The frame is added once and the border twice, across the bar: a height of 20 with frame 3 and
  // border 1 becomes 25.
  if (horz)
    base.cy += cyFixedFrame + 2 * cyBorder;
  else
    base.cx += cxFixedFrame + 2 * cxBorder;
  return base;
}

CWEXAFlatButtonState::Effect CWEXAFlatButtonState::ButtonDown(bool in) {
  pressed = TRUE;
  inside = in;
  Effect e;
  e.redraw = e.capture = true;
  return e;
}

CWEXAFlatButtonState::Effect CWEXAFlatButtonState::MouseMove() {
  Effect e;
  // Moving only starts the timer; the inside flag changes at the next tick, which causes the
  // redraw.
  if (!timerRunning) {
    timerRunning = true;
    e.startTimer = true;
  }
  return e;
}

CWEXAFlatButtonState::Effect CWEXAFlatButtonState::Timer(bool in) {
  Effect e;
  if (BOOL(in) != inside) {
    inside = in;
    e.redraw = true;
  }
  // Polling goes on while the pointer is inside and ends at the first tick outside, so the next
  // move can start it again.
  if (!in && timerRunning) {
    timerRunning = false;
    e.stopTimer = true;
  }
  return e;
}

CWEXAFlatButtonState::Effect CWEXAFlatButtonState::ButtonUp(bool in) {
  Effect e;
  e.release = true;
  // Must be read before pressed is cleared. Releasing outside the button, or without a prior
  // press, gives no command but still releases the capture.
  e.command = pressed && in;
  pressed = FALSE;
  e.redraw = true;
  return e;
}
