// The adjustment sheet's pages: thin wx views of the page presenters.
#include "wallpages/adjust_sheet.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "wexa/colourpicker.h"
#include "wexa/editwnd.h"
#include "wexa/wxconv.h"

// Builds the controls of the adjustment pages and carries values between them and the presenters.
// A released slider, a committed edit or a spin step reaches the page as a command event that
// rises through the group boxes; the page works out the item from the control id, hands the value
// to the presenter and then shows the item again from the presenter's state. The controls exist
// only once CreatePage has run, so RefreshPage must come after it. The sheet makes the pages,
// refreshes them when it is created and runs a tab change inside SheetTabChanged.
wxDEFINE_EVENT(EVT_SLIDER_RELEASED, wxCommandEvent);

namespace {

constexpr UINT kSheetTabId = 12320;
constexpr int kColourCommand = 4;  // the picker's report of a new colour

wxString Wx(const CString& s) { return wexaToWx(s); }
wxString Wx(const char16_t* s) { return wexaToWx(CString(s)); }
CString FromWx(const wxString& s) { return wexaFromWx(s); }

// The main window takes the focus (Enter or Escape released in an edit,
// Escape on a slider).
void FocusMainWindow() {
  // Does nothing when there is no application object or no top window yet.
  if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) top->SetFocus();
}

}  // namespace

// ---- CExEdit ----

CExEdit::CExEdit(wxWindow* parent, UINT id)
    : wxTextCtrl(parent, wxWindowID(id), wxEmptyString, wxDefaultPosition, wxSize(46, -1), wxTE_PROCESS_ENTER) {
  Bind(wxEVT_KEY_DOWN, &CExEdit::OnKeyDown, this);
  Bind(wxEVT_KEY_UP, &CExEdit::OnKeyUp, this);
  Bind(wxEVT_SET_FOCUS, &CExEdit::OnSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CExEdit::OnKillFocus, this);
}

// Enter and Escape are not skipped, so the toolkit makes no character event of them and the text
// control does not act on them itself. The focus moves only when the key is released, in OnKeyUp.
void CExEdit::OnKeyDown(wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      wexaSendEditEnd(this, kEditCommitCode);
      // Read after the notification, so that if a handler has rewritten the text by then, Escape
      // goes back to the rewritten text and not to the typed one.
      before_ = GetValue();
      return;
    case WXK_ESCAPE:
      // ChangeValue raises no wxEVT_TEXT, so going back does not pass through the page's
      // OnEditText. Releasing the key then moves the focus away, and OnKillFocus commits the
      // restored text.
      ChangeValue(before_);
      return;
    default: e.Skip();
  }
}

void CExEdit::OnKeyUp(wxKeyEvent& e) {
  const int key = e.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) FocusMainWindow();
  e.Skip();
}

void CExEdit::OnSetFocus(wxFocusEvent& e) {
  // Taken anew at each entry, because the page may have put another value here while the focus was
  // elsewhere.
  before_ = GetValue();
  // All the text selected, the caret at its end and so in view (moving the
  // caret after the selection would take the selection away again, and the
  // first key typed would go behind the old text).
  CallAfter([this] { SelectAll(); });
  e.Skip();
}

// Commits even when the text is unchanged. After Enter this makes a second commit, once the
// released key has given the focus away, so a commit must bear being repeated with the same text.
void CExEdit::OnKillFocus(wxFocusEvent& e) {
  wexaSendEditEnd(this, kEditCommitCode);
  before_ = GetValue();
  e.Skip();
}

// ---- CExSlider ----

CExSlider::CExSlider(wxWindow* parent, UINT id, int min, int max, int value)
    : wxSlider(parent, wxWindowID(id), value, min, max, wxDefaultPosition, wxSize(50, -1)) {
  Bind(wxEVT_KEY_DOWN, &CExSlider::OnKeyDown, this);
  Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent& e) {
    NotifyReleased();
    e.Skip();
  });
  Bind(wxEVT_MOUSEWHEEL, &CExSlider::OnWheel, this);
}

