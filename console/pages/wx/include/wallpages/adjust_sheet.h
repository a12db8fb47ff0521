#pragma once
// The adjustment sheet: five pages in a tab control, each a thin wx view of
// its presenter.  The adjustment bar creates the sheet as its child and calls
// RefreshPages after the selection or the model changed.
#include <memory>

#include <wx/slider.h>
#include <wx/textctrl.h>

#include "wallpages/adjust_pages.h"
#include "wexa/proptab.h"

class wxSpinButton;
class wxSpinEvent;
class wxRadioButton;
class wxCheckBox;
class CWEXAColourComboBox;

// The edit of a value item: Enter or leaving it commits (a wexaEVT_EDIT_END
// with code 0x501 to the parent), Escape goes back to the text before the
// typing, and releasing Enter or Escape gives the focus to the main window.
class CExEdit : public wxTextCtrl {
 public:
  CExEdit(wxWindow* parent, UINT id);

 private:
  void OnKeyDown(wxKeyEvent& e);
  void OnKeyUp(wxKeyEvent& e);
  void OnSetFocus(wxFocusEvent& e);
  void OnKillFocus(wxFocusEvent& e);
  wxString before_;  // the text since the last commit
};

// Sent by CExSlider to its parent (id: the slider's) when the operator let go
// of it: the mouse released it, or a key or the wheel moved it.
wxDECLARE_EVENT(EVT_SLIDER_RELEASED, wxCommandEvent);

class CExSlider : public wxSlider {
 public:
  CExSlider(wxWindow* parent, UINT id, int min, int max, int value);
  void NotifyReleased();

 private:
  void OnKeyDown(wxKeyEvent& e);
  void OnWheel(wxMouseEvent& e);
  int wheelRest_ = 0;  // a part of a notch turned so far
};

// A value page (picture, white balance, video, tracking).
class CValuePage : public CWEXAPropertyPage {
 public:
  CValuePage(AdjustPage page, IPagesHost& host);
  bool CreatePage(UINT id, wxWindow* parent) override;
  CValuePagePresenter& Presenter() const { return *presenter_; }
  void RefreshPage();
  // The controls of item k.
  CExSlider* Slider(int k) const { return sliders_[size_t(k)]; }
  CExEdit* Edit(int k) const { return edits_[size_t(k)]; }
  wxSpinButton* UpDown(int k) const { return spins_[size_t(k)]; }

 protected:
  CValuePage(AdjustPage page, std::unique_ptr<CValuePagePresenter> presenter);
  // Builds the items from `first` to `last` into `sizer`.
  void BuildItems(wxSizer* sizer, int first, int last);
  virtual void BuildControls(wxSizer* sizer);
  void ShowItem(int k);
  virtual void ShowExtra() {}
  int ItemOf(int id, UINT base) const;

 private:
  void OnSliderReleased(wxCommandEvent& e);
  void OnEditEnd(wxCommandEvent& e);
  void OnEditText(wxCommandEvent& e);
  void OnSpin(wxSpinEvent& e);

  AdjustPage page_;
  std::unique_ptr<CValuePagePresenter> presenter_;
  std::vector<CExSlider*> sliders_;
  std::vector<CExEdit*> edits_;
  std::vector<wxSpinButton*> spins_;
  bool showing_ = false;  // the controls are being set from the presenter
};

class CPPGPicture : public CValuePage {
 public:
  explicit CPPGPicture(IPagesHost& host) : CValuePage(AdjustPage::kPicture, host) {}
};

class CPPGVideo : public CValuePage {
 public:
  explicit CPPGVideo(IPagesHost& host) : CValuePage(AdjustPage::kVideo, host) {}
};

class CPPGWhiteBalance : public CValuePage {
 public:
  explicit CPPGWhiteBalance(IPagesHost& host);
  CWhiteBalancePresenter& WhiteBalance() { return static_cast<CWhiteBalancePresenter&>(Presenter()); }

 protected:
  void BuildControls(wxSizer* sizer) override;
  void ShowExtra() override;

 private:
  void OnPreset(wxCommandEvent& e);
  void OnTemperatureEnd(wxCommandEvent& e);
  void OnTemperatureReleased(wxCommandEvent& e);
  CExSlider* tempSlider_ = nullptr;
  CExEdit* tempEdit_ = nullptr;
  wxRadioButton* customRadio_ = nullptr;
};

class CPPGTrack : public CValuePage {
 public:
  explicit CPPGTrack(IPagesHost& host);
  CTrackPresenter& Track() { return static_cast<CTrackPresenter&>(Presenter()); }

 protected:
  void BuildControls(wxSizer* sizer) override;
};

class CPPGTest : public CWEXAPropertyPage {
 public:
  explicit CPPGTest(IPagesHost& host);
  bool CreatePage(UINT id, wxWindow* parent) override;
  CTestPagePresenter& Presenter() { return presenter_; }
  void RefreshPage();

 private:
  void ShowState();
  void OnRadio(wxCommandEvent& e);
  void OnButton(wxCommandEvent& e);

  CTestPagePresenter presenter_;
  std::vector<wxRadioButton*> radios_;
  wxRadioButton* noPattern_ = nullptr;  // hidden: checked when no pattern is common
  CWEXAColourComboBox* picker_ = nullptr;
};

// The sheet: the five pages in tab order; a tab the operator chooses holds
// the send flag off while its page becomes active, then every page is
// refreshed.
class CPDlgSheet : public CWEXAPropertyTab {
 public:
  explicit CPDlgSheet(IPagesHost& host);
  // Creates the sheet as a visible child of `parent` with its pages.
  bool Create(wxWindow* parent, const wxRect& rect);
  void RefreshPages();
  CPPGPicture& Picture() { return *picture_; }
  CPPGWhiteBalance& WhiteBalance() { return *whiteBalance_; }
  CPPGVideo& Video() { return *video_; }
  CPPGTrack& Track() { return *track_; }
  CPPGTest& Test() { return *test_; }

 protected:
  BOOL PageChosen(UINT n) override;

 private:
  IPagesHost& host_;
  CPPGPicture* picture_;
  CPPGWhiteBalance* whiteBalance_;
  CPPGVideo* video_;
  CPPGTrack* track_;
  CPPGTest* test_;
};
