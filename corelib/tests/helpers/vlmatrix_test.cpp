// The two-dimensional container: row-major cells, bounds-checked access, and
// resizing that keeps every cell at its (row, column).
#include <gtest/gtest.h>

#include "vcore/vlmatrix.h"

namespace {

VLMatrix<int> Numbered(DWORD rows, DWORD cols) {
  VLMatrix<int> m;
  m.Resize(rows, cols, 0);
  for (DWORD r = 0; r < rows; ++r)
    for (DWORD c = 0; c < cols; ++c) *m.At(r, c) = int(10 * r + c);
  return m;
}

TEST(VLMatrix, KeepsCellsRowByRowAndRefusesCellsOutside) {
  VLMatrix<int> m = Numbered(2, 3);
  EXPECT_EQ(m.GetRows(), 2u);
  EXPECT_EQ(m.GetCols(), 3u);
  EXPECT_EQ((std::vector<int>(m.items().begin(), m.items().end())), (std::vector<int>{0, 1, 2, 10, 11, 12}));
  EXPECT_EQ(m.At(2, 0), nullptr);
  EXPECT_EQ(m.At(0, 3), nullptr);
}

TEST(VLMatrix, ResizeKeepsEachCellAndFillsNewOnes) {
  struct Case {
    DWORD rows, cols;
    std::vector<int> cells;
  } cases[] = {
      {3, 4, {0, 1, 2, -1, 10, 11, 12, -1, -1, -1, -1, -1}},  // grown both ways
      {1, 2, {0, 1}},                                          // shrunk both ways
      {2, 1, {0, 10}},                                         // one column left
      {0, 0, {}},                                              // emptied
      {0, 5, {}},                                              // no rows: no cells
  };
  for (const Case& c : cases) {
    VLMatrix<int> m = Numbered(2, 3);
    m.Resize(c.rows, c.cols, -1);
    EXPECT_EQ((std::vector<int>(m.items().begin(), m.items().end())), c.cells) << c.rows << "x" << c.cols;
  }
}

}  // namespace
