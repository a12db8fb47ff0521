// Edit document, edit window and in-place edit.
#include "wexa/editwnd.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/prntbase.h>

#include "wexa/advtab.h"
#include "wexa/archive.h"
#include "wexa/data.h"
#include "wexa/profile.h"

wxDEFINE_EVENT(wexaEVT_EDIT_END, wxCommandEvent);

namespace {
constexpr LONG kUndoLevels = 1024, kUndoGrow = 32767;
constexpr int kCmdDelete = 32771;
wxAcceleratorTable* g_accel = nullptr;

wxAcceleratorTable* SharedAccelerators() {
  if (!g_accel) {
    wxAcceleratorEntry e[] = {
        {wxACCEL_CTRL, 'A', wxID_SELECTALL}, {wxACCEL_CTRL, 'C', wxID_COPY},  {wxACCEL_CTRL, WXK_INSERT, wxID_COPY},
        {wxACCEL_CTRL, 'V', wxID_PASTE},     {wxACCEL_SHIFT, WXK_INSERT, wxID_PASTE}, {wxACCEL_CTRL, 'X', wxID_CUT},
        {wxACCEL_SHIFT, WXK_DELETE, wxID_CUT}, {wxACCEL_CTRL, 'Z', wxID_UNDO}, {wxACCEL_ALT, WXK_BACK, wxID_UNDO},
        {wxACCEL_NORMAL, WXK_DELETE, kCmdDelete},
    };
    g_accel = new wxAcceleratorTable(int(sizeof e / sizeof e[0]), e);
  }
  return g_accel;
}
}  // namespace

void wexaSendEditEnd(wxWindow* ctrl, UINT code) {
  if (!ctrl || !ctrl->GetParent()) return;
  wxCommandEvent e(wexaEVT_EDIT_END, ctrl->GetId());
  e.SetEventObject(ctrl);
  e.SetInt(int(code));
  ctrl->GetParent()->GetEventHandler()->ProcessEvent(e);
}

CString wexaCaretReturns(const CString& text, BOOL toCrLf) {
  CString s = text;
  s.Replace(u"\r\n", u"\n");
  if (toCrLf) s.Replace(u"\n", u"\r\n");
  return s;
}

// --- printing ----------------------------------------------------------------------

int wexaPrintPage(const CString& text, int first, int last, int width, int height, int lineHeight, bool wrap,
                  const IWEXATextMeasure& measure, std::vector<WexaPrintLine>* lines) {
  last = std::min(last, text.GetLength());
  int pos = std::max(0, first), y = 0;
  while (pos < last && y + lineHeight <= height) {
    int end = pos;
    while (end < last && text[end] != u'\r' && text[end] != u'\n') ++end;
    if (wrap) {
      // The longest start of the line that fits, at least one character.
      int fit = pos + 1;
      while (fit < end && measure.TextExtent(text.Mid(pos, fit + 1 - pos)).cx <= width) ++fit;
      end = std::min(end, fit);
    }
    if (lines) lines->push_back({pos, end - pos});
    pos = end;
    if (pos < last && text[pos] == u'\r') ++pos;
    if (pos < last && text[pos] == u'\n') ++pos;
    y += lineHeight;
  }
  return pos;
}

namespace {
class DCMeasure : public IWEXATextMeasure {
 public:
  explicit DCMeasure(wxDC& dc) : dc_(dc) {}
  WEXA_SIZE TextExtent(const CString& t) const override {
    const wxSize s = dc_.GetTextExtent(wexaToWx(t));
    return {s.x, s.y};
  }

 private:
  wxDC& dc_;
};

// Pages of an edit window's text; page starts are found as pages print.
class EditPrintout : public wxPrintout {
 public:
  explicit EditPrintout(CWEXAEditWindow* w) : wxPrintout("Text"), w_(w) {}
  bool HasPage(int page) override { return page >= 1 && (page <= int(starts_.size()) || Paginate(page)); }
  void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
    *minPage = *from = 1;
    *maxPage = *to = 9999;
  }
  bool OnPrintPage(int page) override {
    if (!HasPage(page)) return false;
    wxDC* dc = GetDC();
    const UINT next = Print(*dc, page, true);
    if (page == int(starts_.size()) && next < UINT(w_->GetLastPosition())) starts_.push_back(next);
    return true;
  }

