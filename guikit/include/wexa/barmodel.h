#pragma once
// The plain rules of the library's bars: toolbar labels, image sizes and
// button states; the sizes of fix and fly bars, the fly bar's splitter drag
// and its profile values; the status bar's height; the flat button's states.
#include <optional>

#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "wexa/export.h"
#include "wexa/placement.h"
#include "wexa/profile.h"

// ---- toolbar ----

// The label of a button from its command string "prompt\ntip": the text after
// the first newline; FALSE (no label) when the string has no newline.
WEXA_API BOOL wexaButtonLabel(const CString& commandString, CString& label);

// Image and button sizes of a true-colour strip: each command button (not
// the separators) gets width / buttons pixels; the button is 7 pixels larger
// each way.  Nothing for a strip without command buttons or a zero size.
struct WexaToolSizes {
  WEXA_SIZE image;
  WEXA_SIZE button;
};
WEXA_API std::optional<WexaToolSizes> wexaTrueColorSizes(LONG bitmapWidth, LONG bitmapHeight, UINT commandButtons);

// Button style bits as the toolbar keeps them.
constexpr DWORD TBBS_CHECKBOX = 0x0002;
constexpr DWORD TBBS_CHECKED = 0x10000;
constexpr DWORD TBBS_PRESSED = 0x20000;
constexpr DWORD TBBS_DISABLED = 0x40000;
constexpr DWORD TBBS_INDETERMINATE = 0x100000;
constexpr DWORD TBSTYLE_DROPDOWN = 0x0008;

// A command-UI update of one toolbar button: the handler's Enable and
// SetCheck change the button's style bits; SetText does nothing.
class WEXA_API CWEXAToolCmdUI {
 public:
  CWEXAToolCmdUI(UINT nID, UINT nIndex, DWORD style) : m_nID(nID), m_nIndex(nIndex), m_nStyle(style) {}
  virtual ~CWEXAToolCmdUI() = default;
  virtual void Enable(BOOL bOn = TRUE);
  virtual void SetCheck(int nCheck = 1);
  virtual void SetRadio(BOOL bOn = TRUE) { SetCheck(bOn ? 1 : 0); }
  virtual void SetText(LPCWSTR) {}

  UINT m_nID;
  UINT m_nIndex;
  DWORD m_nStyle;
  BOOL m_bEnableChanged = FALSE;
};

// ---- fix and fly bars ----

enum class WexaBarSide { Top, Left, Right, Bottom, Float };
WEXA_API WexaBarSide wexaBarSideOf(UINT parentId);

constexpr DWORD LM_STRETCH = 0x01;
constexpr DWORD LM_HORZ = 0x02;
constexpr DWORD LM_LENGTHY = 0x20;

// The area inside a bar's borders: unless floating, the right edge
// (horizontal bar) or the bottom edge (vertical bar) moves in by twice the
// border, and a shown title takes the small-caption height off the top.
WEXA_API WEXA_RECT wexaBarInsideRect(WEXA_RECT rect, bool horz, bool floating, bool showTitle, int cxBorder,
                                     int cyBorder, int smallCaption);

class WEXA_API CWEXAFixBarModel {
 public:
  WEXA_SIZE CalcFixedLayout() const { return {cx, cy}; }
  // Section "<profile>-AdvBar<id>", values "all-cx" and "all-cy".
  void Load(const CWEXAProfile& profile, UINT barId);
  void Save(CWEXAProfile& profile, UINT barId) const;

  LONG cx = 171, cy = 401;
  BOOL showTitle = TRUE;
};

class WEXA_API CWEXAFlyBarModel {
 public:
  // Floating: (cx, cy); docked horizontally: (dock client width, cy);
  // vertically: (cx, dock client height).
  WEXA_SIZE CalcFixedLayout(WexaBarSide side, bool horz, WEXA_SIZE dockClient) const;
  // Floating: a positive length (raised to at least 31) becomes cy with
  // LM_LENGTHY, else cx.  Docked: as CalcFixedLayout, horizontal with LM_HORZ.
  WEXA_SIZE CalcDynamicLayout(int nLength, DWORD dwMode, WexaBarSide side, WEXA_SIZE dockClient);
  // The splitter strip on the inner edge of a docked bar (bar coordinates);
  // empty when floating.
  static WEXA_RECT SplitterRect(WexaBarSide side, WEXA_SIZE barSize, int width);
  // One drag step of the splitter by (dx, dy): the size changes only while it
  // stays above 31 and below the frame client's extent less 31.  TRUE when
  // it changed.
  BOOL Track(WexaBarSide side, LONG dx, LONG dy, WEXA_SIZE frameClient);
  // Section "<profile>-AdvBar<id>": "float-cx"/"float-cy" (cx, cy),
  // "horz-cx"/"horz-cy", "vert-cx"/"vert-cy".
  void Load(const CWEXAProfile& profile, UINT barId);
  void Save(CWEXAProfile& profile, UINT barId) const;

  LONG cx = 171, cy = 401;
  LONG horzCx = 401, horzCy = 171;
  LONG vertCx = 171, vertCy = 401;
  BOOL tracking = FALSE;
  BOOL showTitle = TRUE;

  static constexpr LONG kMinSize = 31;
};

WEXA_API CString wexaAdvBarSection(const CWEXAProfile& profile, UINT barId);

// ---- status bar ----

// The base size grown for a frame edge: in height by the fixed frame plus two
// borders for a horizontal bar, in width likewise for a vertical one.
WEXA_API WEXA_SIZE wexaStatusBarSize(WEXA_SIZE base, bool horz, int cxFixedFrame, int cyFixedFrame, int cxBorder,
                                     int cyBorder);

// ---- flat button ----

// The states of a button that draws nothing itself: pressed while the mouse
// button is down on it, inside while the cursor is over it.  A 20 ms hover
// timer follows the cursor after it moved.
class WEXA_API CWEXAFlatButtonState {
 public:
  struct Effect {
    bool redraw = false;
    bool capture = false;
    bool release = false;
    bool startTimer = false;
    bool stopTimer = false;
    bool command = false;  // send the button's command to its owner
  };
  Effect ButtonDown(bool pointInside);
  Effect MouseMove();
  Effect Timer(bool cursorInside);
  Effect ButtonUp(bool pointInside);

  BOOL pressed = FALSE;
  BOOL inside = FALSE;
  bool timerRunning = false;
  static constexpr int kHoverMs = 20;
};
