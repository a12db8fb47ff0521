#pragma once
// The wall grid without a window: which cell a point falls in, where a cell
// is drawn, its background and its text lines, and the selection gestures
// of mouse and keyboard on the wall model.  The wx view only adapts these.
#include <optional>
#include <vector>

#include "platform/cstring.h"
#include "wallconsole/client_doc.h"
#include "wallconsole/client_panels_info.h"

struct GridCell {
  LONG row = -1;
  LONG col = -1;
  bool valid() const { return row >= 0 && col >= 0; }
  bool operator==(const GridCell&) const = default;
};

struct GridRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The cell under (x, y) in a client area of width x height showing a wall of
// rows x cols.  With `clamp` a point outside the area takes the nearest
// edge cell; without it such a point has no cell.  An empty wall or an area
// of zero size has no cell at all (nothing is divided by zero).
GridCell GridCellAt(int x, int y, int width, int height, DWORD rows, DWORD cols, bool clamp);
// The rectangle of a cell (right and bottom exclusive); empty for an empty
// wall or area.
GridRect GridCellRect(DWORD row, DWORD col, int width, int height, DWORD rows, DWORD cols);

// The rectangles to redraw after an update that names the panels whose
// records changed: each one's cell grown by kGridMarkReach pixels on every
// side and cut to the area (in a cell smaller than its marks' insets the
// selection and cursor marks may reach that far beyond it), positions
// outside the wall skipped.  None (nullopt) means the whole area: an update
// of more than kGridMostHintCells cells costs more cell by cell than a full
// redraw.
constexpr int kGridMarkReach = 2;
constexpr size_t kGridMostHintCells = 64;
std::optional<std::vector<GridRect>> GridUpdateRects(const PanelUpdateHint& hint, int width, int height, DWORD rows,
                                                     DWORD cols);

// Cell backgrounds of a panel that is on, by source position (DVI, DTV, PC,
// DVD, SVIDEO, VIDEO).
extern const COLORREF kGridSourceColours[6];
// The background of a panel: its source colour while it is enabled and on,
// `standard` for any other enabled panel, `disabled` for a disabled one.
COLORREF GridCellBackground(const _OnePanelInfo3& panel, COLORREF standard, COLORREF disabled);
// A panel's state as the grid and the quick bar show it: the lines of the
// cell (the first is the state line of the quick bar).  `live`: the document
// is attached, so a panel that initialises or is being asked about will be
// reported on; offline nobody reports, and the state last known is shown
// without a wait.  None for a state without text.
std::vector<CString> GridStateLines(LONG state, bool live);
// The text lines of a panel's cell, at most `maxLines` of them (state lines
// first, then port, then id); `live` as above.
std::vector<CString> GridCellLines(const _OnePanelInfo3& panel, size_t maxLines, bool live);

// The view's selection state and the gestures that change it.  Every change
// rebuilds the model's selection list.  Functions return true when the
// selection or the cursor changed (the view then redraws).
class GridSelection {
 public:
  explicit GridSelection(_ClientPanelsInfo& wall) : wall_(wall) {}

  enum class Press { Select, Drag, None };
  // Left button down on `cell`.  Alt on a selected panel while offline
  // starts a drag (Press::Drag) and changes nothing yet.  Shift selects the
  // rectangle from the anchor to the cell (kept beside the rest with Ctrl),
  // Ctrl toggles the cell, a plain click selects the cell alone.
  Press LeftDown(GridCell cell, bool ctrl, bool shift, bool alt, bool offline, bool* changed);
  // The pointer moved to `cell` while the button is held: the rubber band
  // from the press cell follows it.
  bool MouseMove(GridCell cell);
  // Button released; after a press that would have dragged but did not, the
  // press counts as a click.
  bool LeftUp(GridCell cell, bool ctrl, bool dragStarted);
  // Capture lost: gestures end.
  void Cancel() { selecting_ = pendingDrag_ = false; }

  enum Key { kLeft, kUp, kRight, kDown, kSpace, kOther };
  bool KeyDown(Key key, bool shift, bool ctrl);

  bool Selecting() const { return selecting_; }
  bool DragPending() const { return pendingDrag_; }
  GridCell Cursor() const { return cursor_; }
  GridCell Anchor() const { return anchor_; }
  // After a change of the wall's size: the cursor and anchor stay inside.
  void SetCursor(GridCell cell);
  void KeepInside();

  // What the gestures changed since the grid was last told: the cells whose
  // selection changed and the cursor's old and new cell, as an update hint;
  // none (nullopt) when more changed than a hint is worth, so the whole grid
  // is redrawn.  The changes are then taken as shown.
  std::optional<PanelUpdateHint> TakeChanges();
  // The whole grid was redrawn: nothing is pending, the cursor shows where
  // it is now.
  void Shown();

 private:
  void Touch(GridCell c);
  _OnePanelInfo3* At(GridCell c);
  bool SetSelected(GridCell c, bool on);
  bool ClearAll();
  bool SelectRect(GridCell a, GridCell b, bool on);
  bool ClickCell(GridCell cell, bool ctrl);

  _ClientPanelsInfo& wall_;
  GridCell press_{0, 0}, band_{0, 0}, cursor_{0, 0}, anchor_{0, 0};
  bool selecting_ = false;
  bool pendingDrag_ = false;
  // The changes not yet shown (see TakeChanges).
  std::vector<_PanelSelectionInfo> changed_;
  bool tooManyChanged_ = false;
  GridCell shownCursor_{0, 0};
};

// What a drop on the grid does.  While the document is attached every drop
// is refused (panels and files alike: both would change the wall under the
// service).  Ctrl means copy, both when a drag of panels starts and when it
// is dropped; without it panels move.  Files are opened (a copy).
enum class GridDropData { Panels, Files, Other };
enum class GridDropEffect { None, Copy, Move };
GridDropEffect GridDropAnswer(GridDropData data, bool attached, bool ctrl);
