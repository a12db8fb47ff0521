// CWEXAToolBarIE: text labels, drop-down buttons, true-colour image strips.
#include "wexa/bars.h"
#include "wexa/data.h"
#include "wexa/resources.h"

// Builds a wx tool bar whose buttons are addressed by command number, translated to and from wx
// tool ids at the edges. Buttons come first, from SetButtons or AddTool; labels, drop-down kinds
// and image strips are then applied to the tools already there. Changes that affect the layout end
// with Realize and InvalidateBestSize, so that CalcFixedLayout measures the new bar. The normal
// and hot images kept per tool id let OnToolEnter swap them as the mouse moves.
CWEXAToolBarIE::CWEXAToolBarIE() = default;

CWEXAToolBarIE::~CWEXAToolBarIE() = default;

bool CWEXAToolBarIE::Create(wxWindow* parent, UINT nID, long style) {
  barId_ = nID;
  // Flat, without a divider, clipping its children as the other bars do.
  if (!wxToolBar::Create(parent, wexaWindowId(nID), wxDefaultPosition, wxDefaultSize,
                         style | wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER | wxCLIP_CHILDREN))
    return false;
  // The empty handler does not call Skip, so the event ends here instead of climbing to the parent
  // window.
  Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});  // no context menu on the bar
  Bind(wxEVT_TOOL_ENTER, &CWEXAToolBarIE::OnToolEnter, this);
  return true;
}

BOOL CWEXAToolBarIE::SetButtons(const UINT* pIDs, int nCount) {
  // Checked before ClearTools, so a refused call leaves the old buttons in place. A count of 0 is
  // accepted and empties the bar.
  if (nCount < 0 || (nCount > 0 && !pIDs)) return FALSE;
  ClearTools();
  for (int i = 0; i < nCount; ++i) {
    // Command 0 stands for a separator, and GetItemID gives 0 back for one.
    if (pIDs[i] == 0)
      AddSeparator();
    else
      AddButton(pIDs[i]);
  }
  Realize();
  InvalidateBestSize();
  return TRUE;
}

void CWEXAToolBarIE::AddButton(UINT cmd, wxItemKind kind) {
  const int id = wexaCommandToWx(cmd);
  // A command without a wx id gets no button, so later buttons move up one position.
  if (id == CWEXACommandIdMap::kNone) return;
  // The command string is "prompt\ntip": the tip is the button's tooltip.
  const CString text = wexaLoadString(cmd);
  // "Open a file\nOpen" gives the tip "Open"; a string without a newline gives no tip.
  const int nl = text.Find(u'\n');
  const wxString tip = nl < 0 ? wxString() : wexaToWx(text.Mid(nl + 1));
  const wxSize size = GetToolBitmapSize();
  // The blank bitmap only reserves the button's size, 16 by 16 if the bar has none yet, until
  // SetImageList_TrueColor supplies a picture.
  AddTool(id, wxString(), wxBitmap(size.x > 0 ? size.x : 16, size.y > 0 ? size.y : 16), tip, kind);
}

UINT CWEXAToolBarIE::GetItemID(int nIndex) const {
  const wxToolBarToolBase* tool = GetToolByPos(nIndex);
  return !tool || tool->IsSeparator() ? 0 : wexaCommandFromWx(tool->GetId());
}

int CWEXAToolBarIE::CommandToIndex(UINT cmd) const {
  const int id = wexaCommandToWx(cmd);
  return id == CWEXACommandIdMap::kNone ? -1 : GetToolPos(id);
}

// The side is worked out from the parent window's id at each call, so nothing has to be updated
// here when the bar gets another parent.
WexaDockSide CWEXAToolBarIE::Side() const {
  return wexaDockSideOf(UINT(wexaGetParentID(this)));
}
BOOL CWEXAToolBarIE::IsTopDocked() const { return Side().top; }
BOOL CWEXAToolBarIE::IsBottomDocked() const { return Side().bottom; }
BOOL CWEXAToolBarIE::IsLeftDocked() const { return Side().left; }
BOOL CWEXAToolBarIE::IsRightDocked() const { return Side().right; }

void CWEXAToolBarIE::SetDockOrientation(bool horz) {
  const long style = GetWindowStyleFlag();
  // Both orientation bits are cleared before one is set, so the two never stand together; the
  // other style bits are kept.
  const long want = (style & ~(wxTB_HORIZONTAL | wxTB_VERTICAL)) | (horz ? wxTB_HORIZONTAL : wxTB_VERTICAL);
  // No rebuild when the bar already lies that way.
  if (want == style) return;
  SetWindowStyleFlag(want);
  Realize();
  InvalidateBestSize();
}

WEXA_SIZE CWEXAToolBarIE::CalcFixedLayout(BOOL, BOOL) {
  const wxSize s = GetBestSize();
  return {s.x, s.y};
}