void CExSlider::OnWheel(wxMouseEvent& e) {
  // Left to the toolkit, the wheel would move the slider and tell nobody.
  // Each notch moves it a line, as an arrow key does (away from the operator:
  // towards the maximum), and reports at once; fine wheels' parts of a notch
  // add up to whole ones.
  if (!IsEnabled()) return;
  // At least 1, since the delta divides below.
  const int delta = std::max(1, e.GetWheelDelta());
  wheelRest_ += e.GetWheelRotation();
  const int notches = wheelRest_ / delta;
  // The remainder keeps its sign, because the division truncates towards zero. With a delta of
  // 120, three turns of 40 give 0, 0 and 1 notch and leave 0; a turn of -180 gives -1 notch and
  // leaves -60 for the next event.
  wheelRest_ -= notches * delta;
  const int value = std::clamp(GetValue() + notches * std::max(1, GetLineSize()), GetMin(), GetMax());
  // At an end of the range the notches are used up without a report, as the value did not change.
  if (value == GetValue()) return;
  SetValue(value);
  NotifyReleased();
}

// Handled synchronously, starting at the parent's handler. The parent may be a group box rather
// than the page; as a command event it goes on upwards until a handler takes it. The value travels
// in the event's int.
void CExSlider::NotifyReleased() {
  wxCommandEvent e(EVT_SLIDER_RELEASED, GetId());
  e.SetEventObject(this);
  e.SetInt(GetValue());
  if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(e);
}

void CExSlider::OnKeyDown(wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    case WXK_PAGEUP: case WXK_PAGEDOWN: case WXK_HOME: case WXK_END:
    case WXK_LEFT: case WXK_RIGHT: case WXK_UP: case WXK_DOWN:
      e.Skip();  // the slider moves as usual, then reports as if released
      // Deferred because the control moves only after this handler has returned; read at once,
      // GetValue would still give the old position. The report comes even if the key moved
      // nothing, such as Home at the minimum.
      CallAfter([this] { NotifyReleased(); });
      return;
    case WXK_ESCAPE: FocusMainWindow(); return;
    default: e.Skip();
  }
}

// ---- value pages ----

CValuePage::CValuePage(AdjustPage page, IPagesHost& host)
    : CValuePage(page, std::make_unique<CValuePagePresenter>(page, host)) {}

// Lets a derived page supply its own presenter class. WhiteBalance() and Track() cast back to that
// class without a check, so those pages must always be built with the matching presenter.
CValuePage::CValuePage(AdjustPage page, std::unique_ptr<CValuePagePresenter> presenter)
    : CWEXAPropertyPage(Wx(AdjustPageOf(page).caption)), page_(page), presenter_(std::move(presenter)) {}

// The order matters: the window must exist before its children, and BuildControls sizes the
// control vectors that ShowItem indexes. The handlers are bound after the building, so events
// raised meanwhile do not reach them. The items first show the state the presenter already has;
// RefreshPage brings it up to date.
bool CValuePage::CreatePage(UINT id, wxWindow* parent) {
  if (!CWEXAPropertyPage::CreatePage(id, parent)) return false;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  BuildControls(sizer);
  SetSizer(sizer);
  Bind(EVT_SLIDER_RELEASED, &CValuePage::OnSliderReleased, this);
  Bind(wexaEVT_EDIT_END, &CValuePage::OnEditEnd, this);
  Bind(wxEVT_TEXT, &CValuePage::OnEditText, this);
  Bind(wxEVT_SPIN, &CValuePage::OnSpin, this);
  for (int k = 0; k < Presenter().Count(); ++k) ShowItem(k);
  return true;
}

void CValuePage::BuildControls(wxSizer* sizer) { BuildItems(sizer, 0, Presenter().Count() - 1); }

