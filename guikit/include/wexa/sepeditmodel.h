#pragma once
// The masked edit's text rules without a window: a mask of field characters
// ("S" sign, "D" digit, "A" letter) and fixed separators, typing and deleting
// that keep the separators, one-level undo, values by per-field units, and
// the pixel layout of the text.  CSepEdit draws it and feeds it input.
#include <vector>

#include "platform/cstring.h"
#include "wexa/advtab.h"  // IWEXATextMeasure
#include "wexa/export.h"

class WEXA_API CSepEditModel {
 public:
  CSepEditModel() = default;
  virtual ~CSepEditModel() = default;

  void SetEditMask(const CString& mask);
  const CString& GetEditMask() const { return mask_; }
  const CString& GetText() const { return text_; }

  BOOL GetValue(LONG& value, LONG count, const LONG* units, const LONG* divisors) const;
  BOOL SetValue(LONG value, LONG count, const LONG* units, const LONG* divisors);
  BOOL GetValueHMSMs(LONG& ms) const;
  BOOL SetValueHMSMs(LONG ms);

  void SetSel(int begin, int end);
  void GetSel(int& begin, int& end) const {
    begin = selBegin_;
    end = selEnd_;
  }
  int GetCaretIndex() const { return caret_; }
  bool HasSelection() const { return selBegin_ < selEnd_; }
  void SetSpaces(int charSpace, int sepSpace) {
    charSpace_ = charSpace;
    sepSpace_ = sepSpace;
  }
  void GetSpaces(int& charSpace, int& sepSpace) const {
    charSpace = charSpace_;
    sepSpace = sepSpace_;
  }
  void SetScrollPosition(int pos) { scrollPos_ = pos; }
  int GetScrollPosition() const { return scrollPos_; }

  void EmptyUndoBuffer();
  void CheckPoint(BOOL force);
  BOOL CanUndo() const { return undoValid_; }

  // Editing.
  void InsertChar(WCHAR c);
  void DeleteKey();
  void BackspaceKey();
  void DeleteSelection();
  void Clear();
  CString Copy() const;  // the selected text
  CString Cut();
  void Paste(const CString& text);
  void Undo();
  // Caret keys: Home, End, Left, Right; `extend` with Shift.
  void MoveCaret(UINT key, bool extend);
  void PlaceCaret(int index, bool extend);
  // Focus and the end of editing; the notifications go through Notify.
  void FocusGained();
  void FocusLost();
  void ReturnKey();
  void EscapeKey();
  bool IsActive() const { return active_ != 0; }
  void SetNotifyMessageCodeOk(UINT c) { okCode_ = c; }
  UINT GetNotifyMessageCodeOk() const { return okCode_; }
  void SetNotifyMessageCodeCancel(UINT c) { cancelCode_ = c; }
  UINT GetNotifyMessageCodeCancel() const { return cancelCode_; }

  // Layout: x of the boundary before character `index`, the text's width,
  // and the boundary nearest to x (all without the scroll offset).
  LONG PositionOf(int index, const IWEXATextMeasure& m) const;
  LONG TextWidth(const IWEXATextMeasure& m) const { return PositionOf(text_.GetLength(), m); }
  int IndexAt(LONG x, const IWEXATextMeasure& m) const;
  // Keeps the caret inside `visibleWidth` pixels.
  void ScrollToCaret(LONG visibleWidth, const IWEXATextMeasure& m);

  // Separators.
  int GetSepCount() const { return separators_.GetLength(); }
  DWORD GetSepWidth(int i) const { return sepWidths_.at(i); }
  WCHAR GetSepChar(int i) const { return separators_.GetAt(i); }
  bool IsSeparator(WCHAR c) const { return c != 0 && separators_.Find(c) >= 0; }
  DWORD GetRestLenght() const { return restLength_; }
  void SetRestLenght(DWORD n) { restLength_ = n; }

 protected:
  virtual void Notify(UINT code) {}
  virtual void Changed() {}
  void AddSeparator(DWORD width, WCHAR c);
  void SetSeparator(int index, DWORD width);
  void SetSeparator(int index, WCHAR c);
  void DelSeparator(int) {}

 private:
  struct MaskPos {
    int field, inField, maskIndex, fieldLength;
  };
  MaskPos PosAt(int caret) const;
  DWORD FieldWidth(int field) const;
  LONG CharWidth(int i, const IWEXATextMeasure& m) const;

  UINT okCode_ = 0x501;
  UINT cancelCode_ = 0x500;
  int active_ = 0;
  CString mask_;
  std::vector<DWORD> sepWidths_;
  DWORD restLength_ = 0;
  CString separators_;
  CString text_;
  int caret_ = 0;
  int anchor_ = 0;
  int charSpace_ = 3, sepSpace_ = 11;
  int scrollPos_ = 0;
  int selBegin_ = 0, selEnd_ = -1;
  int undoValid_ = 0;
  CString undoText_;
};
