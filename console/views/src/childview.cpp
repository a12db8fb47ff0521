// The wall grid view.
#include "wallviews/childview.h"

#include <algorithm>
#include <cstring>

#include <wx/control.h>
#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "wallconsole/clipboard.h"
#include "wallconsole/doc_commands.h"
#include "wexa/data.h"
#include "wexa/wxconv.h"

namespace {

// A function static, so the format is registered under its name at the first use, not while the
// program loads. Drag source and drop target both come here and so compare the same format.
const wxDataFormat& PanelsFormat() {
  static const wxDataFormat format(wexaToWx(CString(kPanelsClipboardFormat)));
  return format;
}

// The grid's drop target: panels in the console's format, or files.
class GridDropTarget : public wxDropTarget {
 public:
  // The drop target owns the composite and the composite owns its two parts, so the raw pointers
  // kept here are for reading only and must not be deleted. Panels are added as the preferred
  // format.
  explicit GridDropTarget(CChildView* view) : view_(view) {
    auto* both = new wxDataObjectComposite;
    panels_ = new wxCustomDataObject(PanelsFormat());
    files_ = new wxFileDataObject;
    both->Add(panels_, true);
    both->Add(files_);
    composite_ = both;
    SetDataObject(both);
  }

  wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult def) override { return Answer(def); }
  wxDragResult OnEnter(wxCoord, wxCoord, wxDragResult def) override { return Answer(def); }

  // The value returned reaches the drag's source: after a move it gives up its panels. A drop that
  // fails or is refused must therefore return wxDragNone, and a successful one the effect that was
  // carried out.
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override {
    const wxDragResult answer = Answer(def);
    if (answer == wxDragNone || !GetData()) return wxDragNone;
    if (composite_->GetReceivedFormat() == PanelsFormat()) {
      const BYTE* data = static_cast<const BYTE*>(panels_->GetData());
      std::vector<BYTE> block(data, data + panels_->GetSize());
      return view_->DropPanels(wxPoint(x, y), block, answer == wxDragMove) ? answer : wxDragNone;
    }
    // Dropped files are reported as copied even if a move was suggested, so the source has no
    // reason to remove them.
    return view_->DropFiles(files_->GetFilenames()) ? wxDragCopy : wxDragNone;
  }

 private:
  // The suggested effect is not used: the view decides from the format both sides share and the
  // Ctrl key, read from the keyboard because wx does not pass it. Hovering and dropping both ask
  // here, so the pointer shows what the drop will do.
  wxDragResult Answer(wxDragResult def) {
    const wxDataFormat offered = GetMatchingPair();
    GridDropData data = GridDropData::Other;
    if (offered == PanelsFormat())
      data = GridDropData::Panels;
    else if (offered == wxDF_FILENAME)
      data = GridDropData::Files;
    const bool ctrl = wxGetKeyState(WXK_CONTROL);
    switch (view_->DropAnswer(data, ctrl)) {
      case GridDropEffect::Copy: return wxDragCopy;
      case GridDropEffect::Move: return wxDragMove;
      default: return wxDragNone;
    }
  }
  CChildView* view_;
  wxDataObjectComposite* composite_;
  wxCustomDataObject* panels_;
  wxFileDataObject* files_;
};

}  // namespace