// May be called several times for different ranges, as the white balance page does. The vectors
// are sized for all items each time, which keeps the pointers of earlier calls and leaves null for
// items not built yet; ShowItem and ItemOf test for that null.
void CValuePage::BuildItems(wxSizer* sizer, int first, int last) {
  const auto& items = Presenter().Items();
  sliders_.resize(items.size());
  edits_.resize(items.size());
  spins_.resize(items.size());
  // The labels of a page share one width, so that its sliders line up.
  int labelWidth = 0;
  // Measured over all items, not just this range, so that separate calls come to the same width.
  for (const AdjustItem& item : items) labelWidth = std::max(labelWidth, GetTextExtent(Wx(item.label)).x);
  wxSizer* boxSizer = sizer;  // the group box being filled, or the page
  wxWindow* boxWindow = this;
  wxSizer* holder = sizer;    // the inner group being filled
  wxWindow* parent = this;
  wxFlexGridSizer* grid = nullptr;
  for (int k = first; k <= last; ++k) {
    const AdjustItem& item = items[size_t(k)];
    // An item with a box opens a new group on the page, and the items after it stay in that group
    // until another box or heading comes. Clearing the grid makes the next controls start a fresh
    // one inside the new group.
    if (item.box) {
      auto* sb = new wxStaticBoxSizer(wxVERTICAL, this, Wx(item.box));
      sizer->Add(sb, 0, wxEXPAND | wxALL, 3);
      holder = boxSizer = sb;
      parent = boxWindow = sb->GetStaticBox();
      grid = nullptr;
    }
    // Added to boxSizer, not holder, so a second heading in the same box stands beside the first
    // instead of inside it. An item with both a box and a heading gets the heading group within
    // its new box.
    if (item.heading) {
      auto* sb = new wxStaticBoxSizer(wxVERTICAL, boxWindow, Wx(item.heading));
      boxSizer->Add(sb, 0, wxEXPAND | wxALL, 2);
      holder = sb;
      parent = sb->GetStaticBox();
      grid = nullptr;
    }
    if (!grid) {
      grid = new wxFlexGridSizer(4, 2, 3);
      grid->AddGrowableCol(1);
      holder->Add(grid, 0, wxEXPAND | wxALL, 2);
    }
    auto* label = new wxStaticText(parent, wxID_ANY, Wx(item.label));
    label->SetMinSize(wxSize(labelWidth, -1));
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    sliders_[size_t(k)] = new CExSlider(parent, AdjustSliderId(k), item.min, item.max, item.initial);
    grid->Add(sliders_[size_t(k)], 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    edits_[size_t(k)] = new CExEdit(parent, AdjustEditId(k));
    grid->Add(edits_[size_t(k)], 0, wxALIGN_CENTER_VERTICAL);
    spins_[size_t(k)] = new wxSpinButton(parent, wxWindowID(AdjustUpDownId(k)), wxDefaultPosition, wxDefaultSize,
                                         wxSP_VERTICAL | wxSP_ARROW_KEYS);
    // The spin button has the slider's range, because ShowItem gives both the same number.
    spins_[size_t(k)]->SetRange(item.min, item.max);
    grid->Add(spins_[size_t(k)], 0, wxALIGN_CENTER_VERTICAL);
  }
  // Their notifications are command events: they rise from the group boxes
  // to the page.
}

// Copies one item's state from the presenter into its three controls, replacing whatever text the
// edit held. While showing_ is set, OnEditText and OnSpin pass nothing to the presenter, so
// showing a value cannot come back as an operator's change.
void CValuePage::ShowItem(int k) {
  if (!sliders_[size_t(k)]) return;
  const AdjustItemView& v = Presenter().items[size_t(k)];
  showing_ = true;
  sliders_[size_t(k)]->SetValue(v.slider);
  edits_[size_t(k)]->ChangeValue(Wx(v.edit));
  spins_[size_t(k)]->SetValue(v.slider);
  sliders_[size_t(k)]->Enable(v.enabled);
  edits_[size_t(k)]->Enable(v.enabled);
  spins_[size_t(k)]->Enable(v.enabled);
  showing_ = false;
}

// The presenter is refreshed before any control is set. ShowExtra comes last, so a derived page
// adds its own controls once the items are up to date.
void CValuePage::RefreshPage() {
  Presenter().Refresh();
  for (int k = 0; k < Presenter().Count(); ++k) ShowItem(k);
  ShowExtra();
}

// Turns a control id back into an item index, or -1 for a foreign id or an item that was not
// built. This relies on the ids of one kind being consecutive: base + 3 gives item 3.
int CValuePage::ItemOf(int id, UINT base) const {
  const int k = id - int(base);
  return k >= 0 && k < Presenter().Count() && sliders_[size_t(k)] ? k : -1;
}

void CValuePage::OnSliderReleased(wxCommandEvent& e) {
  const int k = ItemOf(e.GetId(), AdjustSliderId(0));
  // Events that are not from an item's slider are skipped, so that a derived page's handler for
  // the same event type still gets them; the temperature slider depends on this.
  if (k < 0 || e.GetEventObject() != sliders_[size_t(k)]) return e.Skip();
  Presenter().SliderReleased(k, e.GetInt());
  ShowItem(k);
}

void CValuePage::OnEditEnd(wxCommandEvent& e) {
  const int k = ItemOf(e.GetId(), AdjustEditId(0));
  if (k < 0 || e.GetInt() != int(kEditCommitCode) || e.GetEventObject() != edits_[size_t(k)]) return e.Skip();
  Presenter().EditCommitted(k, FromWx(edits_[size_t(k)]->GetValue()));
  // The edit now shows the presenter's text for the item, which need not be what was typed.
  ShowItem(k);
}

void CValuePage::OnEditText(wxCommandEvent& e) {
  e.Skip();
  const int k = ItemOf(e.GetId(), AdjustEditId(0));
  if (k < 0 || showing_ || !Presenter().EditChanged(k)) return;
  // The presenter has asked for this change to be committed without Enter. The commit is deferred
  // because it ends in ShowItem, which rewrites the edit, and that should not happen inside the
  // edit's own text event.
  CallAfter([this, k] { wexaSendEditEnd(edits_[size_t(k)], kEditCommitCode); });
}

void CValuePage::OnSpin(wxSpinEvent& e) {
  const int k = ItemOf(e.GetId(), AdjustUpDownId(0));
  if (k < 0 || showing_) return e.Skip();
  // SetValue, unlike ChangeValue, raises wxEVT_TEXT, and the rest hangs on that: a step to 12
  // writes "12", OnEditText asks EditChanged, and if it agrees the deferred commit reaches
  // OnEditEnd. With ChangeValue the number would change on screen only.
  if (Presenter().UpDownMoved(k, e.GetPosition())) edits_[size_t(k)]->SetValue(wxString::Format("%d", e.GetPosition()));
}

// ---- white balance ----

CPPGWhiteBalance::CPPGWhiteBalance(IPagesHost& host)
    : CValuePage(AdjustPage::kWhiteBalance, std::make_unique<CWhiteBalancePresenter>(host)) {}

void CPPGWhiteBalance::BuildControls(wxSizer* sizer) {
  BuildItems(sizer, 0, 5);  // "Gain" and "Offset"
  // "Csc" and "Bias" are refreshed like the others but not shown.
  auto* hidden = new wxBoxSizer(wxVERTICAL);
  BuildItems(hidden, 6, 9);
  sizer->Add(hidden);
  // Hide looks for the group among the sizer's children, so it must have been added first; true
  // makes the search go into nested sizers.
  sizer->Hide(hidden, true);
  // The colour-temperature controls of group 1 exist, hidden.
  const int g = kTemperatureGroup;
  auto* temp = new wxBoxSizer(wxHORIZONTAL);
  tempSlider_ = new CExSlider(this, TemperatureSliderId(g), kTemperatureMin, kTemperatureMax, 6500);
  tempEdit_ = new CExEdit(this, TemperatureEditId(g));
  temp->Add(tempSlider_);
  temp->Add(tempEdit_);
  const char16_t* labels[] = {u"5500", u"6500", u"9400", u"Custom"};
  for (int p = 0; p < 4; ++p) {
    auto* r = new wxRadioButton(this, wxWindowID(TemperatureRadioId(g, p)), Wx(labels[p]));
    temp->Add(r);
    if (p == 3) customRadio_ = r;
  }
  sizer->Add(temp);
  sizer->Hide(temp, true);
  // The last two event types are also bound by CValuePage::CreatePage. Each handler skips what is
  // not its own, so it does not matter which of them is asked first.
  Bind(wxEVT_RADIOBUTTON, &CPPGWhiteBalance::OnPreset, this);
  Bind(wexaEVT_EDIT_END, &CPPGWhiteBalance::OnTemperatureEnd, this);
  Bind(EVT_SLIDER_RELEASED, &CPPGWhiteBalance::OnTemperatureReleased, this);
}

void CPPGWhiteBalance::ShowExtra() {
  const TemperatureView& t = WhiteBalance().temperature[size_t(kTemperatureGroup)];
  tempSlider_->SetValue(t.slider);
  tempEdit_->ChangeValue(Wx(t.edit));
  customRadio_->SetLabel(Wx(t.customCaption));
  // The temperature handlers call only ShowExtra, so a change the presenter makes to items 3 to 5
  // becomes visible here. After RefreshPage this merely repeats what is already shown.
  for (int k = 3; k < 6; ++k) ShowItem(k);
}

void CPPGWhiteBalance::OnPreset(wxCommandEvent& e) {
  // The radio ids are consecutive in the order of the labels: the first id + 2 gives preset 2,
  // "9400", and 3 is the custom one.
  const int p = e.GetId() - int(TemperatureRadioId(kTemperatureGroup, 0));
  if (p < 0 || p > 3) return e.Skip();
  WhiteBalance().PresetChosen(kTemperatureGroup, p);
  ShowExtra();
}

void CPPGWhiteBalance::OnTemperatureEnd(wxCommandEvent& e) {
  if (e.GetEventObject() != tempEdit_ || e.GetInt() != int(kEditCommitCode)) return e.Skip();
  WhiteBalance().TemperatureEditCommitted(kTemperatureGroup, FromWx(tempEdit_->GetValue()));
  ShowExtra();
}

void CPPGWhiteBalance::OnTemperatureReleased(wxCommandEvent& e) {
  if (e.GetEventObject() != tempSlider_) return e.Skip();
  WhiteBalance().TemperatureSliderReleased(kTemperatureGroup, e.GetInt());
  ShowExtra();
}

// ---- tracking ----

CPPGTrack::CPPGTrack(IPagesHost& host) : CValuePage(AdjustPage::kTrack, std::make_unique<CTrackPresenter>(host)) {}

void CPPGTrack::BuildControls(wxSizer* sizer) {
  CValuePage::BuildControls(sizer);
  auto* autoButton = new wxButton(this, wxWindowID(kTrackAutoId), Wx(u"Auto"));
  sizer->Add(autoButton, 0, wxALL, 4);
  auto* offset = new wxCheckBox(this, wxWindowID(kTrackGlobalOffsetId), Wx(u"Global Offset (3 pixels)"));
  sizer->Add(offset, 0, wxALL, 4);
  // The position buttons as a cross: top, left - centre - right, bottom.
  const auto button = [this](int i, const wxString& arrow) {
    return new wxButton(this, wxWindowID(kPositionButtons[size_t(i)].id), arrow, wxDefaultPosition, wxSize(36, 30));
  };
  // The grid fills row by row, with spacers in the corners. kPositionButtons runs top, bottom,
  // left, right, centre, which is why the indices are added as 0, 2, 4, 3, 1.
  auto* cross = new wxGridSizer(3, 3, 2, 2);
  cross->AddSpacer(1);
  cross->Add(button(0, wxString::FromUTF8("\u25B2")));
  cross->AddSpacer(1);
  cross->Add(button(2, wxString::FromUTF8("\u25C0")));
  cross->Add(button(4, wxString::FromUTF8("\u25CF")));
  cross->Add(button(3, wxString::FromUTF8("\u25B6")));
  cross->AddSpacer(1);
  cross->Add(button(1, wxString::FromUTF8("\u25BC")));
  cross->AddSpacer(1);
  sizer->Add(cross, 0, wxALL, 4);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    if (e.GetId() == int(kTrackAutoId)) return void(Track().AutoTracking());
    for (const PositionButton& b : kPositionButtons)
      if (e.GetId() == int(b.id)) return void(Track().PositionMove(b.code));
    e.Skip();
  });
  offset->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { Track().GlobalOffset(e.IsChecked()); });
}

