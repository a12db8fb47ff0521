/*
 * Supplies the tab strip with its look and image lists, and implements the small owner-drawn
 * controls and two dialogs. The push button and the spin arrows keep their own state, change it in
 * mouse handlers and ask for a repaint; painting reads that state and changes nothing. Results
 * leave synchronously: a button click as a wxEVT_BUTTON event, an arrow step through the callback
 * given at construction. Pictures come from the program's bitmap resources or are drawn for the
 * size at hand.
 */
#include "controls.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "compact_style.h"
#include "resources.h"
#include "wexa/images.h"

// The shared drawing resources of the handheld's tab window: the "Verdana"
// font of 11-pixel characters, the arrow cursor and the system colours.
WexaTabLook wexaDefaultTabLook() {
  WexaTabLook look;
  look.font = wxFont(wxFontInfo(wxSize(0, 11)).FaceName("Verdana"));
  look.cursor = wxCursor(wxCURSOR_ARROW);
  look.pageArea = 0x808080;  // button shadow
  look.outline = 0xFFFFFF;   // window colour
  look.captionText = 0xFFFFFF;
  look.windowText = 0x000000;
  return look;
}

WexaImageColours wexaImageColours() { return {}; }

// Cuts one wide bitmap into cells of cx pixels, with the mask colour transparent. A missing bitmap
// or a width of zero or less returns FALSE before images_ is touched, so a list loaded earlier for
// that kind stays in use.
BOOL CWEXAAdvancedTab::LoadList(ImageKind kind, UINT bitmapId, int cx, int grow, COLORREF mask) {
  const wxBitmap& strip = palmconsole::HandheldBitmap(bitmapId);
  if (!strip.IsOk() || cx <= 0) return FALSE;
  auto* list = new wxImageList(cx, strip.GetHeight(), true, grow);
  // COLORREF holds red in its lowest byte, so the channels are taken out one by one for wxColour.
  list->Add(strip, wxColour(GetRValue(mask), GetGValue(mask), GetBValue(mask)));
  images_[kind] = std::make_unique<CWEXATabImageList>(list);
  return TRUE;
}

BOOL CWEXAAdvancedTab::LoadImageList_n(UINT id, int cx, int grow, COLORREF m) { return LoadList(kNormal, id, cx, grow, m); }
BOOL CWEXAAdvancedTab::LoadImageList_h(UINT id, int cx, int grow, COLORREF m) { return LoadList(kHot, id, cx, grow, m); }
BOOL CWEXAAdvancedTab::LoadImageList_d(UINT id, int cx, int grow, COLORREF m) { return LoadList(kDisabled, id, cx, grow, m); }

namespace palmconsole {

CButtonBitmap::CButtonBitmap(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxWindow(parent, id, wxDefaultPosition, size, wxBORDER_NONE) {
  // wxAutoBufferedPaintDC requires this style; OnPaint then has to cover the whole client area
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(size);
  Bind(wxEVT_PAINT, &CButtonBitmap::OnPaint, this);
  // The second press of a quick pair arrives as a double click, not as LEFT_DOWN; without it,
  // rapid tapping would lose every other press.
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_MOTION})
    Bind(t, &CButtonBitmap::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CButtonBitmap::OnCaptureLost, this);
}

void CButtonBitmap::SetPictures(const wxBitmap& enabled, const wxBitmap& disabled) {
  enabled_ = enabled;
  disabled_ = disabled;
  Refresh();
}

bool CButtonBitmap::Enable(bool enable) {
  const bool changed = wxWindow::Enable(enable);
  Refresh();
  return changed;
}

void CButtonBitmap::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  if (pressed_) {
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(wxRect(size));
    return;
  }
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  // IsThisEnabled looks at the button's own state only, so a modal dialog that disables the parent
  // does not switch the picture.
  const wxBitmap& picture = IsThisEnabled() ? enabled_ : disabled_;
  if (picture.IsOk()) dc.DrawBitmap(picture, 0, 0);
}

