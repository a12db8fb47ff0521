#pragma once
// CWEXAZoomCtrl: a zoom bar of a minus button, a slider whose middle is the
// normal value, a plus button and a label.  A change by the user reaches the
// owner (or parent) as a wexaEVT_ZOOM event whose int is the new value.
#include <wx/bmpbuttn.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "platform/cstring.h"
#include "wexa/ctlmodels.h"
#include "wexa/export.h"

WEXA_API wxDECLARE_EVENT(wexaEVT_ZOOM, wxCommandEvent);

class WEXA_API CWEXAZoomCtrl : public wxPanel {
 public:
  enum { ID_SLIDER = 2020 };
  CWEXAZoomCtrl() = default;
  bool Create(wxWindow* parent, UINT id);

  void SetZoomRange(int min, int normal, int max) { model_.SetZoomRange(min, normal, max); }
  void SetZoomStep(int step) { model_.SetZoomStep(step); }
  void SetZoomPos(int z) { SetPosition(z, false); }
  int GetZoomPos() const { return model_.GetZoomPos(); }
  void SetZoomFormat(LPCWSTR format) { format_ = format; }
  void SetLabelID(UINT id) { labelId_ = id; }
  UINT GetLabelID() const { return labelId_; }
  // The buttons' actions, as a click runs them.
  void Minus();
  void Plus();
  int GetSliderPos() const { return slider_ ? slider_->GetValue() : -1; }
  bool IsMinusEnabled() const { return minus_ && minus_->IsEnabled(); }
  bool IsPlusEnabled() const { return plus_ && plus_->IsEnabled(); }
  wxString GetLabelText() const { return label_ ? label_->GetLabel() : wxString(); }
  // The minus (0) and plus (2) buttons, showing the library's pictures
  // 305 (normal), 306 (under the mouse) and 307 (greyed).
  wxBitmapButton* GetButton(int index) const { return index == 0 ? minus_ : index == 2 ? plus_ : nullptr; }

 private:
  void SetPosition(int z, bool notify);
  void DoLayout();
  void OnSlider(wxScrollEvent&);
  void HandFocusBack();
  wxBitmapButton* MakeButton(int index);

  CWEXAZoomModel model_;
  CString format_ = u"%d";
  UINT labelId_ = 0;
  wxBitmapButton* minus_ = nullptr;
  wxSlider* slider_ = nullptr;
  wxBitmapButton* plus_ = nullptr;
  wxStaticText* label_ = nullptr;
};
