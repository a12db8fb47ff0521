#pragma once
// Text editing: the edit document (whole-text undo and redo snapshots and the
// modified flag), the multi-line edit window with its shared accelerators and
// context menu, and the in-place edit that reports the end of editing to its
// parent.  The end-of-edit report is a wexaEVT_EDIT_END command event whose
// id is the control's and whose int is the notification code.
#include <array>
#include <memory>
#include <vector>

#include <wx/textctrl.h>

#include "platform/cstring.h"
#include "wexa/ctlgeom.h"
#include "wexa/export.h"
#include "wexa/undoredo.h"

WEXA_API wxDECLARE_EVENT(wexaEVT_EDIT_END, wxCommandEvent);
// Sends the end-of-edit report of `ctrl` to its parent.
WEXA_API void wexaSendEditEnd(wxWindow* ctrl, UINT code);

class wxMenu;
// The edit context menu (Undo, Redo, Cut, Copy, Paste, Select All) with the
// given command states; Paste follows the clipboard.
WEXA_API wxMenu* wexaEditContextMenu(bool canUndo, bool canRedo, bool canCut, bool canCopy);

// "\r\n" to "\n" (toCrLf FALSE) or "\n" to "\r\n".
WEXA_API CString wexaCaretReturns(const CString& text, BOOL toCrLf);

// --- printing ---
class IWEXATextMeasure;

// One printed line: its first character and length.
struct WexaPrintLine {
  int start = 0, length = 0;
  friend bool operator==(const WexaPrintLine&, const WexaPrintLine&) = default;
};

// The printer font as the page layout sees it.  The width table gives a
// quick first guess of where a wrapped line ends (characters from 256 on
// count as the widest); the real extent then moves the cut.
struct WexaPrintFont {
  int lineHeight = 0;  // character height + external leading
  int tabWidth = 0;    // distance of the tab stops
  int maxCharWidth = 0;
  std::array<int, 256> widths{};
};
// The printer font of a measure: widths of characters 0..255, the widest of
// them, and tab stops of `tabStops` quarters of the average character width.
WEXA_API WexaPrintFont wexaPrintFontOf(const IWEXATextMeasure& measure, int lineHeight, int averageCharWidth,
                                       int tabStops);
// Width of text[start, end) with tabs advancing to the next tab stop.
WEXA_API int wexaTabbedExtent(const CString& text, int start, int end, int tabWidth, const IWEXATextMeasure& measure);
// Lays out text[first, last) on a page of width x height: lines end at line
// breaks and, with `wrap`, at the last character that still fits the width
// (at least one character; never inside a surrogate pair); printing stops
// before the first line that would pass the bottom.  Returns the index of the
// first character not printed (`first` when not even one line fits).
WEXA_API int wexaPrintPage(const CString& text, int first, int last, int width, int height, const WexaPrintFont& font,
                           bool wrap, const IWEXATextMeasure& measure, std::vector<WexaPrintLine>* lines);
// Screen pixels to printer pixels (rounded); unchanged without both resolutions.
WEXA_API int wexaPrinterPixels(int screenPixels, int printerPpi, int screenPpi);
// Printing margins on the printer: all four scaled by the vertical resolutions.
WEXA_API WEXA_RECT wexaPrinterMargins(const WEXA_RECT& margins, int printerPpiY, int screenPpiY);
// The edit's font prints as the printer's own font when its face is the
// system font's (compared ignoring case).
WEXA_API bool wexaPrintsInDeviceFont(const CString& face, const CString& systemFace);

// What the document reads and restores.
class WEXA_API IWEXAEditBuffer {
 public:
  virtual ~IWEXAEditBuffer() = default;
  virtual CString GetEditText() const = 0;
  virtual void GetEditSel(LONG& start, LONG& end) const = 0;
  virtual void SetEditText(const CString& text, LONG start, LONG end) = 0;
};

// Archive form: the whole text, then one 32-bit word with the selection
// start in the low 16 bits and its end in the high 16 bits.
class WEXA_API CWEXAEditDocument : public IWEXAUndoDocument {
 public:
  explicit CWEXAEditDocument(IWEXAEditBuffer* buffer, IWEXAUndoClock& clock = wexaUndoSystemClock());
  void Serialize(CArchive& ar) override;
  void DeleteContents();
  CWEXAUndoRedo& Undo() { return *undo_; }
  BOOL IsModified() const { return modified_; }
  void SetModifiedFlag(BOOL m) { modified_ = m; }