 private:
  UINT Print(wxDC& dc, int page, bool draw) {
    const wxRect m = w_->GetPrintingMargins();
    const wxSize size = dc.GetSize();
    const wxRect area(m.x, m.y, size.x - m.x - m.width, size.y - m.y - m.height);
    if (draw) return w_->PrintInsideRect(dc, area, starts_[page - 1], UINT(w_->GetLastPosition()));
    DCMeasure measure(dc);
    return UINT(wexaPrintPage(w_->GetEditText(), int(starts_[page - 1]), int(w_->GetLastPosition()), area.width,
                              area.height, dc.GetCharHeight(), !(w_->GetWindowStyleFlag() & wxTE_DONTWRAP), measure,
                              nullptr));
  }
  bool Paginate(int page) {
    while (int(starts_.size()) < page) {
      const UINT next = Print(*GetDC(), int(starts_.size()), false);
      if (next >= UINT(w_->GetLastPosition())) return false;
      starts_.push_back(next);
    }
    return true;
  }

  CWEXAEditWindow* w_;
  std::vector<UINT> starts_{0};
};
}  // namespace

// --- document -----------------------------------------------------------------------

CWEXAEditDocument::CWEXAEditDocument(IWEXAEditBuffer* buffer, IWEXAUndoClock& clock)
    : buffer_(buffer), clock_(clock), undo_(std::make_unique<CWEXAUndoRedo>(this, kUndoLevels, kUndoGrow, clock)) {}

void CWEXAEditDocument::Serialize(CWEXAArchive& ar) {
  if (ar.IsStoring()) {
    LONG start = 0, end = 0;
    buffer_->GetEditSel(start, end);
    ar << buffer_->GetEditText();
    ar << DWORD((DWORD(start) & 0xFFFF) | (DWORD(end) << 16));
  } else {
    CString text;
    DWORD sel = 0;
    ar >> text;
    ar >> sel;
    buffer_->SetEditText(text, LONG(sel & 0xFFFF), LONG(sel >> 16));
  }
}

void CWEXAEditDocument::DeleteContents() {
  undo_ = std::make_unique<CWEXAUndoRedo>(this, kUndoLevels, kUndoGrow, clock_);
  modified_ = FALSE;
}

// --- edit window ------------------------------------------------------------------------

int CWEXAEditWindow::m_nAccel = 0;

bool CWEXAEditWindow::Create(long style, const wxRect& rect, wxWindow* parent, UINT id) {
  if (!wxTextCtrl::Create(parent, wxWindowID(id), wxEmptyString, rect.GetPosition(), rect.GetSize(),
                          style | wxTE_MULTILINE | wxHSCROLL | wxVSCROLL | wxTE_DONTWRAP))
    return false;
  doc_ = std::make_unique<CWEXAEditDocument>(this);
  if (wexaData.fontAnsiFixed.IsOk()) SetFont(wexaData.fontAnsiFixed);
  SetMargins(5, -1);
  if (m_nAccel == 0) SharedAccelerators();
  ++m_nAccel;
  SetAcceleratorTable(*g_accel);
  Bind(wxEVT_TEXT, &CWEXAEditWindow::OnText, this);
  Bind(wxEVT_CONTEXT_MENU, &CWEXAEditWindow::OnContextMenu, this);
  Bind(wxEVT_MENU, &CWEXAEditWindow::OnMenu, this);
  doc_->Undo().Init();
  return true;
}

CWEXAEditWindow::~CWEXAEditWindow() {
  if (!doc_) return;
  SetAcceleratorTable(wxNullAcceleratorTable);
  if (--m_nAccel == 0) {
    delete g_accel;
    g_accel = nullptr;
  }
  doc_.reset();
}

CString CWEXAEditWindow::GetEditText() const { return wexaFromWx(GetValue()); }

void CWEXAEditWindow::GetEditSel(LONG& start, LONG& end) const {
  long s = 0, e = 0;
  GetSelection(&s, &e);
  start = LONG(s);
  end = LONG(e);
}

void CWEXAEditWindow::SetEditText(const CString& text, LONG start, LONG end) {
  loading_ = true;
  ChangeValue(wexaToWx(text));
  SetSelection(start, end);
  loading_ = false;
}

void CWEXAEditWindow::OnText(wxCommandEvent& e) {
  if (!loading_ && doc_) {
    doc_->Undo().CheckPoint(FALSE);
    doc_->SetModifiedFlag(TRUE);
  }
  e.Skip();
}

