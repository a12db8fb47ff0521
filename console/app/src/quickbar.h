#pragma once
// The two dialog bars of the frame: CPDglQuick, the quick-command bar
// (source, mode, power, enable, multiscale group and ungroup, and the state
// of the panel under the grid's cursor), and CPDlgBar, the Settings bar that
// holds the adjustment property sheet.
#include <map>

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "wallconsole/app/quick_bar.h"
#include "wexa/bars.h"

class CMainFrame;

class CPDglQuick : public CWEXAFixBar {
 public:
  explicit CPDglQuick(CMainFrame* frame) : frame_(frame) {}
  bool Create(wxWindow* dockBar, UINT nID);
  // The state refresh (run at idle time); never sends panel commands.
  void UpdateState();
  wxWindow* Control(UINT id) const;
  const QuickBarState& State() const { return state_; }

 private:
  void OnSource(UINT id);
  void OnMode(UINT id);
  void OnPower(bool on);
  void OnEnable();
  void OnGroup();
  void OnUngroup();
  void OnIdle(wxIdleEvent& e);

  CMainFrame* frame_;
  wxWindow* panel_ = nullptr;
  std::map<UINT, wxWindow*> controls_;
  wxBitmapToggleButton* on_ = nullptr;
  wxBitmapToggleButton* off_ = nullptr;
  wxCheckBox* enable_ = nullptr;
  wxStaticText* info_ = nullptr;
  // One hidden button ends each radio group: it takes the check when no
  // visible button of the group may carry it (a group's check cannot be
  // cleared otherwise).
  wxRadioButton* noSource_ = nullptr;
  wxRadioButton* noMode_ = nullptr;
  QuickBarState state_;
  bool first_ = true;
};

class CPDlgBar : public CWEXAFixBar {
 public:
  explicit CPDlgBar(CMainFrame* frame) : frame_(frame) {}
  bool Create(wxWindow* dockBar, UINT nID);
  wxWindow* Sheet() const { return sheet_; }
  // Docked at a side, the bar is as tall as its dock area (its pages scroll
  // when that is less than they need); floating, the template's size.
  WEXA_SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

 private:
  void OnSize(wxSizeEvent& e);
  CMainFrame* frame_;
  wxWindow* holder_ = nullptr;
  wxWindow* sheet_ = nullptr;
};
