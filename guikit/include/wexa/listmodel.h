#pragma once
// The grid list's logic without a window: row and column records, the page
// and scroll rules, the selection, the keyboard and the mouse (separator
// zones, resizing, auto-scroll).  CWEXAListControl adapts it to a window; the
// empty virtual hooks are what a derived grid overrides.
#include <vector>

#include "platform/cstring.h"
#include "wexa/ctlgeom.h"
#include "wexa/export.h"

// One row or column.
struct tagWEXA_LHI {
  LONG size = 0;
  LONG style = 0;
  CString text;
};
// One selected cell.
struct tagWEXA_LCCI {
  LONG row = 0;
  LONG col = 0;
  friend bool operator==(const tagWEXA_LCCI&, const tagWEXA_LCCI&) = default;
};

// Header style bits.
enum : LONG {
  WEXA_LHS_LEFT = 0x01, WEXA_LHS_RIGHT = 0x02, WEXA_LHS_CENTER = 0x04, WEXA_LHS_SIZABLE = 0x08,
  WEXA_LHS_VISIBLE = 0x10,
};
// Control style bits.
enum : LONG {
  WEXA_LCS_HGRID = 0x0001, WEXA_LCS_VGRID = 0x0002, WEXA_LCS_ROWSIZE = 0x0004, WEXA_LCS_COLSIZE = 0x0008,
  WEXA_LCS_MULTISEL = 0x0010, WEXA_LCS_ROWTITLES = 0x0020, WEXA_LCS_COLTITLES = 0x0040,
  WEXA_LCS_ROWSIZEALL = 0x0100, WEXA_LCS_COLSIZEALL = 0x0200, WEXA_LCS_HSCROLL = 0x0400,
  WEXA_LCS_VSCROLL = 0x0800, WEXA_LCS_ROWKEEPSUM = 0x1000, WEXA_LCS_COLKEEPSUM = 0x2000,
  WEXA_LCS_HPIXEL = 0x4000, WEXA_LCS_VPIXEL = 0x8000, WEXA_LCS_DEFAULT = 0x4F6F,
};
// Sel flags.
enum : LONG { WEXA_SEL_EXTEND = 0x1, WEXA_SEL_TOGGLE = 0x2 };
// Resizing the title column or row.
constexpr LONG WEXA_LIST_TITLE = 0x7FFFFFFF;

struct WexaScrollInfo {
  LONG min = 0, max = 0, page = 0, pos = 0;
  friend bool operator==(const WexaScrollInfo&, const WexaScrollInfo&) = default;
};

class WEXA_API CWEXAListModel {
 public:
  // colTitleHeight: the menu-bar height plus four window borders.
  explicit CWEXAListModel(LONG colTitleHeight = 27);
  virtual ~CWEXAListModel() = default;

  // Records.
  void InsertRow(LONG index, LPCWSTR text, LONG style, LONG height, int redraw = 0);
  void InsertCol(LONG index, LPCWSTR text, LONG style, LONG width, int redraw = 0);
  void DeleteRow(LONG index);
  void DeleteCol(LONG index);
  void DeleteAllRows();
  void DeleteAllCols();
  void SetRowText(LONG row, LPCWSTR text, LONG style, int redraw = 0);
  void SetColText(LONG col, LPCWSTR text, LONG style, int redraw = 0);
  void SetRowHeight(LONG row, LONG h);
  void SetColWidth(LONG col, LONG w);
  void ModifyRowStyle(LONG row, LONG remove, LONG add, int update = 0);
  void ModifyColStyle(LONG col, LONG remove, LONG add, int update = 0);
  LONG GetRowHeight(LONG row) const { return hdr_[kRows][row].size; }
  LONG GetColWidth(LONG col) const { return hdr_[kCols][col].size; }
  LONG GetRowStyle(LONG row) const { return hdr_[kRows][row].style; }
  LONG GetColStyle(LONG col) const { return hdr_[kCols][col].style; }
  LONG IsRowStyle(LONG row, LONG bits) const { return GetRowStyle(row) & bits; }
  LONG IsColStyle(LONG col, LONG bits) const { return GetColStyle(col) & bits; }
  const CString& GetRowText(LONG row) const { return hdr_[kRows][row].text; }
  const CString& GetColText(LONG col) const { return hdr_[kCols][col].text; }
  LONG GetRowCount() const { return Count(kRows); }
  LONG GetColCount() const { return Count(kCols); }
  void SetRowWidth(LONG w);
  LONG GetRowWidth() const;
  void SetColHeight(LONG h);
  LONG GetColHeight() const;
  void ModifyControlStyle(LONG remove, LONG add) { style_ = (style_ & ~remove) | add; }
  LONG IsControlStyle(LONG bits) const { return style_ & bits; }
  void SetMargins(LONG x, LONG y);
  LONG GetMarginX() const { return marginX_; }
  LONG GetMarginY() const { return marginY_; }
  void GetItemRect(LONG row, LONG col, WEXA_RECT& r) const;