void CWEXAToolBarIE::LoadButtonText(const UINT* pIDs, UINT nCount) {
  // wxTB_TEXT makes the labels visible, and wxTB_HORZ_LAYOUT puts them beside the images instead
  // of below.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxTB_TEXT | wxTB_HORZ_LAYOUT);
  std::vector<UINT> ids;
  if (pIDs) {
    ids.assign(pIDs, pIDs + nCount);
  } else {
    // Without a list every tool is taken; separators come back as 0 and are passed over in the
    // next loop.
    for (size_t i = 0; i < GetToolsCount(); ++i) ids.push_back(GetItemID(int(i)));
  }
  for (UINT id : ids) {
    if (id == 0) continue;
    wxToolBarToolBase* tool = FindById(wexaCommandToWx(id));
    CString label;
    // A command with no button or no usable label is skipped and keeps the text it had.
    if (!tool || tool->IsSeparator() || !wexaButtonLabel(wexaLoadString(id), label)) continue;
    tool->SetLabel(wexaToWx(label));
  }
  Realize();
  InvalidateBestSize();
}

void CWEXAToolBarIE::UnloadButtonText() {
  for (size_t i = 0; i < GetToolsCount(); ++i) {
    wxToolBarToolBase* tool = const_cast<wxToolBarToolBase*>(GetToolByPos(int(i)));
    if (!tool->IsSeparator()) tool->SetLabel(wxString());
  }
  SetWindowStyleFlag(GetWindowStyleFlag() & ~(wxTB_TEXT | wxTB_HORZ_LAYOUT));
  Realize();
  InvalidateBestSize();
}

// Commands that are not on the bar, and buttons that are drop-down already, are passed over, so
// repeating a call is harmless.
void CWEXAToolBarIE::SetDropDownButtons(const UINT* pIDs, UINT nCount) {
  for (UINT i = 0; i < nCount; ++i) {
    const int pos = CommandToIndex(pIDs[i]);
    if (pos == wxNOT_FOUND) continue;
    wxToolBarToolBase* tool = const_cast<wxToolBarToolBase*>(GetToolByPos(pos));
    if (tool->IsSeparator() || tool->GetKind() == wxITEM_DROPDOWN) continue;
    // A tool's kind is fixed in wx: the tool is made again as a drop-down one.
    wxToolBarToolBase* old = RemoveTool(tool->GetId());
    // The new tool takes the same position and id, so positions found for later commands still
    // hold, and so do the images stored by id.
    InsertTool(size_t(pos), old->GetId(), old->GetLabel(), old->GetNormalBitmap(), old->GetDisabledBitmap(),
               wxITEM_DROPDOWN, old->GetShortHelp(), old->GetLongHelp(), old->GetClientData());
    // RemoveTool detaches the tool without deleting it, which is why its fields could still be
    // read above and why it must be freed here.
    delete old;
  }
  Realize();
  InvalidateBestSize();
}

std::vector<UINT> CWEXAToolBarIE::GetDropDownButtons() const {
  std::vector<UINT> ids;
  for (size_t i = 0; i < GetToolsCount(); ++i) {
    const wxToolBarToolBase* tool = GetToolByPos(int(i));
    if (!tool->IsSeparator() && tool->GetKind() == wxITEM_DROPDOWN) ids.push_back(wexaCommandFromWx(tool->GetId()));
  }
  return ids;
}

// nCount is output only: the caller's array must have room for every drop-down button on the bar.
void CWEXAToolBarIE::GetDropDownButtons(UINT* pIDs, UINT& nCount) const {
  nCount = 0;
  for (UINT id : GetDropDownButtons()) pIDs[nCount++] = id;
}

CString CWEXAToolBarIE::GetButtonText(UINT nID) const {
  const wxToolBarToolBase* tool = const_cast<CWEXAToolBarIE*>(this)->FindById(wexaCommandToWx(nID));
  return tool ? wexaFromWx(tool->GetLabel()) : CString();
}

// The types are 1 for normal, 2 for hot and 3 for disabled. The bar keeps ownership of the list.
wxImageList* CWEXAToolBarIE::GetImageList(int nType) const {
  switch (nType) {
    case 1: return normal_.get();
    case 2: return hot_.get();
    case 3: return disabled_.get();
    default: return nullptr;
  }
}

