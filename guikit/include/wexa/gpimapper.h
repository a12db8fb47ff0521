#pragma once
// The GPI mapping editor: a modal dialog in which an operator edits an event
// map (rules "when this event with this parameter occurs, perform this action
// with this parameter" and the four named lists they point into).  The
// presenter holds what the dialog shows and does what its commands do; the
// dialog only mirrors it into controls.
#include <array>
#include <functional>
#include <vector>

#include <wx/dialog.h>

#include "platform/bstr.h"
#include "platform/cstring.h"
#include "vcore/eventmap.h"
#include "wexa/export.h"

// The four boxes, in the order of the list's columns.
enum WexaGpiBox : int { WEXA_GPI_EVENT, WEXA_GPI_EVENTPARAM, WEXA_GPI_ACTION, WEXA_GPI_ACTIONPARAM, WEXA_GPI_BOXES };

// One drop-down box: its entries (name and the list item's index as item
// data), the selected entry (-1: none) and, for a box with an edit field,
// the text typed into it.
struct WEXA_API WexaGpiCombo {
  struct Item {
    CString name;
    LONG index = 0;
  };
  std::vector<Item> items;
  int sel = -1;
  CString text;
  // The first entry with this item data / exactly this name; -1 when none.
  int FindData(LONG index) const;
  int FindExact(const CString& name) const;
  LONG SelData() const { return sel >= 0 && sel < int(items.size()) ? items[size_t(sel)].index : -1; }
};

class WEXA_API CGPIMapperPresenter {
 public:
  int useFreeActionParam = 0;
  CComBSTR defaultMap;
  CEventMap eventMap;
  // The rule list: one row of four texts per rule, and its selection mark.
  std::vector<std::array<CString, 4>> rows;
  int mark = -1;
  std::array<WexaGpiCombo, WEXA_GPI_BOXES> combos;

  // Reads the map text (text that does not parse leaves an empty or partial map).
  void Load(const CComBSTR& xml) { eventMap.loadFromString(xml); }
  // The map's text as it stands.
  CComBSTR Result();

  // Fills the list (the mark becomes -1) and the four boxes.
  void FillList();
  void FillCombos();
  // Shows the rule at the mark in the four boxes.
  void ShowRule();
  // A selection changed in the event, event-parameter or action box.
  void ChangeRule();
  // A selection changed (or Return was pressed) in the action-parameter box.
  void ActionParamChanged();
  // Adds the text typed into the action-parameter box as a new parameter (or
  // selects the entry of that exact name).
  void CommitTypedActionParam();

  void Add();
  void Delete();
  void MoveUp();
  void MoveDown();
  void Reset();
  // Loads a map file; the map is replaced only when the file reads
  // completely.  0 when loaded, else the failure (map unchanged).
  LONG LoadFile(const CString& path);
  // Saves the whole map text in the map file's encoding; 0 or E_FAIL.
  LONG SaveFile(const CString& path);
  // Narrows or widens the GPI pins; when rules would lose their pins,
  // `askDrop` decides whether they go.  True when the range was applied.
  bool SetGpiRange(LONG pinFrom, LONG pinTo, const std::function<bool()>& askDrop);

 private:
  bool AnyUnselected() const;
  std::array<CString, 4> RowTexts(const _onEventAction& rule);
  void RewriteRow(int row);
};

// The range dialog's rule: the last pin follows a first pin above it; both
// pins lie in 1..255.
struct WEXA_API CGpiRangeModel {
  int pinFrom = 1, pinTo = 8;
  int initialised = 0;
  // An edit field changed: a first pin above the last makes the last pin
  // first + 1.  True when the values were changed (to show them again).
  bool OnChange();
  bool IsValid() const { return pinFrom >= 1 && pinFrom <= 255 && pinTo >= 1 && pinTo <= 255; }
};

// Command ids of the editor's bar, in bar order.
enum : UINT {
  WEXA_GPI_CMD_RESET = 32775, WEXA_GPI_CMD_LOAD = 32776, WEXA_GPI_CMD_SAVE = 32777, WEXA_GPI_CMD_ADD = 32778,
  WEXA_GPI_CMD_DELETE = 32779, WEXA_GPI_CMD_MOVEUP = 32780, WEXA_GPI_CMD_MOVEDOWN = 32781
};

class wxComboBox;
class wxListEvent;
class wxListCtrl;
class CWEXAToolBarIE;

class WEXA_API CGPIMapperDialog : public wxDialog {
 public:
  explicit CGPIMapperDialog(wxWindow* parent, int useFreeActionParam = 0);
  CGPIMapperPresenter& Presenter() { return p_; }
  // Builds the controls from the presenter (what initialisation does).
  bool BuildControls();
  wxComboBox* GetCombo(int box) const { return boxes_[size_t(box)]; }
  wxListCtrl* GetList() const { return list_; }
  CWEXAToolBarIE* GetBar() const { return bar_; }
  // Runs a command of the bar (as a click on it does).
  void RunCommand(UINT id);
  // Runs the range dialog's result (pins chosen and OK pressed).
  void ApplyRange(int pinFrom, int pinTo);
  // The question for dropping rules; replaceable for automation.
  std::function<bool()> askDrop;
  // The file dialogs' answers; replaceable for automation (empty: cancelled).
  std::function<CString(bool save)> askPath;

  // Mirrors the presenter into the controls / reads the boxes' selections.
  void ShowList();
  void ShowCombos();
  void ReadSelections();

 private:
  void OnListClick(wxListEvent& event);
  void OnCombo(wxCommandEvent& event);
  void OnActionParamEnter(wxCommandEvent& event);
  void OnRange(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);
  void FileError(const CString& path);

  void SelectMark();
  CGPIMapperPresenter p_;
  bool updating_ = false;  // the controls are being set from the presenter
  std::array<wxComboBox*, WEXA_GPI_BOXES> boxes_{};
  wxListCtrl* list_ = nullptr;
  CWEXAToolBarIE* bar_ = nullptr;
};

class WEXA_API CGpiGangeSelectDlg : public wxDialog {
 public:
  CGpiGangeSelectDlg(wxWindow* parent, int pinFrom, int pinTo);
  CGpiRangeModel& Model() { return model_; }
  // Shows the values in the edit fields.
  void ShowValues();
  bool TransferDataFromWindow() override;

 private:
  void OnChange(wxCommandEvent& event);
  CGpiRangeModel model_;
  bool ReadValues();
  class wxTextCtrl* from_ = nullptr;
  class wxTextCtrl* to_ = nullptr;
};

// Shows the editor over `map`; the edited text comes back in `map` whatever
// the result (IDOK 1 or IDCANCEL 2); `defaultMap` is what Reset loads.
WEXA_API UINT showGPIMappingDialog(wxWindow* parent, CComBSTR& map, CComBSTR defaultMap, int flag);