UINT CWEXAEditWindow::PrintInsideRect(wxDC& dc, const wxRect& rect, UINT first, UINT last) {
  const CString text = GetEditText();
  std::vector<WexaPrintLine> lines;
  DCMeasure measure(dc);
  const int lineHeight = dc.GetCharHeight();
  const int next = wexaPrintPage(text, int(first), int(last), rect.width, rect.height, lineHeight,
                                 !(GetWindowStyleFlag() & wxTE_DONTWRAP), measure, &lines);
  dc.SetBackgroundMode(wxTRANSPARENT);
  int y = rect.y;
  for (const WexaPrintLine& l : lines) {
    CString line = text.Mid(l.start, l.length);
    line.Replace(u"\t", u"        ");  // tab stops of eight characters
    dc.DrawText(wexaToWx(line), rect.x, y);
    y += lineHeight;
  }
  return UINT(next);
}

wxPrintout* CWEXAEditWindow::CreatePrintout() { return new EditPrintout(this); }

void CWEXAEditWindow::OnEditUndo() {
  if (doc_) doc_->Undo().Undo();
}

void CWEXAEditWindow::OnEditRedo() {
  if (doc_) doc_->Undo().Redo();
}

void CWEXAEditWindow::OnMenu(wxCommandEvent& e) {
  switch (e.GetId()) {
    case wxID_UNDO: OnEditUndo(); break;
    case wxID_REDO: OnEditRedo(); break;
    case wxID_CUT: Cut(); break;
    case wxID_COPY: Copy(); break;
    case wxID_PASTE: Paste(); break;
    case wxID_SELECTALL: SelectAll(); break;
    case kCmdDelete: {
      long s, t;
      GetSelection(&s, &t);
      if (s == t && t < GetLastPosition()) t = s + 1;
      Remove(s, t);
      break;
    }
    default: e.Skip(); return;
  }
}

wxMenu* wexaEditContextMenu(bool canUndo, bool canRedo, bool canCut, bool canCopy) {
  auto* menu = new wxMenu;
  menu->Append(wxID_UNDO, "&Undo\tCtrl+Z")->Enable(canUndo);
  menu->Append(wxID_REDO, "&Redo\tCtrl+Y")->Enable(canRedo);
  menu->AppendSeparator();
  menu->Append(wxID_CUT, "Cu&t\tCtrl+X")->Enable(canCut);
  menu->Append(wxID_COPY, "&Copy\tCtrl+C")->Enable(canCopy);
  bool text = false;
  if (wxTheClipboard->Open()) {
    text = wxTheClipboard->IsSupported(wxDF_TEXT) || wxTheClipboard->IsSupported(wxDF_UNICODETEXT);
    wxTheClipboard->Close();
  }
  menu->Append(wxID_PASTE, "&Paste\tCtrl+V")->Enable(text);
  menu->AppendSeparator();
  menu->Append(wxID_SELECTALL, "Select &All\tCtrl+A");
  return menu;
}

void CWEXAEditWindow::OnContextMenu(wxContextMenuEvent&) {
  std::unique_ptr<wxMenu> menu(wexaEditContextMenu(CanEditUndo(), CanEditRedo(), CanCut(), CanCopy()));
  wxWindow* owner = menuOwner_ ? menuOwner_ : this;
  owner->PopupMenu(menu.get());
}

// --- in-place edit ---------------------------------------------------------------------------

bool CWEXAExEdit::Create(long style, const wxRect& rect, wxWindow* parent, UINT id) {
  if (!wxTextCtrl::Create(parent, wxWindowID(id), wxEmptyString, rect.GetPosition(), rect.GetSize(),
                          style | wxTE_PROCESS_ENTER))
    return false;
  Bind(wxEVT_KEY_DOWN, &CWEXAExEdit::OnKey, this);
  Bind(wxEVT_CHAR_HOOK, &CWEXAExEdit::OnKey, this);
  Bind(wxEVT_SET_FOCUS, &CWEXAExEdit::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CWEXAExEdit::OnFocus, this);
  return true;
}

void CWEXAExEdit::OnKey(wxKeyEvent& e) {
  if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) {
    active_ = 0;
    SendNotifyMessageCode(okCode_);
  } else if (e.GetKeyCode() == WXK_ESCAPE) {
    active_ = 0;
    ChangeValue(before_);
    SendNotifyMessageCode(cancelCode_);
  } else {
    e.Skip();
  }
}

void CWEXAExEdit::OnFocus(wxFocusEvent& e) {
  if (e.GetEventType() == wxEVT_SET_FOCUS) {
    active_ = 1;
    before_ = GetValue();
    SelectAll();
  } else if (active_) {
    active_ = 0;
    SendNotifyMessageCode(okCode_);
  }
  e.Skip();
}
