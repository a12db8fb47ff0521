#pragma once
// The colour chooser: a combo-box look-alike with a colour swatch (and
// optionally the colour's name), the grid of named colours that drops down
// from it (usable on its own as a child window too) and an in-place edit in
// which a colour is typed by name or as hexadecimal RGB.  A cell "Custom
// color" opens the system colour dialog.
#include <wx/popupwin.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "platform/cstring.h"
#include "wexa/export.h"
#include "wexa/placement.h"
#include "wexa/scrollwnd.h"

// ---- the colour table and texts (no window) ----

// Rows x columns colours and names, row-major.  Referenced, not copied: the
// arrays outlive every control that uses them.
struct WexaColourTable {
  int rows = 0, cols = 0;
  const COLORREF* colours = nullptr;
  const WCHAR* const* names = nullptr;
  int Count() const { return rows * cols; }
};
// The 5 x 8 table of the chooser.
WEXA_API const WexaColourTable& wexaDefaultColourTable();

// The name of the first entry with this colour, else "#" and the lower-case
// hex of red, green and blue without leading zeros.
WEXA_API CString wexaColour2Text(const WexaColourTable& table, COLORREF colour);
// Normalises `text` (blanks trimmed, one leading "#" removed) and reads it:
// a table name (ignoring case) or 1 to 6 hex digits as 0xRRGGBB; an empty
// text is black.  False for any other text (`colour` then black).
WEXA_API bool wexaParseColourText(const WexaColourTable& table, CString& text, COLORREF& colour);
// As wexaParseColourText; a text that is neither name nor hex gives black.
WEXA_API COLORREF wexaText2Colour(const WexaColourTable& table, CString& text);

// The system metrics the controls lay out with.
struct WEXA_API WexaColourMetrics {
  int cxVScroll = 16, cyHScroll = 16, cxFixedFrame = 3, cyFixedFrame = 3, cyMenu = 19, cxBorder = 1, cyBorder = 1;
  static WexaColourMetrics FromData();  // from wexaData
};

// The grid's geometry: cells of cxVScroll x cyHScroll inside the fixed frame,
// and the "Custom color" strip at the bottom.
struct WEXA_API WexaColourPlaceGeometry {
  WexaColourMetrics m;
  int rows = 5, cols = 8;
  WEXA_SIZE ClientSize() const;
  WEXA_RECT CellRect(int row, int col) const;
  WEXA_RECT SwatchRect(int row, int col) const;  // the cell inset by 2
  WEXA_RECT CustomRect() const;
  // The cell at a client point; false outside the grid.
  bool HitCell(WEXA_POINT pt, int& row, int& col) const;
  bool HitCustom(WEXA_POINT pt) const;
};

// The grid's hot item and its keyboard moves.
constexpr int WEXA_COLOUR_NO_CELL = 0x7FFFFFFF;
enum class WexaColourKey { Return, Space, Escape, PageUp, PageDown, Home, End, Left, Up, Right, Down };
enum class WexaColourKeyResult { Moved, Pick, Cancel };
// What a release of the left button or a picking key does in the grid.
enum class WexaColourPick {
  Nothing,  // nothing (the release of the click that opened the grid)
  Custom,  // run the colour dialog
  Cell,    // take the hot cell's colour and report OK
  Ok,      // report OK with the colour as it is
  Cancel,  // report Cancel
};
struct WEXA_API CWEXAColourPlaceNav {
  int rows = 5, cols = 8;
  int hotRow = WEXA_COLOUR_NO_CELL, hotCol = WEXA_COLOUR_NO_CELL;
  int customHot = 0;
  int buttonDown = 0;  // the left button went down in the grid
  bool HasHotCell() const { return hotRow >= 0 && hotRow < rows && hotCol >= 0 && hotCol < cols; }
  WexaColourKeyResult Key(WexaColourKey key);
  // The mouse at a client point: the hot cell and the custom strip follow
  // it.  TRUE when something changed (a repaint); `newCell` when it entered
  // another cell (whose colour becomes the colour while the button is down).
  bool Track(const WexaColourPlaceGeometry& g, WEXA_POINT pt, bool& newCell);
  void LeaveHot() {
    hotRow = hotCol = WEXA_COLOUR_NO_CELL;
    customHot = 0;
  }
  // The left button came up, `inside` the grid's client area or not.  The
  // first release without a press in the grid is the end of the click that
  // opened it and does nothing.
  WexaColourPick Release(bool inside);
  // Return or Space: the custom strip or the hot cell.
  WexaColourPick Picked() const { return customHot ? WexaColourPick::Custom : WexaColourPick::Cell; }
};

