#pragma once
// The handheld's own controls: the bitmap push button, the main dialog's tab
// window (only the selected tab labelled, the shown page updated on each
// activation) and the About box.
#include <algorithm>
#include <functional>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/window.h>

#include "wexa/multitab.h"

namespace palmconsole {

// An owner-drawn push button: the enabled picture, or the disabled one while
// disabled; black while pressed.  A click sends wxEVT_BUTTON with its id.
class CButtonBitmap : public wxWindow {
 public:
  CButtonBitmap(wxWindow* parent, wxWindowID id, const wxSize& size);
  void SetPictures(const wxBitmap& enabled, const wxBitmap& disabled);
  bool Enable(bool enable = true) override;

 private:
  void OnPaint(wxPaintEvent&);
  void OnMouse(wxMouseEvent&);
  void OnCaptureLost(wxMouseCaptureLostEvent&);

  wxBitmap enabled_, disabled_;
  bool pressed_ = false;
};

// The small up-and-down arrows beside an edit: each tap steps the value by
// one within the range and hands the new value on; so does each notch of
// the mouse wheel over the arrows (up steps up), so that the arrows, their
// edit and what was sent never disagree.
class CSpinArrows : public wxWindow {
 public:
  CSpinArrows(wxWindow* parent, wxWindowID id, int low, int high, std::function<void(int)> changed);
  void SetValue(int v) { value_ = std::clamp(v, low_, high_); }
  int GetValue() const { return value_; }
  bool Enable(bool enable = true) override;
  // Steps the value by `steps` within the range; hands it on when it moved.
  void Step(int steps);
  // The wheel over another window (the edit beside the arrows) steps them.
  void OnWheel(wxMouseEvent& e);

 private:
  void OnPaint(wxPaintEvent&);
  void OnClick(wxMouseEvent&);
  int low_, high_, value_;
  int wheelRotation_ = 0;  // of a notch begun
  std::function<void(int)> changed_;
};

// A page of the main dialog: runs its own update each time it is shown.
class IHandheldPage {
 public:
  virtual ~IHandheldPage() = default;
  virtual void OnPageActivate() = 0;
};

// The main dialog's tab window.
class CMainTab : public CWEXAMultiTab {
 public:
  void OnItemActivate(CWEXAAdvancedTabItem* item) override;
};

// Loads the tab strip's three image lists (hot 155, disabled 154, normal 156).
void LoadTabImages(CWEXAAdvancedTab& strip);

// The handheld's message box: the warning picture, the text wrapped to fit
// the width of the window it belongs to (240 pixels in portrait), and OK.
// The system's message box is wider than that for the longer messages.
class CMessageBox : public wxDialog {
 public:
  CMessageBox(wxWindow* parent, const wxString& text, const wxString& caption);
};

// The About box: the product's name over the background picture.
class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);

 private:
  void OnPaint(wxPaintEvent&);
};

}  // namespace palmconsole
