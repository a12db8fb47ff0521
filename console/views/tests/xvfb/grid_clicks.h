#pragma once
// A click on a cell of the wall grid, as the mouse gives it: button down
// and up at the cell's centre, with the modifier keys asked for.
#include <wx/event.h>

#include "wallviews/childview.h"

inline void ClickCell(CChildView* view, GridCell cell, bool shift = false, bool ctrl = false) {
  const wxRect r = view->CellRect(cell);
  for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    e.SetShiftDown(shift);
    e.SetControlDown(ctrl);
    e.SetLeftDown(type == wxEVT_LEFT_DOWN);
    e.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(e);
  }
}
