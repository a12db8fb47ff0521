// The quick-command bar and the Settings bar.
#include "quickbar.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "wallviews/childview.h"
#include "console_ids.h"
#include "mainframe.h"
#include "wallpages/console_pages.h"
#include "wallconsole/panel_operations.h"
#include "wexa/cmdids.h"
#include "wexa/resources.h"
#include "wexa/wxconv.h"

namespace {

// Builds the two dialog bars and keeps their controls in step with the document. Clicks on the
// quick bar go through small handlers to the frame, which runs the panel operation or power switch
// and refreshes the pages. State flows the other way at idle time: the quick bar recomputes one
// state record from the document and the grid cursor and writes it into its controls. The
// id-to-control map filled while the quick bar is created serves both that refresh and outside
// lookups, so creation must come first. The Settings bar only hosts the adjustment sheet and sizes
// it.
wxString Text(const char16_t* s) { return wexaToWx(CString(s)); }

}  // namespace

bool CPDglQuick::Create(wxWindow* dockBar, UINT nID) {
  if (!CWEXAFixBar::Create(dockBar, 0, nID)) return false;
  panel_ = new wxPanel(this, wxID_ANY);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Makes one titled radio group and hands back its hidden button through none. Only the first
  // button has wxRB_GROUP, so the later ones, the hidden one included, join its group and checking
  // any of them clears the rest.
  auto group = [&](const char16_t* title, std::initializer_list<std::pair<UINT, const char16_t*>> buttons, int cols,
                   wxRadioButton*& none) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, panel_, Text(title));
    auto* grid = new wxGridSizer(cols, 2, 8);
    bool first = true;
    for (const auto& [id, label] : buttons) {
      auto* b = new wxRadioButton(box->GetStaticBox(), wexaCommandToWx(id), Text(label), wxDefaultPosition,
                                  wxDefaultSize, first ? wxRB_GROUP : 0);
      b->SetToolTip(wexaToWx(wexaLoadString(id).Left(wexaLoadString(id).Find(u'\n'))));
      first = false;
      controls_[id] = b;
      grid->Add(b);
      // One handler serves both groups: a control code below 20 is sent as a mode, anything else
      // as a source.
      b->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { QuickControlCode(id) < 20 ? OnMode(id) : OnSource(id); });
    }
    none = new wxRadioButton(box->GetStaticBox(), wxID_ANY, wxString());
    none->Hide();
    box->Add(grid, 0, wxALL, 2);
    row->Add(box, 0, wxEXPAND | wxRIGHT, 6);
  };
  group(u"Source", {{IDC_SOURCE_DVI, u"DVI"}, {IDC_SOURCE_DVD, u"DVD"}, {IDC_SOURCE_PC, u"PC"},
                    {IDC_SOURCE_SVIDEO, u"S-VIDEO"}, {IDC_SOURCE_DTV, u"DTV-YUV"}, {IDC_SOURCE_VIDEO, u"VIDEO"}},
        3, noSource_);
  group(u"Mode", {{IDC_MODE_VGA, u"VGA"}, {IDC_MODE_WVGA, u"WVGA"}, {IDC_MODE_XGA, u"XGA"}, {IDC_MODE_WXGA, u"WXGA"}},
        2, noMode_);

  auto* buttons = new wxGridSizer(2, 2, 2, 4);
  auto* groupBtn = new wxButton(panel_, wexaCommandToWx(IDC_GROUP), Text(u"Group"));
  auto* ungroupBtn = new wxButton(panel_, wexaCommandToWx(IDC_UNGROUP), Text(u"Ungroup"));
  controls_[IDC_GROUP] = groupBtn;
  controls_[IDC_UNGROUP] = ungroupBtn;
  groupBtn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnGroup(); });
  ungroupBtn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUngroup(); });
  on_ = new wxBitmapToggleButton(panel_, wexaCommandToWx(IDC_POWER_ON), wexaLoadBitmap(IDB_POWER_ON_UP));
  off_ = new wxBitmapToggleButton(panel_, wexaCommandToWx(IDC_POWER_OFF), wexaLoadBitmap(IDB_POWER_OFF_UP));
  on_->SetBitmapPressed(wexaLoadBitmap(IDB_POWER_ON_DOWN));
  on_->SetBitmapFocus(wexaLoadBitmap(IDB_POWER_ON_FOCUS));
  on_->SetBitmapDisabled(wexaLoadBitmap(IDB_POWER_ON_DISABLED));
  off_->SetBitmapPressed(wexaLoadBitmap(IDB_POWER_OFF_DOWN));
  off_->SetBitmapFocus(wexaLoadBitmap(IDB_POWER_OFF_FOCUS));
  off_->SetBitmapDisabled(wexaLoadBitmap(IDB_POWER_OFF_DISABLED));
  on_->SetToolTip(Text(u"Switches the selected panels on"));
  off_->SetToolTip(Text(u"Off"));
  controls_[IDC_POWER_ON] = on_;
  controls_[IDC_POWER_OFF] = off_;
  on_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { OnPower(true); });
  off_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { OnPower(false); });
  // The grid fills row by row, so this order puts Group above Ungroup in the left column and On
  // above Off in the right one.
  buttons->Add(groupBtn, 0, wxEXPAND);
  buttons->Add(on_, 0, wxEXPAND);
  buttons->Add(ungroupBtn, 0, wxEXPAND);
  buttons->Add(off_, 0, wxEXPAND);
  row->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);

  enable_ = new wxCheckBox(panel_, wexaCommandToWx(IDC_ENABLE), Text(u"Enable"), wxDefaultPosition, wxDefaultSize,
                           wxCHK_3STATE);
  enable_->SetToolTip(Text(u"Enables the selected panels"));
  controls_[IDC_ENABLE] = enable_;
  enable_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEnable(); });
  row->Add(enable_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);

  auto* infoBox = new wxStaticBoxSizer(wxVERTICAL, panel_, Text(u"Info"));
  info_ = new wxStaticText(infoBox->GetStaticBox(), wexaCommandToWx(IDC_INFO), Text(u"State:\nPort:\nID:"),
                           wxDefaultPosition, wxSize(190, -1));
  controls_[IDC_INFO] = info_;
  infoBox->Add(info_, 1, wxEXPAND | wxALL, 2);
  row->Add(infoBox, 1, wxEXPAND);

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(row, 1, wxEXPAND | wxALL, 3);
  panel_->SetSizer(outer);
  const wxSize best = panel_->GetBestSize();
  // The template's 530 x 57 dialog units, or what the controls need.
  const wxSize tmpl = ConvertDialogToPixels(wxSize(530, 57));
  // The larger of the measured and template size wins in each direction, so controls with wide
  // fonts are not cut off. The measurement needs the sizer, which is why it follows SetSizer.
  Model().cx = std::max(best.x, tmpl.x);
  Model().cy = std::max(best.y, tmpl.y) + 4;
  ShowTitle(FALSE);
  Bind(wxEVT_IDLE, &CPDglQuick::OnIdle, this);
  return true;
}