// Box style bits of the combo.
constexpr LONG WEXA_CCB_HILITE_FRAME = 0x1, WEXA_CCB_NARROW_BUTTON = 0x2, WEXA_CCB_SHOW_TEXT = 0x4,
               WEXA_CCB_NOTIFY = 0x8;
struct WexaColourComboLayout {
  WEXA_RECT button, swatch, name;  // name empty without WEXA_CCB_SHOW_TEXT
};
WEXA_API WexaColourComboLayout wexaColourComboLayout(WEXA_SIZE client, LONG style, const WexaColourMetrics& m);
// What a press of the left button on the combo does: a shown grid or edit
// closes without taking anything; otherwise the button or the swatch opens
// the grid, the name opens the edit.
enum class WexaComboClick { Nothing, ClosePlace, CloseEdit, OpenPlace, OpenEdit };
WEXA_API WexaComboClick wexaColourComboClick(bool placeShown, bool editShown, const WexaColourComboLayout& l,
                                             WEXA_POINT pt);
// The command the combo sends its parent when the grid or the edit ends:
// with WEXA_CCB_NOTIFY, the OK or Cancel code when it is not 0; else none (0).
WEXA_API UINT wexaColourComboNotice(bool ok, LONG style, UINT okCode, UINT cancelCode);
// Where the grid of this size opens below the combo (screen coordinates),
// kept inside the work area: moved left or right, above the combo when there
// is no room below.
WEXA_API WEXA_POINT wexaColourPopupPos(const WEXA_RECT& combo, WEXA_SIZE popup, const WEXA_RECT& workArea);

// A colour value that draws the halftone pattern in the swatch.
constexpr COLORREF WEXA_COLOUR_HALFTONE = 0x80000000u;

// ---- the windows ----

class WEXA_API CWEXAColourPlace : public CWEXADoubleBufferWnd {
 public:
  CWEXAColourPlace();
  ~CWEXAColourPlace() override;
  // A child of `parent` (a popup host when it drops down from a combo) at
  // `pos`, sized to its grid.
  bool Create(wxWindow* parent, UINT nID, const wxPoint& pos = wxDefaultPosition);

  COLORREF GetColour() const { return colour_; }
  COLORREF GetColour(int row, int col) const;
  CString GetColourText(int row, int col) const;
  int GetRowCount() const { return table_.rows; }
  int GetColCount() const { return table_.cols; }
  BOOL IsPopup() const;
  wxWindow* GetPopupParent() const { return popupParent_; }
  void SetPopupParent(wxWindow* w) { popupParent_ = w; }
  void SetColour(COLORREF c);
  void SetColourTable(int rows, int cols, const COLORREF* colours, const WCHAR* const* names);
  const WexaColourTable& GetColourTable() const { return table_; }
  void GetPlaceRect(WEXA_RECT& rect) const;
  // Rebuilds the cells' tool tips (one per cell, named as the cell) and repaints.
  void UpdateText();
  CString Colour2Text(COLORREF c) const { return wexaColour2Text(table_, c); }
  COLORREF Text2Colour(CString& text) const { return wexaText2Colour(table_, text); }
  virtual void Draw(wxDC& dc, const wxRect& rect, LONG state, UINT flags);
  // Tracks the point (client coordinates): hot cell, custom strip, and the
  // colour while the left button is down.
  virtual void UpdatePos(UINT flags, const WEXA_POINT& pt);
  const CWEXAColourPlaceNav& Nav() const { return nav_; }
  using CWEXADoubleBufferWnd::Draw;
  // The tool tip of a cell (1-based, row-major), empty for none.
  CString GetToolText(int tool) const;
  // Lets go of the mouse: a press the grid saw is over, so that the release
  // of the click that opens it next time is swallowed again.
  void EndCapture();

