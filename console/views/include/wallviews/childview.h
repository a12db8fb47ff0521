#pragma once
// CChildView: the wall grid, the only view of the document.  It paints the
// cells through a kept back buffer, turns mouse and keys into the grid
// model's selection gestures, drags panels in the console's clipboard format
// and takes dropped panels and files.
#include <vector>

#include <wx/bitmap.h>
#include <wx/dnd.h>
#include <wx/image.h>
#include <wx/window.h>

#include "wallconsole/app/grid.h"
#include "wallviews/grid_view_host.h"

// The band across a grid whose wall is out of date (the connection to the
// service was lost).
inline constexpr const char* kOutdatedWallNote = "The wall shown is out of date";
inline constexpr unsigned char kOutdatedNoteColour[3] = {255, 236, 150};

class CChildView : public wxWindow {
 public:
  CChildView(IGridViewHost* host, wxWindow* parent);
  ~CChildView() override;

  GridSelection& Selection() { return selection_; }
  // The document changed.  With a hint only the cells of the panels it names
  // are redrawn, without one the whole grid.
  void OnUpdate(const PanelUpdateHint* hint);
  // Cell text and background as painted (for checks).
  GridCell CellAt(const wxPoint& p, bool clamp) const;
  wxRect CellRect(GridCell c) const;
  // Dropped files: the first one is opened offline; false (nothing opened)
  // while attached.
  bool DropFiles(const wxArrayString& files);
  // Dropped panels (a clipboard block) at a point; false while attached.
  bool DropPanels(const wxPoint& p, const std::vector<BYTE>& block, bool move);
  GridDropEffect DropAnswer(GridDropData data, bool ctrl) const;

 private:
  void OnPaint(wxPaintEvent& event);
  // The parts of the client area of `size` to paint now.
  std::vector<wxRect> DirtyParts(const wxSize& size) const;
  // Makes the picture of the cells' backgrounds inside `dirty`.
  void FillBackgrounds(const wxRect& dirty);
  // Draws the cells that touch `dirty` into `dc`, clipped to it, for a
  // client area of `size`: the backgrounds' picture, then what lies on them.
  // The clipping is the caller's.
  void DrawCells(wxDC& dc, const wxSize& size, const wxRect& dirty);
  // A cell's rectangle from the edges of the paint under way.
  wxRect EdgeRect(DWORD row, DWORD col) const;
  // The band of `size` at the top that says the wall shown is out of date.
  void DrawOutdatedNote(wxDC& dc, const wxSize& size);
  // The height of that band: none while the wall is not out of date.
  int NoteHeight() const;
  // The part of the client area the cells share: all of it but the band.
  wxRect GridArea() const;
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnDoubleClick(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void StartDrag(bool ctrl);
  // A gesture changed the selection or the cursor: their cells are redrawn
  // (and, with `refreshPages`, the pages that show the selection follow).
  void Changed(bool refreshPages);
  // Panels changed beyond the marks (a drag or drop): everything is redrawn.
  void ChangedWhole();

  IGridViewHost* host_;
  GridSelection selection_;
  wxBitmap buffer_;
  // The paint's cell edges and backgrounds (kept to reuse their storage).
  std::vector<int> colEdges_, rowEdges_;
  wxImage backgrounds_;
  bool dragStarted_ = false;
  bool dropInHere_ = false;  // a drag of this view ended on this view
  bool dragging_ = false;
};