// ---- test page ----

CPPGTest::CPPGTest(IPagesHost& host) : CWEXAPropertyPage(Wx(u"Additional")), presenter_(host) {}

bool CPPGTest::CreatePage(UINT id, wxWindow* parent) {
  if (!CWEXAPropertyPage::CreatePage(id, parent)) return false;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* testing = new wxStaticBoxSizer(wxVERTICAL, this, Wx(u"Testing"));
  wxWindow* box = testing->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 4, 12);
  // The index in radios_ is the pattern's index, used by ShowState and OnRadio alike, so the order
  // must stay that of PatternRadios(). Only the first radio opens a group; the hidden one made
  // after the loop joins it, so checking that one unchecks the others.
  for (size_t i = 0; i < PatternRadios().size(); ++i) {
    const PatternRadio& r = PatternRadios()[i];
    auto* radio = new wxRadioButton(box, wxWindowID(r.id), Wx(r.label), wxDefaultPosition, wxDefaultSize,
                                    i == 0 ? wxRB_GROUP : 0);
    radios_.push_back(radio);
    grid->Add(radio);
  }
  // A radio group always has a checked button: this hidden one takes the
  // check when the selected panels show no common pattern.
  noPattern_ = new wxRadioButton(box, wxID_ANY, wxString());
  noPattern_->Hide();
  testing->Add(grid, 0, wxALL, 4);
  auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
  colourRow->Add(new wxStaticText(box, wxID_ANY, Wx(u"Custom color")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  picker_ = new CWEXAColourComboBox;
  picker_->Create(0, wxRect(0, 0, 150, 24), box, kTestColourStatic);
  // The swatch with the colour's name, so that white shows as "White".
  picker_->SetColourBoxStyle(WEXA_CCB_NOTIFY | WEXA_CCB_SHOW_TEXT);
  picker_->SetNotifyCodeOk(kColourCommand);
  picker_->SetMinSize(wxSize(150, 24));
  colourRow->Add(picker_, 0, wxALIGN_CENTER_VERTICAL);
  testing->Add(colourRow, 0, wxALL, 4);
  sizer->Add(testing, 0, wxEXPAND | wxALL, 4);

  auto* buttons = new wxGridSizer(2, 4, 4);
  const std::pair<UINT, const char16_t*> labels[] = {{kTestReset, u"Reset"}, {kTestLoad, u"Load"},
                                                     {kTestSave, u"Save"},   {kTestSend, u"Send"},
                                                     {kTestGet, u"Get"},     {kTestComplex, u"Complex Testing"}};
  for (const auto& [bid, text] : labels) {
    auto* b = new wxButton(this, wxWindowID(bid), Wx(text));
    buttons->Add(b, 0, wxEXPAND);
    if (bid == kTestComplex) b->Hide();  // "Complex Testing" does nothing and is not shown
  }
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 4);
  SetSizer(sizer);
  // The radios' and the picker's notifications rise from the group box.
  Bind(wxEVT_RADIOBUTTON, &CPPGTest::OnRadio, this);
  Bind(wxEVT_BUTTON, &CPPGTest::OnButton, this);
  ShowState();
  return true;
}