// wxWANTS_CHARS lets the arrow keys reach OnKeyDown instead of moving the focus. The full repaint
// on resize is needed because a new size moves the edges of cells everywhere, not just in the
// strip uncovered. The host's document must exist already, since the selection is built on its
// panels.
CChildView::CChildView(IGridViewHost* host, wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      host_(host),
      selection_(host->Doc().m_panels) {
  // No background is erased before a paint; OnPaint copies finished pixels over each part, which
  // avoids flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetDropTarget(new GridDropTarget(this));
  Bind(wxEVT_PAINT, &CChildView::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CChildView::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CChildView::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CChildView::OnLeftUp, this);
  Bind(wxEVT_LEFT_DCLICK, &CChildView::OnDoubleClick, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CChildView::OnCaptureLost, this);
  Bind(wxEVT_KEY_DOWN, &CChildView::OnKeyDown, this);
  Bind(wxEVT_CONTEXT_MENU, &CChildView::OnContextMenu, this);
}

// A window must not be destroyed while it holds the mouse, which happens if the view goes in the
// middle of a selection.
CChildView::~CChildView() {
  if (HasCapture()) ReleaseMouse();
}

int CChildView::NoteHeight() const {
  if (!host_->Doc().WallOutdated()) return 0;
  // The same bold font as DrawOutdatedNote uses, so the band fits its text. A text 17 pixels high
  // gives a band of 25, four pixels free above and below.
  wxFont bold = (wexaData.fontDefaultGui.IsOk() ? wexaData.fontDefaultGui : *wxNORMAL_FONT).Bold();
  int width = 0, height = 0;
  GetTextExtent(kOutdatedWallNote, &width, &height, nullptr, nullptr, &bold);
  return height + 8;
}

wxRect CChildView::GridArea() const {
  const wxSize s = GetClientSize();
  // In a window lower than the band, the band takes all of it and the cells get height 0, never a
  // negative one: a band of 25 in a height of 10 gives 10 and 0.
  const int note = std::min(NoteHeight(), std::max(s.y, 0));
  return wxRect(0, note, s.x, s.y - note);
}

GridCell CChildView::CellAt(const wxPoint& p, bool clamp) const {
  const wxRect area = GridArea();
  const _ClientPanelsInfo& wall = host_->Doc().m_panels;
  // The grid model knows nothing of the band, so the point is moved into the grid's own
  // coordinates. With a band of 25, y = 10 becomes -15, which is above the first row.
  return GridCellAt(p.x, p.y - area.y, area.width, area.height, wall.GetRows(), wall.GetCols(), clamp);
}

namespace {

wxRect ToWx(const GridRect& r) { return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Beyond this many separate parts one paint of their bounding box is cheaper.
constexpr size_t kMostPaintParts = 16;

// The cells [first, last) whose spans between `edges` (cell i spans
// [edges[i], edges[i + 1])) meet [from, to).
std::pair<DWORD, DWORD> CellsMeeting(const std::vector<int>& edges, int from, int to) {
  // With edges {0, 10, 20, 30}, from = 10 and to = 25, the first right edge beyond 10 is that of
  // cell 1, and no cell starts at or after 25, so the result is [1, 3). Cell 0 ends at 10 and is
  // left out. The edges must ascend and hold at least one value.
  const DWORD first = DWORD(std::upper_bound(edges.begin() + 1, edges.end(), from) - (edges.begin() + 1));
  const DWORD last = DWORD(std::lower_bound(edges.begin(), edges.end() - 1, to) - edges.begin());
  // Keeps an empty or reversed span from giving a range that runs backwards.
  return {first, std::max(first, last)};
}

}  // namespace

wxRect CChildView::CellRect(GridCell c) const {
  const wxRect area = GridArea();
  const _ClientPanelsInfo& wall = host_->Doc().m_panels;
  wxRect r = ToWx(GridCellRect(DWORD(c.row), DWORD(c.col), area.width, area.height, wall.GetRows(), wall.GetCols()));
  if (!r.IsEmpty()) r.y += area.y;
  return r;
}

// This only marks areas as stale; OnPaint draws them later from the document's state at that time.
// When the band appears or goes, all cells move, so that change needs a call without a hint.
void CChildView::OnUpdate(const PanelUpdateHint* hint) {
  const wxRect area = GridArea();
  const _ClientPanelsInfo& wall = host_->Doc().m_panels;
  const auto rects =
      hint ? GridUpdateRects(*hint, area.width, area.height, wall.GetRows(), wall.GetCols()) : std::nullopt;
  if (!rects) {
    // The whole grid: whatever the gestures changed is shown with it.
    selection_.Shown();
    return Refresh(false);
  }
  for (const GridRect& r : *rects) {
    wxRect shown = ToWx(r);
    shown.Offset(0, area.y);
    RefreshRect(shown, false);
  }
}

// Valid only while a paint event is handled, as the update region is empty or meaningless at other
// times.
std::vector<wxRect> CChildView::DirtyParts(const wxSize& size) const {
  const wxRect client(size);
  std::vector<wxRect> parts;
  for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
    const wxRect part = it.GetRect().Intersect(client);
    if (!part.IsEmpty()) parts.push_back(part);
  }
  // Seventeen parts become one box. It may take in areas that are not stale, which costs time but
  // changes nothing wrongly, because everything in a part is drawn anew.
  if (parts.size() > kMostPaintParts) {
    wxRect box = parts.front();
    for (const wxRect& part : parts) box.Union(part);
    parts.assign(1, box);
  }
  return parts;
}

void CChildView::OnPaint(wxPaintEvent&) {
  // Must be made even when nothing is drawn: on Windows the area stays stale without it and paint
  // events keep coming.
  wxPaintDC screen(this);
  const wxSize size = GetClientSize();
  // A window of no size paints nothing.
  if (size.x <= 0 || size.y <= 0) return;
  // Only the parts the system asks for are drawn into the kept buffer and
  // copied, each on its own (the cells of a few changed panels may lie far
  // apart); a buffer made anew holds nothing yet and is drawn whole.
  std::vector<wxRect> parts;
  if (!buffer_.IsOk() || size.x > buffer_.GetWidth() || size.y > buffer_.GetHeight()) {
    // The 20 spare pixels save a new bitmap at each step of a resize: one made for 600 x 300
    // serves until the window passes 620 x 320. It is not made smaller again.
    buffer_ = wxBitmap(size.x + 20, size.y + 20, 24);
    parts.assign(1, wxRect(size));
  } else {
    parts = DirtyParts(size);
  }
  if (parts.empty()) return;
  const _ClientPanelsInfo& wall = host_->Doc().m_panels;
  const DWORD rows = wall.GetRows(), cols = wall.GetCols();
  // The cells' edges, once for the whole paint, in the area below the
  // out-of-date note when there is one.
  const wxRect area = GridArea();
  // One edge more than cells, so cell i lies between edges i and i + 1. Neighbours share an edge,
  // which leaves no gap between them. The columns are measured in row 0 and the rows in column 0,
  // and hold for the whole grid.
  colEdges_.assign(cols + 1, 0);
  rowEdges_.assign(rows + 1, area.y);
  for (DWORD c = 0; c < cols; ++c) {
    const GridRect r = GridCellRect(0, c, area.width, area.height, rows, cols);
    colEdges_[c] = r.left, colEdges_[c + 1] = r.right;
  }
  for (DWORD r = 0; r < rows; ++r) {
    const GridRect g = GridCellRect(r, 0, area.width, area.height, rows, cols);
    rowEdges_[r] = area.y + g.top, rowEdges_[r + 1] = area.y + g.bottom;
  }
  wxMemoryDC dc(buffer_);
  for (const wxRect& dirty : parts) {
    if (rows && cols) FillBackgrounds(dirty);
    // The backgrounds' picture holds one part at a time, so each part is filled, drawn and copied
    // before the next. The clipping must be dropped in between, since a new clipping region is
    // intersected with the old one.
    dc.SetClippingRegion(dirty);
    DrawCells(dc, size, dirty);
    dc.DestroyClippingRegion();
    screen.Blit(dirty.x, dirty.y, dirty.width, dirty.height, &dc, dirty.x, dirty.y);
  }
}

// Valid only after OnPaint has set the edges for the present size and wall; outside a paint use
// CellRect, which works them out afresh.
wxRect CChildView::EdgeRect(DWORD row, DWORD col) const {
  return wxRect(colEdges_[col], rowEdges_[row], colEdges_[col + 1] - colEdges_[col],
                rowEdges_[row + 1] - rowEdges_[row]);
}

void CChildView::FillBackgrounds(const wxRect& dirty) {
  // The cells cover the client area whole, so their backgrounds are made as
  // one picture of the dirty part: a wall may have tens of thousands of
  // cells, and a drawing call for each costs far more than its pixels.
  if (!backgrounds_.IsOk() || backgrounds_.GetSize() != dirty.GetSize())
    backgrounds_.Create(dirty.width, dirty.height, false);
  // The picture's memory is not cleared. Lines that lie in the out-of-date band belong to no cell
  // and keep stray values until DrawOutdatedNote covers them in the same paint.
  const _ClientPanelsInfo& wall = host_->Doc().m_panels;
  const DWORD rows = wall.GetRows(), cols = wall.GetCols();
  const COLORREF standard = wexaData.clr[WEXA_CLR_WINDOW], disabled = wexaData.clr[WEXA_CLR_BTNFACE];
  unsigned char* const pixels = backgrounds_.GetData();
  const size_t stride = size_t(dirty.width) * 3;
  for (DWORD r = 0; r < rows; ++r) {
    const int top = std::max(rowEdges_[r], dirty.y), bottom = std::min(rowEdges_[r + 1], dirty.GetBottom() + 1);
    if (top >= bottom) continue;
    // The first pixel line of the cell row, then copies of it.
    unsigned char* const first = pixels + size_t(top - dirty.y) * stride;
    for (DWORD c = 0; c < cols; ++c) {
      const int left = std::max(colEdges_[c], dirty.x), right = std::min(colEdges_[c + 1], dirty.GetRight() + 1);
      if (left >= right) continue;
      const COLORREF bg = GridCellBackground(*wall.GetPanel(r, c), standard, disabled);
      for (unsigned char* at = first + size_t(left - dirty.x) * 3; at < first + size_t(right - dirty.x) * 3; at += 3)
        at[0] = GetRValue(bg), at[1] = GetGValue(bg), at[2] = GetBValue(bg);
    }
    // Whole lines are copied, so this has to wait until all the columns have written their pixels
    // into the first one.
    for (int y = top + 1; y < bottom; ++y) std::memcpy(first + size_t(y - top) * stride, first, stride);
  }
}

void CChildView::DrawCells(wxDC& dc, const wxSize& size, const wxRect& dirty) {
  _ClientPanelsInfo& wall = host_->Doc().m_panels;
  const bool live = host_->Doc().IsConnected();
  const DWORD rows = wall.GetRows(), cols = wall.GetCols();
  // OnPaint fills no backgrounds for a wall without cells, so this must return before their
  // picture is used.
  if (!rows || !cols) {
    dc.SetBackground(wxBrush(wexaColour(wexaData.clr[WEXA_CLR_WINDOW])));
    dc.Clear();
    return;
  }
  dc.DrawBitmap(wxBitmap(backgrounds_), dirty.GetTopLeft());
  // The cells that come within the marks' reach of the dirty part: in a
  // cell smaller than their insets a mark may reach beyond the cell.  Texts
  // stay inside their cells; they are the costly part and are drawn only
  // where they meet the dirty part.
  const auto [r0, r1] = CellsMeeting(rowEdges_, dirty.y - kGridMarkReach, dirty.GetBottom() + 1 + kGridMarkReach);
  const auto [c0, c1] = CellsMeeting(colEdges_, dirty.x - kGridMarkReach, dirty.GetRight() + 1 + kGridMarkReach);
  // Texts, selection marks and the cursor: one font, pen and brush for all.
  dc.SetFont(wexaData.fontDefaultGui.IsOk() ? wexaData.fontDefaultGui : *wxNORMAL_FONT);
  // At least 1, because the cell height is divided by it.
  const int lineHeight = std::max(1, dc.GetCharHeight());
  dc.SetTextForeground(wexaColour(wexaData.clr[WEXA_CLR_WINDOWTEXT]));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(wxColour(255, 128, 0), 3));
  for (DWORD r = r0; r < r1; ++r)
    for (DWORD c = c0; c < c1; ++c) {
      const _OnePanelInfo3* p = wall.GetPanel(r, c);
      const wxRect cell = EdgeRect(r, c);
      // A cell of 200 x 150 leaves 182 x 132 for text, which at 15 pixels a line is 8 lines. A
      // cell 18 pixels wide or less gets no text.
      const wxRect lines = wxRect(cell).Deflate(9);
      if (lines.width > 0 && lines.height > 0 && lines.Intersects(dirty)) {
        const size_t fit = size_t(lines.height / lineHeight);
        int y = lines.y;
        for (const CString& line : GridCellLines(*p, fit, live)) {
          const wxString shown = wxControl::Ellipsize(wexaToWx(line), dc, wxELLIPSIZE_END, lines.width);
          dc.DrawText(shown, lines.x, y);
          y += lineHeight;
        }
      }
      if (p->flags & wallmodel::kFlagSelected) dc.DrawRectangle(wxRect(cell).Deflate(3));
    }
  const GridCell cursor = selection_.Cursor();
  // The wall may have become smaller since the cursor was set, so its place is checked before the
  // edges are indexed.
  if (cursor.valid() && DWORD(cursor.row) < rows && DWORD(cursor.col) < cols) {
    dc.SetPen(wxPen(wxColour(0, 255, 255), 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(EdgeRect(DWORD(cursor.row), DWORD(cursor.col)).Deflate(1));
  }
  dc.SetPen(wxPen(wexaColour(wexaData.clr[WEXA_CLR_WINDOWTEXT]), 1));
  const int top = rowEdges_.front();
  // Starts at 1 because the frame below draws the outer edges: three rows have two lines between
  // them.
  for (DWORD r = std::max<DWORD>(r0, 1); r < r1; ++r) dc.DrawLine(0, rowEdges_[r], size.x, rowEdges_[r]);
  for (DWORD c = std::max<DWORD>(c0, 1); c < c1; ++c) dc.DrawLine(colEdges_[c], top, colEdges_[c], size.y);
  dc.DrawRectangle(0, top, size.x, size.y - top);
  // Comes last because it covers the band's stray pixels and leaves its own font, pen, brush and
  // text colour in the dc; DrawCells sets all of them again for the next part.
  if (top > 0) DrawOutdatedNote(dc, wxSize(size.x, top));
}

void CChildView::DrawOutdatedNote(wxDC& dc, const wxSize& band) {
  // A band across the top, above the cells: the wall shown is what the
  // service last reported before the connection to it was lost, not what it
  // is now.
  const wxString note = kOutdatedWallNote;
  dc.SetFont(dc.GetFont().Bold());
  const wxSize text = dc.GetTextExtent(note);
  dc.SetPen(wxPen(wxColour(120, 60, 0)));
  dc.SetBrush(wxBrush(wxColour(kOutdatedNoteColour[0], kOutdatedNoteColour[1], kOutdatedNoteColour[2])));
  dc.DrawRectangle(wxRect(band));
  dc.SetTextForeground(wxColour(90, 40, 0));
  // Centred, but never starting left of 4: a text of 180 starts at 60 in a band of 300, and at 4
  // in a band of 100, where its end is cut off.
  dc.DrawText(note, std::max(4, (band.x - text.x) / 2), std::max(0, (band.y - text.y) / 2));
}

void CChildView::Changed(bool refreshPages) {
  if (refreshPages) host_->GridSelectionChanged();
  // Only the cells whose marks the gesture changed.
  const std::optional<PanelUpdateHint> changes = selection_.TakeChanges();
  // Without a list of changes the whole grid is redrawn.
  OnUpdate(changes ? &*changes : nullptr);
}

void CChildView::ChangedWhole() {
  host_->GridSelectionChanged();
  OnUpdate(nullptr);
}

// The pages are not told yet; OnLeftUp does that once the gesture is complete. The mouse is
// captured so that a selection drawn beyond the window still gets its motion and its release.
void CChildView::OnLeftDown(wxMouseEvent& e) {
  SetFocus();
  const GridCell cell = CellAt(e.GetPosition(), false);
  bool changed = false;
  const auto press = selection_.LeftDown(cell, e.ControlDown(), e.ShiftDown(), e.AltDown(),
                                         !host_->Doc().IsConnected(), &changed);
  dragStarted_ = false;
  if (press == GridSelection::Press::Select && !HasCapture()) CaptureMouse();
  if (changed) Changed(false);
}

void CChildView::OnMotion(wxMouseEvent& e) {
  if (selection_.DragPending() && e.LeftIsDown() && !dragStarted_) {
    // Set before the drag begins, since StartDrag returns only when the drag is over; one press
    // thus starts at most one drag.
    dragStarted_ = true;
    StartDrag(e.ControlDown());
    return;
  }
  if (selection_.Selecting() && selection_.MouseMove(CellAt(e.GetPosition(), true))) Changed(false);
}

void CChildView::OnLeftUp(wxMouseEvent& e) {
  // The model is told whether a drag took place, so that it can tell this release from that of a
  // plain click.
  const bool changed = selection_.LeftUp(CellAt(e.GetPosition(), true), e.ControlDown(), dragStarted_);
  if (HasCapture()) ReleaseMouse();
  Changed(true);
  (void)changed;
}

void CChildView::OnDoubleClick(wxMouseEvent&) { host_->GridDoubleClick(); }

// The capture is already gone here, so it must not be released again. wx requires this event to be
// handled by a window that captures the mouse.
void CChildView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  selection_.Cancel();
  dragging_ = false;
  OnUpdate(nullptr);
}

void CChildView::OnKeyDown(wxKeyEvent& e) {
  GridSelection::Key key = GridSelection::kOther;
  switch (e.GetKeyCode()) {
    case WXK_SPACE: key = GridSelection::kSpace; break;
    // The number pad sends different codes with Num Lock on and off; both move the cursor.
    case WXK_LEFT: case WXK_NUMPAD4: case WXK_NUMPAD_LEFT: key = GridSelection::kLeft; break;
    case WXK_UP: case WXK_NUMPAD8: case WXK_NUMPAD_UP: key = GridSelection::kUp; break;
    case WXK_RIGHT: case WXK_NUMPAD6: case WXK_NUMPAD_RIGHT: key = GridSelection::kRight; break;
    case WXK_DOWN: case WXK_NUMPAD2: case WXK_NUMPAD_DOWN: key = GridSelection::kDown; break;
    default: break;
  }
  // Keys the grid does not use are passed on, so that they can still serve elsewhere.
  if (key == GridSelection::kOther) return e.Skip();
  if (selection_.KeyDown(key, e.ShiftDown(), e.ControlDown())) Changed(true);
}

void CChildView::OnContextMenu(wxContextMenuEvent& e) { host_->GridContextMenu(e.GetPosition()); }

void CChildView::StartDrag(bool ctrl) {
  CClientDoc& doc = host_->Doc();
  const std::vector<BYTE> block = RenderSelection(doc, true);
  if (block.empty()) return;
  wxCustomDataObject data(PanelsFormat());
  data.SetData(block.size(), block.data());
  wxDropSource source(data, this);
  dragging_ = true;
  dropInHere_ = false;
  // Blocks until the drop. If it lands on this view, DropPanels runs inside this call, sees
  // dragging_ and sets dropInHere_; the cut is then already made and must not be repeated after
  // the paste.
  const wxDragResult result = source.DoDragDrop(ctrl ? wxDrag_CopyOnly : wxDrag_AllowMove);
  dragging_ = false;
  // Moved elsewhere: the panels here are disabled, as Cut does.
  if (result == wxDragMove && !dropInHere_) {
    MarkCut(doc);
    doc.ModelChanged(false);
  }
  ChangedWhole();
}

GridDropEffect CChildView::DropAnswer(GridDropData data, bool ctrl) const {
  return GridDropAnswer(data, host_->Doc().IsConnected(), ctrl);
}

bool CChildView::DropFiles(const wxArrayString& files) {
  if (files.empty() || DropAnswer(GridDropData::Files, false) == GridDropEffect::None) return false;
  return host_->OpenDroppedFile(files[0].utf8_string());
}

bool CChildView::DropPanels(const wxPoint& p, const std::vector<BYTE>& block, bool move) {
  CClientDoc& doc = host_->Doc();
  if (DropAnswer(GridDropData::Panels, !move) == GridDropEffect::None) return false;
  const GridCell cell = CellAt(p, true);
  if (!cell.valid()) return false;
  if (dragging_ && move) {
    dropInHere_ = true;
    // Has to come before the selection is cleared, while the dragged panels are still the selected
    // ones. Moving (0,0) to (1,1) marks (0,0) as cut, then selects (1,1) and pastes there.
    MarkCut(doc);
  }
  doc.m_panels.ClearSelection();
  if (_OnePanelInfo3* target = doc.m_panels.GetPanel(DWORD(cell.row), DWORD(cell.col)))
    target->flags |= wallmodel::kFlagSelected;
  // PasteBlock is given no position: the target reaches it through the document's selection, which
  // must therefore be collected from the flags first.
  doc.m_panels.CollectSelection();
  selection_.SetCursor(cell);
  PasteBlock(doc, block);
  doc.ModelChanged(false);
  ChangedWhole();
  return true;
}
