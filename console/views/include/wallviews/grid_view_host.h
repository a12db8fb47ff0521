#pragma once
// What the grid needs of the window that holds it: the document, and what
// the operator's gestures on the grid ask of the program.  The main frame
// implements it.
#include <string>

#include <wx/gdicmn.h>

#include "wallconsole/client_doc.h"

class IGridViewHost {
 public:
  virtual ~IGridViewHost() = default;
  virtual CClientDoc& Doc() = 0;
  // The selection changed: the pages and bars that show it follow.
  virtual void GridSelectionChanged() {}
  // Opens a dropped file offline; false when nothing was opened.
  virtual bool OpenDroppedFile(const std::string& path) { return false; }
  // A double click on a cell: the selected panels' properties.
  virtual void GridDoubleClick() {}
  // The grid's context menu at a point on the screen (wxDefaultPosition when
  // it came from the keyboard).
  virtual void GridContextMenu(const wxPoint& screen) {}
};