// A checked index that matches no radio, such as -1, leaves the hidden button as the one to check.
// The picker follows its own rule, PickerEnabled, rather than the plain enabled flag.
void CPPGTest::ShowState() {
  wxRadioButton* checked = noPattern_;
  for (size_t i = 0; i < radios_.size(); ++i) {
    if (int(i) == presenter_.checked) checked = radios_[i];
    radios_[i]->Enable(presenter_.enabled);
  }
  if (!checked->GetValue()) checked->SetValue(true);
  for (UINT id : {kTestReset, kTestLoad, kTestSave, kTestSend, kTestGet, kTestComplex})
    if (wxWindow* w = FindWindow(wxWindowID(id))) w->Enable(presenter_.enabled);
  picker_->SetColour(presenter_.colour);
  picker_->Enable(presenter_.PickerEnabled());
}

void CPPGTest::RefreshPage() {
  presenter_.Refresh();
  ShowState();
}

void CPPGTest::OnRadio(wxCommandEvent& e) {
  for (size_t i = 0; i < radios_.size(); ++i)
    if (e.GetEventObject() == radios_[i]) {
      presenter_.PatternChosen(int(i));
      // Choosing a pattern can change more than the radios, such as whether the picker is enabled,
      // so the whole state is shown again.
      ShowState();
      // This repaints the window; it does not read the model again as presenter_.Refresh() does.
      Refresh();
      return;
    }
  e.Skip();
}

