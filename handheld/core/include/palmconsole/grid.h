#pragma once
// The wall grid page without its window: where each cell lies, which cell a
// point hits, how each cell looks, and selection by the stylus.
#include <cstdint>

#include "palmconsole/wall_model.h"

namespace palmconsole {

struct GridRect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
};

struct GridCell {
  LONG row = -1, col = -1;
  bool valid() const { return row >= 0 && col >= 0; }
  bool operator==(const GridCell&) const = default;
};

// Cells of a model of `rows` x `cols` over a client rectangle.  Column j
// starts at left + j * w, row i at top + i * h (w and h real), and each cell
// is drawn one pixel wider and higher so that neighbours overlap.
class GridGeometry {
 public:
  GridGeometry(const GridRect& client, DWORD rows, DWORD cols) : client_(client), rows_(rows), cols_(cols) {}

  // False for a model or a client area without rows or columns: nothing is
  // drawn and no point hits a cell.
  bool Drawable() const { return rows_ > 0 && cols_ > 0 && client_.Width() > 0 && client_.Height() > 0; }
  double CellWidth() const { return double(client_.Width()) / cols_; }
  double CellHeight() const { return double(client_.Height()) / rows_; }
  // The pixels of a cell as drawn.
  GridRect CellRect(DWORD row, DWORD col) const;
  // The cell under a point; offsets past the area count as its last pixel,
  // negative ones as 0.  An invalid cell when nothing is drawable.
  GridCell HitTest(LONG x, LONG y) const;

 private:
  GridRect client_;
  DWORD rows_, cols_;
};

// How one cell is painted.
struct CellLook {
  uint32_t fill = 0;    // 0xRRGGBB
  int statePicture = -1;  // the panel's state 0..4 when its picture is drawn, else -1
  bool links[4] = {};   // group links towards left, down, right, up
  bool selectedFrame = false;
};
CellLook LookOfCell(const CHandheldWallModel& model, DWORD row, DWORD col);
// The colour of the whole page when the model has no rows or columns.
constexpr uint32_t kEmptyGridColour = 0x208020;

// Selection by the stylus.  Each call returns true when a selected bit
// changed; the model's selection list is then rebuilt from the bits.
class GridSelector {
 public:
  bool StylusDown(CHandheldWallModel& model, GridCell cell, bool control);
  bool StylusMove(CHandheldWallModel& model, GridCell cell, bool control);
  // Ends dragging (stylus up or loss of capture); true when it was dragging.
  bool StylusUp();
  bool Dragging() const { return dragging_; }

 private:
  bool dragging_ = false;
  GridCell anchor_, last_;
};

}  // namespace palmconsole
