// Tooltip dialog and font face lists.
#include "wexa/tooltipdlg.h"

#include <wx/app.h>
#include <wx/fontenum.h>

#include "wexa/ctlmodels.h"
#include "wexa/profile.h"
#include "wexa/resources.h"

// Loads a dialog whose controls get tooltips from the string resources that share their ids, and
// fills combo and list boxes with font face names. Closing the dialog also ends the application's
// main loop.
bool CWEXATooltipsDlg::Create() {
  if (!wexaLoadDialog(this, parent_, template_)) return false;
  Bind(wxEVT_CLOSE_WINDOW, &CWEXATooltipsDlg::OnClose, this);
  ApplyTooltips();
  return true;
}

int CWEXATooltipsDlg::ApplyTooltips() {
  int count = 0;
  for (wxWindow* child : GetChildren()) {
    CString resource;
    // Automatically assigned wxWidgets ids are negative and must not be turned into resource
    // numbers.
    if (child->GetId() <= 0 || !wexaLoadString(UINT(child->GetId()), resource)) continue;
    const CString tip = wexaTooltipText(resource);
    if (tip.IsEmpty()) continue;
    child->SetToolTip(wexaToWx(tip));
    ++count;
  }
  return count;
}

void CWEXATooltipsDlg::OnClose(wxCloseEvent&) {
  if (wxTheApp) wxTheApp->ExitMainLoop();
  Destroy();
}

namespace {
wxArrayString Faces(int nPitchAndFamily) {
  // The low two bits hold the pitch: 0x31 gives 1 and lists fixed-width faces only, while 0 and 2
  // list all faces.
  const bool fixed = (nPitchAndFamily & 0x3) == 1;
  return wxFontEnumerator::GetFacenames(wxFONTENCODING_SYSTEM, fixed);
}
}  // namespace

void FillFacenameList(wxComboBox* pCombo, int, int nPitchAndFamily, BOOL bReset) {
  if (!pCombo) return;
  // Without bReset the faces are added after the present entries; the first entry is selected
  // either way.
  if (bReset) pCombo->Clear();
  for (const wxString& f : Faces(nPitchAndFamily)) pCombo->Append(f);
  if (pCombo->GetCount() > 0) pCombo->SetSelection(0);
}

void FillFacenameList(wxListBox* pList, int, int nPitchAndFamily, BOOL bReset) {
  if (!pList) return;
  if (bReset) pList->Clear();
  for (const wxString& f : Faces(nPitchAndFamily)) pList->Append(f);
  if (pList->GetCount() > 0) pList->SetSelection(0);
}