void CPPGTest::OnButton(wxCommandEvent& e) {
  // The picker is recognised by its object, since the id of its event holds the notify code set in
  // CreatePage and not a control id. It is therefore dealt with before the switch on button ids.
  if (e.GetEventObject() == picker_) {
    if (e.GetId() == kColourCommand) presenter_.ColourChosen(picker_->GetColour());
    return;
  }
  // The page is not shown again here; what these commands change appears with the next
  // RefreshPage.
  switch (e.GetId()) {
    case kTestReset: presenter_.Reset(); break;
    case kTestLoad: presenter_.LoadFactory(); break;
    case kTestSave: presenter_.SaveFactory(); break;
    case kTestSend: presenter_.Synchronise(0); break;
    case kTestGet: presenter_.Synchronise(1); break;
    default: e.Skip();
  }
}

// ---- the sheet ----

CPDlgSheet::CPDlgSheet(IPagesHost& host)
    : host_(host),
      picture_(new CPPGPicture(host)),
      whiteBalance_(new CPPGWhiteBalance(host)),
      video_(new CPPGVideo(host)),
      track_(new CPPGTrack(host)),
      test_(new CPPGTest(host)) {
  // The order of these calls is the order of the tabs.
  AddPage(picture_, AdjustPageOf(AdjustPage::kPicture).dialog);
  AddPage(whiteBalance_, AdjustPageOf(AdjustPage::kWhiteBalance).dialog);
  AddPage(video_, AdjustPageOf(AdjustPage::kVideo).dialog);
  AddPage(track_, AdjustPageOf(AdjustPage::kTrack).dialog);
  AddPage(test_, kTestPageDialog);
}

bool CPDlgSheet::Create(wxWindow* parent, const wxRect& rect) {
  if (!CWEXAPropertyTab::Create(parent, kSheetTabId, rect)) return false;
  // Refreshing indexes controls made in each page's CreatePage, so it can only follow the base
  // class's Create; when that fails, the pages are left alone.
  RefreshPages();
  return true;
}

void CPDlgSheet::RefreshPages() {
  // The test page has its own presenter type and is no CValuePage, so it is refreshed separately.
  for (CValuePage* p : std::initializer_list<CValuePage*>{picture_, whiteBalance_, video_, track_}) p->RefreshPage();
  test_->RefreshPage();
}

BOOL CPDlgSheet::PageChosen(UINT n) {
  // The page becomes active with the send flag held off, so that nothing a
  // page does on the way is sent; then every page shows the model.
  BOOL shown = FALSE;
  // The lambda writes to a local by reference, so it has to run before SheetTabChanged returns.
  // The result is FALSE if the base class refuses the page.
  SheetTabChanged(host_, [&] { shown = CWEXAPropertyTab::PageChosen(n); });
  return shown;
}
