#pragma once
// Docking without windows: the rows of one dock area (which bar stands in
// which row at which position, where a dropped rectangle lands, where each
// bar and its gripper go) and the mouse drag of a bar (when a docked bar
// leaves its area and floats, where a floating bar's window follows the
// mouse, and which area takes the bar when the button is let go).  The dock
// areas and the frame adapt them to wx windows.
#include <functional>
#include <vector>

#include "wexa/export.h"
#include "wexa/placement.h"
#include "wexa/profile.h"

// ---- rows of one dock area ----

class WEXA_API CWEXADockRows {
 public:
  using Key = const void*;  // a bar, compared by address only
  struct BarInfo {
    WEXA_SIZE size;  // along the area's rows: cx for a horizontal area
    bool shown = true;
    bool gripper = false;  // a drag handle stands before the bar
  };
  using InfoOf = std::function<BarInfo(Key)>;
  struct Placed {
    Key bar;
    WEXA_RECT rect;     // in the area's coordinates
    WEXA_RECT gripper;  // empty without one
  };
  // The width of a gripper along the row.
  static constexpr LONG kGripper = 8;

  explicit CWEXADockRows(bool horz) : horz_(horz) {}
  bool IsHorz() const { return horz_; }

  // Puts the bar into row `row` (a row past the last makes a new one) at
  // position `pos` along it, ordered by position; the bar leaves any row it
  // stood in first, and rows left empty go.
  void Insert(Key bar, int row, LONG pos);
  void Remove(Key bar);
  bool Holds(Key bar) const { return RowOf(bar) >= 0; }
  int RowOf(Key bar) const;
  LONG PosOf(Key bar) const;  // -1 when not held
  int RowCount() const { return int(rows_.size()); }
  std::vector<Key> Bars() const;

  // Where a bar dropped at `across` (its offset across the area) and
  // `along` goes: the row that offset falls in, a new first row before the
  // first, a new last row after the last.  The bar being moved counts with
  // its size even while hidden.
  void Drop(Key bar, LONG across, LONG along, const InfoOf& info);

  // The thickness of the area: the sum of the rows' thickest shown bars.
  LONG Thickness(const InfoOf& info) const;
  // Each shown bar's place: rows one after another across the area, bars
  // at their position or right after the bar before, each behind its
  // gripper.
  std::vector<Placed> Layout(const InfoOf& info) const;

 private:
  struct Slot {
    Key bar;
    LONG pos;
  };
  LONG RowThickness(const std::vector<Slot>& row, const InfoOf& info, Key counted) const;
  bool horz_;
  std::vector<std::vector<Slot>> rows_;
};

// ---- dragging a bar with the mouse ----

// One dock area as the drag sees it: its id and screen rectangle.
struct WexaDockZone {
  UINT dockBarId = 0;
  WEXA_RECT rect;
};

class WEXA_API CWEXABarDragModel {
 public:
  // The mouse moves this far (either way) before a press becomes a drag.
  static constexpr LONG kStartDistance = 4;
  // A dock area catches a bar this far beyond its inner edge (an empty one
  // this deep from the frame's edge).
  static constexpr LONG kCatchDepth = 16;

  struct Step {
    enum Kind { None, Float, MoveFloat, Dock } kind = None;
    UINT dockBarId = 0;  // Dock: the area that takes the bar
    // Float/MoveFloat: the floating window's corner.  Dock: along the area
    // the bar's corner, across it the pointer (which picks the row).
    WEXA_POINT at;
  };

  // The button went down at `pointer` on a bar whose window's top-left
  // corner is `barOrigin`; a floating bar's window has a caption of
  // `captionHeight` above the bar.
  void Begin(WEXA_POINT pointer, WEXA_POINT barOrigin, bool floating, LONG captionHeight);
  // The mouse moved: a docked bar that left every dock area floats, a
  // floating one's window follows the mouse.
  Step Move(WEXA_POINT pointer, const std::vector<WexaDockZone>& zones);
  // The button came up: over a dock area the bar docks there; elsewhere a
  // floating bar stays where it is.  Nothing for a press that never moved.
  Step Release(WEXA_POINT pointer, const std::vector<WexaDockZone>& zones);
  bool IsFloating() const { return floating_; }
  bool HasMoved() const { return moved_; }

  // The dock area under the point (top, bottom, left, right in that order),
  // each grown by kCatchDepth towards the middle; 0 for none.
  static UINT ZoneAt(WEXA_POINT p, const std::vector<WexaDockZone>& zones);

 private:
  WEXA_POINT FloatCorner(WEXA_POINT pointer) const;
  WEXA_POINT start_;
  WEXA_POINT grab_;  // the pointer less the bar's corner
  bool floating_ = false;
  bool moved_ = false;
  LONG caption_ = 0;
};

// ---- saved bar state ----

// Where one bar stood: its dock area, row and position, or for a floating
// bar (AFX_IDW_DOCKBAR_FLOAT) its window's screen position.
struct WexaBarState {
  UINT barId = 0;
  bool visible = true;
  UINT dockBarId = AFX_IDW_DOCKBAR_TOP;
  int row = 0;
  LONG pos = 0;
  WEXA_POINT floatAt;
  friend bool operator==(const WexaBarState&, const WexaBarState&) = default;
};
// Sections "<prefix>-Summary" (value "Bars") and "<prefix>-Bar<n>" (values
// "BarID", "Visible", "DockBarID", then "Row" and "Pos" or "FloatX" and
// "FloatY").
WEXA_API void wexaSaveBarState(CWEXAProfile& profile, LPCWSTR prefix, const std::vector<WexaBarState>& bars);
// The saved entries in order, at most 256; an entry without a bar id or
// with an unknown dock id is left out.
WEXA_API std::vector<WexaBarState> wexaLoadBarState(const CWEXAProfile& profile, LPCWSTR prefix);