void CButtonBitmap::OnMouse(wxMouseEvent& e) {
  const wxEventType t = e.GetEventType();
  if (t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_DCLICK) {
    // Capture brings motion and release here even outside the button. Capturing twice is an error
    // in wxWidgets, hence the test.
    if (!HasCapture()) CaptureMouse();
    pressed_ = true;
    Refresh();
  } else if (t == wxEVT_MOTION && HasCapture()) {
    // Dragging off the button lifts it and dragging back presses it again; it is repainted only on
    // a crossing.
    const bool inside = wxRect(GetClientSize()).Contains(e.GetPosition());
    if (inside != pressed_) {
      pressed_ = inside;
      Refresh();
    }
  } else if (t == wxEVT_LEFT_UP && HasCapture()) {
    ReleaseMouse();
    // Worked out before pressed_ is cleared. The position is tested again because the release can
    // come without a motion event before it.
    const bool click = pressed_ && wxRect(GetClientSize()).Contains(e.GetPosition());
    pressed_ = false;
    Refresh();
    if (click) {
      wxCommandEvent clicked(wxEVT_BUTTON, GetId());
      clicked.SetEventObject(this);
      // The handler runs inside this call, so capture and pressed state are already settled should
      // it open a dialog.
      ProcessWindowEvent(clicked);
    }
  }
}

// The capture is already gone, so it must not be released here; a later LEFT_UP fails the
// HasCapture test and sends no click.
void CButtonBitmap::OnCaptureLost(wxMouseCaptureLostEvent&) {
  pressed_ = false;
  Refresh();
}

CSpinArrows::CSpinArrows(wxWindow* parent, wxWindowID id, int low, int high, std::function<void(int)> changed)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(14, kCompactEditHeight), wxBORDER_NONE),
      low_(low), high_(high), value_(low), changed_(std::move(changed)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(wxSize(14, kCompactEditHeight));
  Bind(wxEVT_PAINT, &CSpinArrows::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CSpinArrows::OnClick, this);
  Bind(wxEVT_LEFT_DCLICK, &CSpinArrows::OnClick, this);
  Bind(wxEVT_MOUSEWHEEL, &CSpinArrows::OnWheel, this);
}

bool CSpinArrows::Enable(bool enable) {
  const bool changed = wxWindow::Enable(enable);
  Refresh();
  return changed;
}

void CSpinArrows::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize s = GetClientSize();
  const wxBitmap up = ButtonPicture(wxSize(s.x, s.y / 2), "", IsThisEnabled(), 0x3B7FE0, ButtonGlyph::kArrowUp);
  // The lower half takes the odd pixel: a height of 21 gives 10 above and 11 below, leaving no
  // gap.
  const wxBitmap down =
      ButtonPicture(wxSize(s.x, s.y - s.y / 2), "", IsThisEnabled(), 0x3B7FE0, ButtonGlyph::kArrowDown);
  dc.DrawBitmap(up, 0, 0);
  dc.DrawBitmap(down, 0, s.y / 2);
}

// With a range of 0 to 5 and a value of 4, three steps give 5 and one callback; a further step up
// gives none. SetValue, by contrast, never calls back.
void CSpinArrows::Step(int steps) {
  const int next = std::clamp(value_ + steps, low_, high_);
  if (next == value_) return;
  // Stored before the callback, so GetValue already returns the new value there.
  value_ = next;
  if (changed_) changed_(value_);
}

void CSpinArrows::OnClick(wxMouseEvent& e) { Step(e.GetY() < GetClientSize().y / 2 ? 1 : -1); }

