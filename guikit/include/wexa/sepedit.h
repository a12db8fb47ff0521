#pragma once
// CSepEdit: the self-drawn masked edit (for example times as DD:DD:DD.DDD).
// Text rules are CSepEditModel's; this window draws the text with padded
// separators, the selection and the caret, and feeds keys, mouse and focus
// to the model.  The end of editing reaches the parent as wexaEVT_EDIT_END.
#include <wx/window.h>
#include <wx/caret.h>

#include "wexa/bufferedwnd.h"
#include "wexa/scrollwnd.h"
#include "wexa/editwnd.h"
#include "wexa/sepeditmodel.h"

class WEXA_API CSepEdit : public CWEXADoubleBufferWnd, public CSepEditModel {
 public:
  CSepEdit() = default;
  bool Create(long style, const wxRect& rect, wxWindow* parent, UINT id);
  void SendNotifyMessageCode(UINT code) { wexaSendEditEnd(this, code); }
  // Clipboard commands.
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  // Pixels of the frame around the text.
  static constexpr int kBorder = 4;

 protected:
  void DrawContent(wxDC& dc, const wxRect& area) override;
  void Notify(UINT code) override { SendNotifyMessageCode(code); }
  void Changed() override;

 private:
  void OnKeyDown(wxKeyEvent&);
  void OnChar(wxKeyEvent&);
  void OnMouse(wxMouseEvent&);
  void OnFocus(wxFocusEvent&);
  void OnContextMenu(wxContextMenuEvent&);
  void OnMenu(wxCommandEvent&);
  void PlaceSystemCaret();
  bool tracking_ = false;
};