  // Selection.
  LONG GetCurRow() const { return sel_.empty() ? -1 : sel_.back().row; }
  LONG GetCurCol() const { return sel_.empty() ? -1 : sel_.back().col; }
  virtual LONG GetSelFirstRow() const;
  virtual LONG GetSelLastRow() const;
  virtual LONG GetSelFirstCol() const;
  virtual LONG GetSelLastCol() const;
  virtual LONG GetSelCount() const { return LONG(sel_.size()); }
  virtual void GetSel(LONG i, LONG& row, LONG& col) const;
  virtual void Sel(LONG row, LONG col, LONG flags);

  // Hooks, empty here.
  virtual void OnSelItem(LONG row, LONG col, int selected, LONG flags) {}
  virtual void OnKeyItem(LONG curRow, LONG curCol, LONG key) {}
  virtual void OnInsertRow(LONG) {}
  virtual void OnDeleteRow(LONG) {}
  virtual void OnInsertCol(LONG) {}
  virtual void OnDeleteCol(LONG) {}
  virtual void OnClickItem(LONG row, LONG col, LONG flags, const WEXA_POINT& pt, const WEXA_RECT& cell) {}
  virtual void OnDblClickItem(LONG row, LONG col, LONG flags, const WEXA_POINT& pt, const WEXA_RECT& cell) {}

  // Input, in client coordinates.  The window adapter calls these.
  void KeyDown(UINT key);
  void KeyUp(UINT key);
  void VScroll(UINT code, LONG thumbPos = 0);
  void HScroll(UINT code, LONG thumbPos = 0);
  void ButtonDown(WEXA_POINT pt, bool ctrl, bool shift);
  void MouseMove(WEXA_POINT pt, bool leftHeld);
  void ButtonUp(WEXA_POINT pt);
  void DoubleClick(WEXA_POINT pt, bool ctrl, bool shift);
  void AutoScrollTick(WEXA_POINT pt);
  void CaptureLost();
  // 0 no separator under the point, 1 a row separator, 2 a column separator.
  int SeparatorAt(WEXA_POINT pt) const;
  // Cell under the point; false over titles or empty space.
  bool CellAt(WEXA_POINT pt, LONG& row, LONG& col) const;

  // Window state the adapter keeps current.
  void SetWindow(bool exists, LONG cx, LONG cy);
  void Resized(LONG cx, LONG cy);
  bool HasWindow() const { return window_; }
  WEXA_SIZE GetModelClientSize() const { return {cx_, cy_}; }
  const WexaScrollInfo& GetVScrollInfo() const { return bar_[kRows]; }
  const WexaScrollInfo& GetHScrollInfo() const { return bar_[kCols]; }
  void SetPopupMode(bool popup) { popup_ = popup; popupOpening_ = popup ? 1 : 0; }
  bool InPopupMode() const { return popup_; }
  bool IsResizing() const { return resizeAxis_ >= 0; }