void CSpinArrows::OnWheel(wxMouseEvent& e) {
  // A step per whole notch; a fine-grained wheel's parts of a notch add up.
  // A horizontal wheel does nothing here.
  if (!IsEnabled() || e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || e.GetWheelDelta() <= 0) return;
  wheelRotation_ += e.GetWheelRotation();
  // With a delta of 120, three turns of 50 add up to 150: one step, and 30 is kept. Division
  // truncates towards zero, so turning down works alike with negative remainders.
  const int notches = wheelRotation_ / e.GetWheelDelta();
  wheelRotation_ -= notches * e.GetWheelDelta();
  Step(notches);
}

void CMainTab::OnItemActivate(CWEXAAdvancedTabItem* item) {
  CWEXAMultiTab::OnItemActivate(item);
  // A null item, or a window that is not an IHandheldPage, gets no update; the layout is
  // recalculated regardless.
  if (item)
    if (auto* page = dynamic_cast<IHandheldPage*>(item->GetWnd())) page->OnPageActivate();
  RecalcLayout();
}

void LoadTabImages(CWEXAAdvancedTab& strip) {
  constexpr COLORREF kMagentaMask = 0xFF00FF;
  strip.LoadImageList_h(IDB_TABS_HOT, kTabImageWidth, 1, kMagentaMask);
  strip.LoadImageList_d(IDB_TABS_DISABLED, kTabImageWidth, 1, kMagentaMask);
  strip.LoadImageList_n(IDB_TABS_NORMAL, kTabImageWidth, 1, kMagentaMask);
}

CMessageBox::CMessageBox(wxWindow* parent, const wxString& text, const wxString& caption)
    : wxDialog(parent, wxID_ANY, caption) {
  constexpr int kMargin = 8;
  // Set before the children are created, so that they inherit it.
  SetFont(wxFont(wxFontInfo(wxSize(0, 11)).FaceName("Verdana")));
  const wxBitmap picture = wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX, wxSize(32, 32));
  auto* icon = new wxStaticBitmap(this, wxID_ANY, picture);
  auto* message = new wxStaticText(this, wxID_ANY, text);
  // The widest the box may be: its owner's width; the text takes what the
  // picture and the margins leave.
  const int widest = parent ? parent->GetClientSize().x : 240;
  // For an owner 240 wide and a picture of 32, the text gets 240 - 32 - 24 = 184 pixels. The floor
  // of 40 keeps the width positive, as a negative one would turn wrapping off. This must precede
  // SetSizerAndFit, which sizes the box from the wrapped text.
  message->Wrap(std::max(40, widest - picture.GetWidth() - 3 * kMargin));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(icon, 0, wxALIGN_TOP | wxRIGHT, kMargin);
  row->Add(message, 1, wxALIGN_CENTER_VERTICAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row, 0, wxEXPAND | wxALL, kMargin);
  auto* ok = new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxSize(64, -1));
  ok->SetDefault();
  column->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
  SetSizerAndFit(column);
  if (parent) CentreOnParent();
}

// Needs a parent, whose client size it takes; SetSizer, unlike SetSizerAndFit, leaves that size
// alone.
CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About", wxDefaultPosition, parent->GetClientSize()) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddStretchSpacer();
  auto* name = new wxStaticText(this, wxID_ANY, "Tarnview");
  name->SetFont(wxFont(wxFontInfo(wxSize(0, 20)).FaceName("Verdana").Bold()));
  column->Add(name, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 4);
  column->Add(new wxStaticText(this, wxID_ANY, "for Pocket PC"), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 4);
  column->AddStretchSpacer();
  column->Add(CreateButtonSizer(wxOK), 0, wxEXPAND | wxALL, 6);
  SetSizer(column);
  Bind(wxEVT_PAINT, &CAboutDlg::OnPaint, this);
}

void CAboutDlg::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  // The picture follows the current shape of the window; a square one counts as landscape.
  dc.DrawBitmap(HandheldBitmap(size.x >= size.y ? IDB_BACKGROUND_LANDSCAPE : IDB_BACKGROUND_PORTRAIT), 0, 0);
}

}  // namespace palmconsole