BOOL CWEXAToolBarIE::SetImageList_TrueColor(UINT nBitmapID, int nType, COLORREF clrMask) {
  if (nBitmapID == 0 || nType < 1 || nType > 3) return FALSE;
  const wxBitmap strip = wexaLoadBitmap(nBitmapID);
  if (!strip.IsOk()) return FALSE;
  // Separators have no picture in the strip, so the cells are matched to the real buttons only, in
  // bar order.
  std::vector<wxToolBarToolBase*> buttons;
  for (size_t i = 0; i < GetToolsCount(); ++i) {
    auto* tool = const_cast<wxToolBarToolBase*>(GetToolByPos(int(i)));
    if (!tool->IsSeparator()) buttons.push_back(tool);
  }
  const auto sizes = wexaTrueColorSizes(strip.GetWidth(), strip.GetHeight(), UINT(buttons.size()));
  if (!sizes) return FALSE;
  const int w = sizes->image.cx, h = sizes->image.cy;
  SetToolBitmapSize(wxSize(w, h));
  auto list = std::make_unique<wxImageList>(w, h, true, int(buttons.size()));
  for (size_t i = 0; i < buttons.size(); ++i) {
    // With cells 24 pixels wide, the third button's picture starts at x = 48.
    wxBitmap image = strip.GetSubBitmap(wxRect(int(i) * w, 0, w, h));
    // The bitmap takes ownership of the mask; pixels of clrMask become transparent.
    image.SetMask(new wxMask(image, wexaColour(clrMask)));
    list->Add(image);
    if (nType == 1) {
      buttons[i]->SetNormalBitmap(image);
      // Kept so that OnToolEnter can put it back after showing the hot image.
      normalImages_[buttons[i]->GetId()] = image;
    }
    // A hot image is only stored here; it is shown when the mouse enters the button.
    if (nType == 2) hotImages_[buttons[i]->GetId()] = image;
    if (nType == 3) buttons[i]->SetDisabledBitmap(image);
  }
  (nType == 1 ? normal_ : nType == 2 ? hot_ : disabled_) = std::move(list);
  Realize();
  InvalidateBestSize();
  return TRUE;
}

void CWEXAToolBarIE::OnToolEnter(wxCommandEvent& event) {
  // The button under the mouse shows its hot image; the one it left, its
  // normal image again (id -1: the mouse left the bar).
  const int entered = event.GetSelection();
  // Going from tool 5 to tool 6 first restores 5 and clears hotTool_, then shows 6 hot if it is
  // enabled and has a hot image.
  if (hotTool_ != wxID_ANY && hotTool_ != entered) {
    // The button may have been removed while hot, hence the FindById check.
    if (auto it = normalImages_.find(hotTool_); it != normalImages_.end() && FindById(hotTool_))
      SetToolNormalBitmap(hotTool_, it->second);
    hotTool_ = wxID_ANY;
  }
  if (entered != wxID_ANY && entered != hotTool_ && GetToolEnabled(entered)) {
    if (auto it = hotImages_.find(entered); it != hotImages_.end()) {
      SetToolNormalBitmap(entered, it->second);
      hotTool_ = entered;
    }
  }
  event.Skip();
}

UINT CWEXAToolBarIE::GetHotButton() const { return hotTool_ == wxID_ANY ? 0 : wexaCommandFromWx(hotTool_); }

// Takes ownership of the list and deletes the one held before; the pictures on the buttons do not
// change.
void CWEXAToolBarIE::StoreImageList4Delete_n(wxImageList* list) { normal_.reset(list); }
void CWEXAToolBarIE::StoreImageList4Delete_d(wxImageList* list) { disabled_.reset(list); }

void CWEXAToolBarIE::UpdateWindowUI(long flags) {
  if (!byOwner_) {
    wxToolBar::UpdateWindowUI(flags);
    return;
  }
  // Without an explicit owner the parent window answers for the buttons.
  wxWindow* target = owner_ ? owner_ : GetParent();
  for (size_t i = 0; i < GetToolsCount(); ++i) {
    const wxToolBarToolBase* tool = GetToolByPos(int(i));
    if (tool->IsSeparator()) continue;
    // The bar is asked with ProcessEventLocally, which does not pass the event up to the parents,
    // so that the target gets it from the explicit call alone.
    wxUpdateUIEvent ev(tool->GetId());
    ev.SetEventObject(this);
    // The bar's own handlers first, then the owner.
    const bool handled = GetEventHandler()->ProcessEventLocally(ev) ||
                         (target && target->GetEventHandler()->ProcessEvent(ev));
    // A button nobody answers for keeps its present state.
    if (!handled) continue;
    // Starts from the button's present state, so an answer that sets only one part leaves the
    // other: disabling a checked button keeps it checked.
    DWORD style = (tool->IsEnabled() ? 0 : TBBS_DISABLED) | (tool->IsToggled() ? TBBS_CHECKED : 0);
    CWEXAToolCmdUI ui(wexaCommandFromWx(tool->GetId()), UINT(i), style);
    if (ev.GetSetEnabled()) ui.Enable(ev.GetEnabled());
    if (ev.GetSetChecked()) ui.SetCheck(ev.GetChecked() ? 1 : 0);
    EnableTool(tool->GetId(), !(ui.m_nStyle & TBBS_DISABLED));
    if (tool->CanBeToggled()) ToggleTool(tool->GetId(), (ui.m_nStyle & TBBS_CHECKED) != 0);
  }
  // Then the bar's child controls.
  for (wxWindow* child : GetChildren()) child->UpdateWindowUI(flags);
}
