#pragma once
// Tip of the day: a modal dialog that shows one tip at a time from a plain
// text file, remembers across runs which tip comes next and whether it
// appears at start-up ("Tip" section of the application's profile), and
// starts over when the tips file changes.
#include <string>

#include <wx/checkbox.h>
#include <wx/dialog.h>

#include "platform/cstring.h"
#include "wexa/export.h"
#include "wexa/profile.h"

// The tips text and the position where the next tip starts.  Tips are
// separated by tab and newline characters; a token that starts with a
// control character (what an empty CRLF line leaves) is skipped.
class WEXA_API CWEXATipCursor {
 public:
  void SetText(std::u16string text) { text_ = std::move(text); }
  const std::u16string& GetText() const { return text_; }
  int GetPosition() const { return position_; }
  void SetPosition(int position) { position_ = position; }
  // Takes the next tip into `tip`; false (nothing changed) for an empty or
  // tip-less text.  A position outside the text restarts at 0; after the
  // last tip the position wraps to 0.
  bool Next(CString& tip);

 private:
  std::u16string text_;
  int position_ = 0;
};

// Reads a tips file: UTF-16 little-endian after the bytes FF FE, the ANSI
// code page otherwise.  False when it cannot be read.
WEXA_API bool wexaReadTipsFile(const CString& path, std::u16string& text);
// The file's modification time as "%d.%m.%Y, %H:%M:%S" (local time); empty
// when it has none.
WEXA_API CString wexaTipsFileTime(const CString& path);

// What the dialog does, without the window: the profile values, the file
// and the cursor.
class WEXA_API CWEXATipState {
 public:
  CWEXATipState(const CString& tipsFile, CWEXAProfile* profile);
  // Reads the position and the file, restarts on a changed time stamp and
  // takes the first tip.
  void Open();
  void NextTip();
  // Saves "StartUp" (the close button) and "FilePos" (closing in any way).
  void SaveStartUp(BOOL show);
  void SavePosition();

  BOOL showAtStartup = TRUE;
  BOOL nextEnabled = TRUE;
  CString currentTip;
  CWEXATipCursor cursor;

 private:
  CString file_;
  CWEXAProfile* profile_;
};

class WEXA_API CWEXATipDlg : public wxDialog {
 public:
  CWEXATipDlg(const CString& tipsFile, CWEXAProfile* profile, wxWindow* parent = nullptr);
  ~CWEXATipDlg() override;
  CWEXATipState& State() { return state_; }
  // The tip area (the frame 1017) in client coordinates.
  wxRect GetTipFrame() const { return frame_; }
  BOOL IsShowAtStartup() const { return checkBox_->GetValue(); }

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnNextTip(wxCommandEvent& event);
  void OnClose(wxCommandEvent& event);
  void OnPaint(wxPaintEvent& event);
  CWEXATipState state_;
  wxCheckBox* checkBox_ = nullptr;
  wxRect frame_;
  bool opened_ = false;  // the dialog was shown: its position is saved at the end
};

// Shows the dialog modally when "StartUp" is on (ShowTipAtStartup) or always
// (ShowTipOfTheDay).  `pApp` null: the running CWEXAApp.
WEXA_API void ShowTipAtStartup(LPCWSTR pszTipsFile, CWEXAProfile* pApp);
WEXA_API void ShowTipOfTheDay(LPCWSTR pszTipsFile, CWEXAProfile* pApp);
