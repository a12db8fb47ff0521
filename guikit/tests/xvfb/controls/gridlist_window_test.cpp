// The grid list window: painting with a derived cell painter, scroll bars,
// keyboard through the window, the pop-up mode, and a screenshot.
#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/timer.h>

#include "shots.h"
#include "wexa/listctrl.h"
#include "wexa/profile.h"

namespace wexatest {
namespace {

// Paints each cell with its coordinates, selected cells in light blue.
class DemoGrid : public CWEXAListControl {
 public:
  void OnDrawItem(wxDC& dc, const WEXA_RECT& cell, LONG row, LONG col, int, LONG, UINT) override {
    bool selected = false;
    // GetSel returns each selected cell through r and c. With an empty selection the loop does not
    // run and the cell is painted white.
    for (LONG i = 0; i < GetSelCount(); ++i) {
      LONG r, c;
      GetSel(i, r, c);
      // The assignment binds last, so both comparisons are joined first, and one match keeps the
      // flag set.
      selected |= r == row && c == col;
    }
    const wxRect rc(cell.left, cell.top, cell.Width(), cell.Height());
    // Without a pen the rectangle has no outline, so the fill colour reaches the cell's edges,
    // where the screenshot is sampled.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(selected ? wxBrush(wxColour(128, 192, 255)) : *wxWHITE_BRUSH);
    dc.DrawRectangle(rc);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawLabel(wxString::Format("%d.%d", int(row), int(col)), rc, wxALIGN_CENTER);
  }
};

void Fill(CWEXAListControl& g, int rows, int cols) {
  for (int c = 0; c < cols; ++c)
    g.InsertCol(c, wexaFromWx(wxString::Format("Column %d", c)), WEXA_LHS_CENTER | WEXA_LHS_VISIBLE | WEXA_LHS_SIZABLE,
                80);
  for (int r = 0; r < rows; ++r)
    g.InsertRow(r, wexaFromWx(wxString::Format("Row %d", r)), WEXA_LHS_LEFT | WEXA_LHS_VISIBLE | WEXA_LHS_SIZABLE, 22);
}

TEST(GridListWindow, PaintsTitlesCellsAndSelection) {
  wxFrame* f = HostFrame("Grid list", wxSize(520, 300));
  auto* grid = new DemoGrid;
  // The extended selections below rely on this style.
  grid->ModifyControlStyle(0, WEXA_LCS_MULTISEL);
  ASSERT_TRUE(grid->Create(f, wxID_ANY, wxPoint(0, 0), f->GetClientSize()));
  Fill(*grid, 40, 8);
  grid->Sel(1, 1, 0);
  grid->Sel(3, 2, WEXA_SEL_EXTEND);
  // Layout may lag behind showing the frame, so wait until the last visible row is known before
  // checking the view.
  ASSERT_TRUE(WaitFor([grid] { return grid->IsShownOnScreen() && grid->GetBottom_() > 0; }));
  // The vertical bar spans all rows; the view holds what fits.
  EXPECT_EQ(grid->GetScrollRange(wxVERTICAL), 40 * 22);
  EXPECT_GT(grid->GetBottom_(), 5);
  EXPECT_LT(grid->GetBottom_(), 40);

  grid->SetFocus();
  wxKeyEvent down(wxEVT_KEY_DOWN);
  down.m_keyCode = WXK_DOWN;
  grid->GetEventHandler()->ProcessEvent(down);
  EXPECT_EQ(grid->GetCurRow(), 2);  // from the current cell, the anchor (1, 1)
  // A plain arrow key drops the extended block of 3 * 2 cells and leaves one, so the block is
  // selected again before the screenshot.
  EXPECT_EQ(grid->GetSelCount(), 1);
  grid->Sel(1, 1, 0);
  grid->Sel(3, 2, WEXA_SEL_EXTEND);

  const wxImage img = Shot(f, "wexa-gridlist.png");
  WEXA_RECT cell;
  grid->GetItemRect(2, 2, cell);
  // Turns cell coordinates into screenshot coordinates by adding the grid's offset within the
  // frame. Three pixels in from the corner keeps clear of the centred label. Cell (2, 2) lies
  // inside the block from (1, 1) to (3, 2), while (2, 4) below lies outside it.
  const wxPoint at = grid->GetScreenPosition() - f->GetScreenPosition() + wxPoint(cell.left + 3, cell.top + 3);
  EXPECT_TRUE(PixelIs(img, at.x, at.y, 128, 192, 255));
  grid->GetItemRect(2, 4, cell);
  const wxPoint off = grid->GetScreenPosition() - f->GetScreenPosition() + wxPoint(cell.left + 3, cell.top + 3);
  EXPECT_TRUE(PixelIs(img, off.x, off.y, 255, 255, 255));
  f->Destroy();
  Pump();
}

TEST(GridListWindow, PopupEndsWithEnterOrEscape) {
  wxFrame* f = HostFrame("Pop-up grid", wxSize(300, 200));
  for (const auto& [key, want] : {std::pair{WEXA_VK_RETURN, 1}, std::pair{WEXA_VK_ESCAPE, 2}}) {
    DemoGrid grid;
    Fill(grid, 5, 2);
    // The keys arrive while the pop-up's own loop runs.
    const UINT k = key;
    wxTimer press;
    // The lambda captures the plain copy k, as capturing a structured binding is not portable.
    press.Bind(wxEVT_TIMER, [&grid, k](wxTimerEvent&) {
      grid.KeyDown(WEXA_VK_DOWN);
      grid.KeyDown(k);
    });
    // Must be started before Popup, which returns only when the pop-up ends. The timer fires
    // inside that loop, and without its keys the test would hang.
    press.StartOnce(50);
    const wxRect r(f->GetScreenPosition() + wxPoint(20, 20), wxSize(220, 120));
    EXPECT_EQ(grid.Popup(r, f, 100), want);
    // Down moves from row 0 to row 1, and the move stays even when Escape ends the pop-up.
    EXPECT_EQ(grid.GetCurRow(), 0 + 1);
    EXPECT_FALSE(grid.IsPopup());
  }
  f->Destroy();
  Pump();
}

}  // namespace
}  // namespace wexatest