  static constexpr UINT MK_LBUTTON = 0x1;

 protected:
  void DrawContent(wxDC& dc, const wxRect& rect) override { Draw(dc, rect, 0, 0); }

 private:
  WexaColourPlaceGeometry Geometry() const;
  void Send(int code);
  int RunCustomDialog();
  void OnMotion(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event) { nav_.buttonDown = 0; }
  // Carries out what a release or a picking key decided.
  void Apply(WexaColourPick pick);
  void OnSysColour(wxSysColourChangedEvent& event);

  std::vector<CString> tips_;
  COLORREF colour_ = 0;
  CWEXAColourPlaceNav nav_;
  WexaColourTable table_;
  wxWindow* popupParent_ = nullptr;
  wxTimer timer_;
};

class CWEXAColourComboBox;

class WEXA_API CWEXAColourEdit : public wxTextCtrl {
 public:
  CWEXAColourEdit();
  bool Create(wxWindow* parent, UINT nID, const wxRect& rect, long style);
  // Draws `text` in the edit's font inside `rect` less the frame and margins.
  virtual void Draw(wxDC& dc, const wxRect& rect, const wxString& text);
  int IsDone() const { return done_; }
  // Starts an editing turn (what taking the focus does): all text selected,
  // Escape goes back to it.
  void Begin();

 private:
  void Finish(int code);
  void OnSetFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  int done_ = 1;
  wxString before_;  // the text when the edit took the focus (Escape goes back to it)
};

class WEXA_API CWEXAColourComboBox : public CWEXADoubleBufferWnd {
 public:
  CWEXAColourComboBox();
  ~CWEXAColourComboBox() override;
  bool Create(DWORD dwStyle, const wxRect& rect, wxWindow* pParent, UINT nID) override;

  COLORREF GetColour() const { return colour_; }
  void GetColour(CString& text) const { text = text_; }
  void SetColour(COLORREF c);
  // Accepted only for a text that reads as a colour and round-trips.
  BOOL SetColour(CString& text);
  void SetColourTable(int rows, int cols, const COLORREF* colours, const WCHAR* const* names);
  LONG GetColourBoxStyle() const { return boxStyle_; }
  LONG SetColourBoxStyle(LONG style);
  UINT GetNotifyCodeOk() const { return okCode_; }
  void SetNotifyCodeOk(UINT c) { okCode_ = c; }
  UINT GetNotifyCodeCancel() const { return cancelCode_; }
  void SetNotifyCodeCancel(UINT c) { cancelCode_ = c; }
  BOOL IsPlaceVisible() const { return popup_ && popup_->IsShown(); }
  BOOL IsEditVisible() const { return edit_ && edit_->IsShown(); }
  BOOL IsHot() const { return hot_; }
  CWEXAColourPlace& GetPlace() { return *place_; }
  wxPopupWindow& GetPlaceHost() { return *popup_; }
  CWEXAColourEdit& GetEdit() { return *edit_; }

  void Draw(wxDC& dc, const wxRect& rect) override;
  virtual void ShowHidePlace(BOOL show, BOOL apply);
  virtual void ShowHideEdit(BOOL show, BOOL apply);

 protected:
  WexaColourComboLayout Layout() const;
  void Finish(bool ok);
  void OnResult(wxCommandEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);

  BOOL hot_ = FALSE;
  LONG boxStyle_ = 0;
  UINT okCode_ = 1, cancelCode_ = 2;
  COLORREF colour_ = 0;
  CString text_;
  wxPopupWindow* popup_ = nullptr;
  CWEXAColourPlace* place_ = nullptr;
  CWEXAColourEdit* edit_ = nullptr;
  wxTimer timer_;
};