 private:
  IWEXAEditBuffer* buffer_;
  IWEXAUndoClock& clock_;
  std::unique_ptr<CWEXAUndoRedo> undo_;
  BOOL modified_ = FALSE;
};

class WEXA_API CWEXAEditWindow : public wxTextCtrl, public IWEXAEditBuffer {
 public:
  CWEXAEditWindow() = default;
  ~CWEXAEditWindow() override;
  bool Create(long style, const wxRect& rect, wxWindow* parent, UINT id);

  // The document's modified flag.
  bool IsModified() const override { return doc_ && doc_->IsModified(); }
  void SetModified(bool m) {
    if (doc_) doc_->SetModifiedFlag(m);
  }
  void CheckPoint(BOOL force) {
    if (doc_) doc_->Undo().CheckPoint(force);
  }
  void InitCheck() {
    if (doc_) doc_->Undo().Init();
  }
  void ClearCheck() {
    if (doc_) doc_->Undo().Clear();
  }
  void MofidyCaretReturn(CString& text, BOOL toCrLf) { text = wexaCaretReturns(text, toCrLf); }
  LONG GetBufferLength() const { return LONG(GetLastPosition()); }
  void SetContextMenuID(UINT id) { menuId_ = id; }
  UINT GetContextMenuID() const { return menuId_; }
  void SetContextMenuOwner(wxWindow* w) { menuOwner_ = w; }
  wxWindow* GetContextMenuOwner() const { return menuOwner_; }
  CWEXAEditDocument* GetDocument() const { return doc_.get(); }
  void SetPrintingMargins(const wxRect& r) { margins_ = r; }
  const wxRect& GetPrintingMargins() const { return margins_; }
  // Prints text[first, last) into `rect` of `dc` in the DC's font; returns
  // the index after the last character printed.
  UINT PrintInsideRect(wxDC& dc, const wxRect& rect, UINT first, UINT last);
  // Tab stops in quarters of the average character width (32: 8 characters).
  int GetTabStops() const { return tabStops_; }
  // A printout of the whole text, paginated as it prints.
  class wxPrintout* CreatePrintout();

  // The edit commands, as the menu and the accelerators run them.
  void OnEditUndo();
  void OnEditRedo();
  bool CanEditUndo() const { return doc_ && doc_->Undo().CanUndo(); }
  bool CanEditRedo() const { return doc_ && doc_->Undo().CanRedo(); }

  CString GetEditText() const override;
  void GetEditSel(LONG& start, LONG& end) const override;
  void SetEditText(const CString& text, LONG start, LONG end) override;

  // Live edit windows; the shared accelerator table exists while above 0.
  static int m_nAccel;

 private:
  void OnText(wxCommandEvent&);
  void OnContextMenu(wxContextMenuEvent&);
  void OnMenu(wxCommandEvent&);

  std::unique_ptr<CWEXAEditDocument> doc_;
  bool loading_ = false;
  UINT menuId_ = 0;
  wxWindow* menuOwner_ = nullptr;
  wxRect margins_;
  int tabStops_ = 32;
};

// Single-line in-place edit: Return or leaving the field reports the OK code,
// Escape restores the text and reports the cancel code.
class WEXA_API CWEXAExEdit : public wxTextCtrl {
 public:
  CWEXAExEdit() = default;
  bool Create(long style, const wxRect& rect, wxWindow* parent, UINT id);
  void SetNotifyMessageCodeOk(UINT c) { okCode_ = c; }
  UINT GetNotifyMessageCodeOk() const { return okCode_; }
  void SetNotifyMessageCodeCancel(UINT c) { cancelCode_ = c; }
  UINT GetNotifyMessageCodeCancel() const { return cancelCode_; }
  void SendNotifyMessageCode(UINT code) { wexaSendEditEnd(this, code); }
  bool IsActive() const { return active_ != 0; }

 private:
  void OnKey(wxKeyEvent&);
  void OnFocus(wxFocusEvent&);

  UINT okCode_ = 0x501;
  UINT cancelCode_ = 0x500;
  int active_ = 0;
  wxString before_;  // the text when the field got the focus
};