  // Page and scroll helpers.
  LONG GetTop(LONG row) const { return PageStart(kRows, row); }
  LONG GetBottom(LONG row) const { return PageEnd(kRows, row); }
  LONG GetLeft(LONG col) const { return PageStart(kCols, col); }
  LONG GetRight(LONG col) const { return PageEnd(kCols, col); }
  void SetTop(LONG row) { SetFirst(kRows, row); }
  void SetLeft(LONG col) { SetFirst(kCols, col); }
  void CheckTop() { CheckFirst(kRows); }
  void CheckLeft() { CheckFirst(kCols); }
  void UpdateVScroll() { UpdateBar(kRows); }
  void UpdateHScroll() { UpdateBar(kCols); }
  void ScrollShift();
  LONG GetRowNeighbour(LONG& y) const { return Neighbour(kRows, y); }
  LONG GetColNeighbour(LONG& x) const { return Neighbour(kCols, x); }
  // First row (column) of the last page: the last row ends the view, and
  // scrolling never moves further.
  LONG GetLastPageTop() const { return FirstOfPageEndingAt(kRows, Count(kRows) - 1); }
  LONG GetLastPageLeft() const { return FirstOfPageEndingAt(kCols, Count(kCols) - 1); }
  LONG GetTop_() const { return first_[kRows]; }
  void SetTop_(LONG v) { first_[kRows] = v; }
  LONG GetBottom_() const { return end_[kRows]; }
  void SetBottom_(LONG v) { end_[kRows] = v; }
  LONG GetLeft_() const { return first_[kCols]; }
  void SetLeft_(LONG v) { first_[kCols] = v; }
  LONG GetRight_() const { return end_[kCols]; }
  void SetRight_(LONG v) { end_[kCols] = v; }
  LONG GetOffsetX_() const { return offset_[kCols]; }
  void SetOffsetX_(LONG v) { offset_[kCols] = v; }
  LONG GetOffsetY_() const { return offset_[kRows]; }
  void SetOffsetY_(LONG v) { offset_[kRows] = v; }
  // Pixel position of a visible row's top (column's left) edge, counting
  // from the client edge; rows above top count negative.
  LONG RowEdge(LONG row) const { return Edge(kRows, row); }
  LONG ColEdge(LONG col) const { return Edge(kCols, col); }

 protected:
  // Window work, empty without a window adapter.
  virtual void WndInvalidate() {}
  virtual void WndScrollBar(bool vertical) {}
  virtual void WndCapture(bool on) {}
  virtual void WndAutoScrollTimer(bool on) {}
  virtual void WndEndPopup(int result) {}

 private:
  static constexpr int kRows = 0, kCols = 1;
  static constexpr int Other(int a) { return 1 - a; }
  LONG Count(int a) const { return LONG(hdr_[a].size()); }
  bool Visible(int a, LONG i) const { return (hdr_[a][i].style & WEXA_LHS_VISIBLE) != 0; }
  LONG TitleExtent(int a) const;  // column-title height (rows) or row-title width (cols)
  LONG Available(int a) const;
  LONG PageStart(int a, LONG e) const;
  LONG PageEnd(int a, LONG t) const;
  LONG FirstOfPageEndingAt(int a, LONG last) const;
  void SetFirst(int a, LONG t);
  void ScrollTo(int a, LONG t);
  void CheckFirst(int a);
  void UpdateBar(int a);
  LONG Neighbour(int a, LONG& pos) const;
  LONG Edge(int a, LONG i) const;
  void Insert(int a, LONG index, LPCWSTR text, LONG style, LONG size);
  void Delete(int a, LONG index);
  void DeleteAll(int a);
  void CutSelection();
  void Scroll(int a, UINT code, LONG thumbPos);
  LONG Extreme(bool col, bool last) const;
  // Separator zone under the point: axis and index (WEXA_LIST_TITLE for the
  // title edge); false when none.
  bool ZoneAt(WEXA_POINT pt, int& axis, LONG& index) const;
  void DragTo(WEXA_POINT pt);
  LONG Coord(int a, WEXA_POINT pt) const { return a == kRows ? pt.y : pt.x; }
  LONG ClientExtent(int a) const { return a == kRows ? cy_ : cx_; }
  void InvokeHook(int a, bool insert, LONG index);

  LONG style_ = WEXA_LCS_DEFAULT;
  LONG marginX_ = 5, marginY_ = 2;
  LONG modifier_ = 0;
  int resizeAxis_ = -1;  // axis of the separator being dragged, -1 none
  LONG resizeIndex_ = -1;  // its row or column, WEXA_LIST_TITLE for the title edge
  LONG dragOrigin_ = 0;
  std::vector<tagWEXA_LHI> hdr_[2];
  LONG rowWidth_ = 100;
  LONG colHeight_;
  LONG first_[2] = {0, 0};
  LONG end_[2] = {0, 0};
  LONG offset_[2] = {0, 0};
  std::vector<tagWEXA_LCCI> sel_;
  int popupOpening_ = 0;
  bool popup_ = false;
  bool window_ = false;
  LONG cx_ = 0, cy_ = 0;
  WexaScrollInfo bar_[2];
};
