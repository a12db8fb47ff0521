// Zoom bar: buttons, non-linear slider, label and the change event.
#include "wexa/zoomctrl.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/utils.h>

#include "wexa/profile.h"
#include "wexa/resources.h"

// Shows a minus button, a slider, a plus button and a label, and reports changes of zoom as
// wexaEVT_ZOOM. Buttons and slider both end in SetPosition, which limits the value, adjusts the
// controls, stores it in the model and then sends the event. The model converts between zoom
// values and the slider's scale of 0 to 100. A position set before Create goes to the model alone,
// and Create then shows it without an event.
wxDEFINE_EVENT(wexaEVT_ZOOM, wxCommandEvent);

bool CWEXAZoomCtrl::Create(wxWindow* parent, UINT id) {
  if (!wxPanel::Create(parent, wxWindowID(id), wxDefaultPosition, wxSize(200, 24), wxTAB_TRAVERSAL, "VLWEXAZoomCtrl"))
    return false;
  minus_ = MakeButton(0);
  slider_ = new wxSlider(this, ID_SLIDER, 50, 0, 100);
  plus_ = MakeButton(1);
  label_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  minus_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Minus(); });
  plus_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Plus(); });
  for (const auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                          wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                          wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
    slider_->Bind(type, &CWEXAZoomCtrl::OnSlider, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    DoLayout();
    e.Skip();
  });
  SetPosition(model_.GetZoomPos(), false);
  return true;
}

namespace {
// Picture `index` (0 minus, 1 plus) of a 24 x 12 strip of the library, its
// magenta pixels transparent.
wxBitmap StripPicture(UINT strip, int index) {
  CWEXAManageState state(CWEXAResourceModule::Library());
  const wxBitmap all = wexaLoadBitmap(strip);
  // Picture 1 takes columns 12 to 23, so a narrower strip cannot be cut and gives an empty bitmap.
  if (!all.IsOk() || all.GetWidth() < 24) return wxBitmap();
  wxBitmap one = all.GetSubBitmap(wxRect(12 * index, 0, 12, all.GetHeight()));
  one.SetMask(new wxMask(one, wxColour(255, 0, 255)));
  return one;
}
}  // namespace

wxBitmapButton* CWEXAZoomCtrl::MakeButton(int index) {
  auto* b = new wxBitmapButton(this, wxID_ANY, StripPicture(305, index), wxDefaultPosition, wxDefaultSize,
                               wxBU_EXACTFIT | wxBORDER_NONE);
  b->SetBitmapCurrent(StripPicture(306, index));
  b->SetBitmapDisabled(StripPicture(307, index));
  return b;
}

void CWEXAZoomCtrl::SetPosition(int z, bool notify) {
  if (!slider_) {
    model_.SetPos(z);
    return;
  }
  z = model_.Clamp(z);
  // The slider moves only if its present step stands for another zoom. Where several steps map to
  // one value, the thumb thus stays where the user dragged it.
  if (model_.SliderToZoom(slider_->GetValue()) != z) slider_->SetValue(model_.ZoomToSlider(z));
  minus_->Enable(z != model_.GetZoomMin());
  plus_->Enable(z != model_.GetZoomMax());
  label_->SetLabel(wexaToWx(CWEXAZoomModel::Label(format_, z)));
  DoLayout();
  const int previous = model_.GetZoomPos();
  model_.SetPos(z);
  // The model already holds the new value, so a handler that asks for it gets the right one.
  // Setting the same value again sends nothing.
  if (notify && z != previous) {
    wxCommandEvent e(wexaEVT_ZOOM, GetId());
    e.SetEventObject(this);
    e.SetInt(z);
    ProcessWindowEvent(e);
  }
}

void CWEXAZoomCtrl::Minus() {
  const int next = model_.MinusPos();
  // If the model offers no other position, nothing is set and no event goes out.
  if (next != model_.GetZoomPos()) SetPosition(next, true);
}

void CWEXAZoomCtrl::Plus() {
  const int next = model_.PlusPos();
  if (next != model_.GetZoomPos()) SetPosition(next, true);
}

void CWEXAZoomCtrl::OnSlider(wxScrollEvent& e) {
  const wxEventType type = e.GetEventType();
  int s = e.GetPosition();
  if (type == wxEVT_SCROLL_PAGEUP || type == wxEVT_SCROLL_PAGEDOWN) {
    // A click on the channel jumps to the click instead of paging.  The
    // channel is the slider less half a thumb at either end.
    const int thumb = std::max(0, slider_->GetThumbLength());
    const int x = slider_->ScreenToClient(wxGetMousePosition()).x;
    // With a slider 120 wide and a thumb of 20, the channel starts at 10 and is 100 long.
    s = CWEXAZoomModel::ChannelClickPos(x, thumb / 2, slider_->GetClientSize().x - thumb);
    // The slider has already paged by itself, so its thumb is put at the click before the zoom is
    // set.
    slider_->SetValue(s);
  }
  SetPosition(model_.SliderToZoom(s), true);
  // The slider lets the mouse go: the keyboard goes back to the main window.
  if (type == wxEVT_SCROLL_THUMBRELEASE) HandFocusBack();
}

void CWEXAZoomCtrl::HandFocusBack() {
  wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (main) main->SetFocus();
}

void CWEXAZoomCtrl::DoLayout() {
  if (!slider_) return;
  const wxSize c = GetClientSize();
  const int h = c.y, label = model_.LabelWidth();
  minus_->SetSize(0, 0, h, h);
  // The buttons are squares of the bar's height. In 200 x 24 with a label of 40, the slider gets
  // 112, plus starts at 136 and the label at 160. A bar too narrow gives the slider 0, not a
  // negative width.
  const int sliderWidth = std::max(0, c.x - 2 * h - label);
  slider_->SetSize(h, 0, sliderWidth, h);
  plus_->SetSize(h + sliderWidth, 0, h, h);
  label_->SetSize(2 * h + sliderWidth, (h - label_->GetBestSize().y) / 2, label, -1);
}
