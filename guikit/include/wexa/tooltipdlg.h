#pragma once
// A dialog whose controls show the tip part of their string resources and
// whose closing ends the program's message loop; the installed font faces
// in a combo or list box.
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>

#include "platform/wintypes.h"
#include "wexa/export.h"

class WEXA_API CWEXATooltipsDlg : public wxDialog {
 public:
  CWEXATooltipsDlg(UINT nIDTemplate, wxWindow* pParent) : template_(nIDTemplate), parent_(pParent) {}
  // Creates the dialog from its resource and gives each control its tip.
  bool Create();
  // Tips for the controls from their string resources; returns how many got one.
  int ApplyTooltips();

 private:
  void OnClose(wxCloseEvent&);
  UINT template_;
  wxWindow* parent_;
};

// Fills the control with the installed font faces (after emptying it with
// bReset) and selects the first entry.  nPitchAndFamily with bit 1 asks for
// fixed-pitch faces only; nCharSet is kept for callers (faces of every
// character set are listed).
WEXA_API void FillFacenameList(wxComboBox* pCombo, int nCharSet, int nPitchAndFamily, BOOL bReset);
WEXA_API void FillFacenameList(wxListBox* pList, int nCharSet, int nPitchAndFamily, BOOL bReset);