// Uses find rather than operator[], so an unknown id gives null and adds no entry to the map.
wxWindow* CPDglQuick::Control(UINT id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CPDglQuick::OnIdle(wxIdleEvent& e) {
  UpdateState();
  // Without Skip the idle event would stop here and other idle handlers would not see it.
  e.Skip();
}

// The document's send flag is zero while the state is computed and shown, and gets its old value
// back on the last line. A return added in between would have to restore it too. The wx setters
// used here raise no click events, so the handlers below are not triggered by a refresh.
void CPDglQuick::UpdateState() {
  CClientDoc& doc = frame_->Doc();
  const GridCell cursor = frame_->View() ? frame_->View()->Selection().Cursor() : GridCell{0, 0};
  const LONG sendFlag = doc.m_sendFlag;
  doc.m_sendFlag = 0;
  state_ = ComputeQuickBar(doc, cursor.row, cursor.col);
  // The button of the common source (mode) carries the check; none does
  // with nothing selected or different values.
  auto check = [&](UINT first, UINT last, LONG code, wxRadioButton* none) {
    // Starts from the hidden button, so code 0 or a code that no button has clears the visible
    // ones. The value is set only when it differs, since this runs at every idle pass.
    wxRadioButton* checked = none;
    for (UINT id = first; id <= last; ++id)
      if (code != 0 && QuickControlCode(id) == code) checked = static_cast<wxRadioButton*>(controls_[id]);
    if (!checked->GetValue()) checked->SetValue(true);
  };
  check(IDC_SOURCE_DVI, IDC_SOURCE_VIDEO, state_.source, noSource_);
  check(IDC_MODE_VGA, IDC_MODE_WXGA, state_.mode, noMode_);
  // Switched together, once per change (the DVI button tells the state).
  const bool commands = state_.anySelected && state_.commandsEnabled;
  // The first pass sets every control whatever the DVI button says, because the buttons start out
  // enabled.
  if (first_ || controls_[IDC_SOURCE_DVI]->IsEnabled() != commands) {
    // operator[] yields a null pointer for an unregistered id, so an id added here must first be
    // put into controls_ by Create. Power and Enable are left out because they follow their own
    // flags below.
    for (UINT id : {1101u, 1102u, 1103u, 1104u, 1105u, 1106u, 1113u, 1114u, 1115u, 1116u, 1145u, 1142u})
      controls_[id]->Enable(commands);
  }
  first_ = false;
  enable_->Set3StateValue(state_.enableCheck == 1   ? wxCHK_CHECKED
                          : state_.enableCheck == 2 ? wxCHK_UNDETERMINED
                                                    : wxCHK_UNCHECKED);
  enable_->Enable(state_.enableBoxEnabled);
  on_->SetValue(state_.onChecked);
  off_->SetValue(state_.offChecked);
  on_->Enable(state_.onEnabled);
  off_->Enable(state_.offEnabled);
  const wxString info = wexaToWx(state_.info);
  // Comparing first avoids repainting an unchanged label at each idle pass.
  if (info_->GetLabel() != info) info_->SetLabel(info);
  doc.m_sendFlag = sendFlag;
}

void CPDglQuick::OnSource(UINT id) {
  const WORD code = WORD(QuickControlCode(id));
  // The temporary shared pointer from Control() keeps the control alive until the operation
  // returns; offline the operation receives null.
  frame_->RunPanelOperation([&] { return panelops::makeMultiscaleSelected(frame_->Doc(), frame_->Control().get(), code); });
}

void CPDglQuick::OnMode(UINT id) {
  const LONG code = QuickControlCode(id);
  frame_->RunPanelOperation([&] { return panelops::setModeSelected(frame_->Doc(), frame_->Control().get(), code); });
}

// Shows the requested state at once: for on, the On button is pressed and disabled while Off stays
// clickable. The next idle refresh replaces this with the computed state.
void CPDglQuick::OnPower(bool on) {
  on_->Enable(!on);
  off_->Enable(on);
  on_->SetValue(on);
  off_->SetValue(!on);
  frame_->StartPower(on ? 1 : 0);
  frame_->RefreshPages();
}

void CPDglQuick::OnEnable() {
  // The box lacks the style that lets users pick the third state, so a click gives only checked or
  // unchecked.
  const bool on = enable_->Get3StateValue() == wxCHK_CHECKED;
  panelops::enableSelected(frame_->Doc(), on ? 1 : 0);
  frame_->Doc().ModelChanged(false);
  // Clearing the box also starts switching the panels off, but checking it does not switch them
  // on.
  if (!on) frame_->StartPower(0);
  frame_->RefreshPages();
}

void CPDglQuick::OnGroup() {
  // The multiscale dialog confirms the group with the selection's common
  // source and makes it.
  CClientDoc& doc = frame_->Doc();
  // The result is ignored, so the views and pages are refreshed even when no dialog ran.
  RunCommandDialog(kQuickGroupCommand, frame_, doc, frame_->Connection());
  frame_->UpdateAllViews();
  frame_->RefreshPages();
}

void CPDglQuick::OnUngroup() {
  frame_->RunPanelOperation([&] { return panelops::cancelMultiscaleSelected(frame_->Doc(), frame_->Control().get()); });
}

bool CPDlgBar::Create(wxWindow* dockBar, UINT nID) {
  if (!CWEXAFixBar::Create(dockBar, 0, nID)) return false;
  holder_ = new wxPanel(this, wxID_ANY);
  sheet_ = CreateAdjustmentSheet(holder_, frame_->Doc(), frame_->Connection());
  if (!sheet_) return false;
  const wxSize tmpl = ConvertDialogToPixels(wxSize(198, 402));
  Model().cx = tmpl.x;
  Model().cy = tmpl.y;
  // Bound only after the sheet exists, because OnSize uses sheet_ without a null check.
  holder_->Bind(wxEVT_SIZE, &CPDlgBar::OnSize, this);
  return true;
}

WEXA_SIZE CPDlgBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  WEXA_SIZE size = CWEXAFixBar::CalcFixedLayout(bStretch, bHorz);
  // The width stays as the base class computed it. A dock area 700 pixels high gives 700, one of
  // 60 gives 100.
  if (IsLeft() || IsRight()) size.cy = std::max(GetParent()->GetClientSize().y, 100);
  return size;
}

void CPDlgBar::OnSize(wxSizeEvent& e) {
  // The sheet sits 3 pixels in from the left and right, 7 from top and bottom.
  const wxSize s = holder_->GetClientSize();
  // A 200 x 300 holder gives a 194 x 286 sheet. The clamp to 0 matters for tiny holders: a width
  // of 5 would give -1, which wx reads as a default size.
  sheet_->SetSize(3, 7, std::max(0, s.x - 6), std::max(0, s.y - 14));
  e.Skip();
}
