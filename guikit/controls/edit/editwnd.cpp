// Edit document, edit window and in-place edit.
#include "wexa/editwnd.h"

#include <algorithm>
#include <cstdint>

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/prntbase.h>
#include <wx/settings.h>

#include "wexa/advtab.h"
#include "platform/archive.h"
#include "wexa/data.h"
#include "wexa/profile.h"

// Provides a multi-line edit window with its document, undo, printing and context menu, and an
// in-place edit that reports to its owner how editing ended. Text changes reach OnText, which
// takes an undo checkpoint and marks the document modified unless SetEditText is loading. Printing
// rests on wexaPrintPage: EditPrintout calls it without output to find page starts, and
// PrintInsideRect calls it to collect the lines it draws. The edit windows share one accelerator
// table, counted in m_nAccel.
wxDEFINE_EVENT(wexaEVT_EDIT_END, wxCommandEvent);

namespace {
constexpr LONG kUndoLevels = 1024, kUndoGrow = 32767;
constexpr int kCmdDelete = 32771;
wxAcceleratorTable* g_accel = nullptr;

wxAcceleratorTable* SharedAccelerators() {
  // Built by the first window's Create and deleted by the last counted window's destructor.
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
  // Pairs are reduced first; otherwise an existing CR LF would become CR CR LF in the next step.
  s.Replace(u"\r\n", u"\n");
  if (toCrLf) s.Replace(u"\n", u"\r\n");
  return s;
}

// --- printing ----------------------------------------------------------------------

WexaPrintFont wexaPrintFontOf(const IWEXATextMeasure& measure, int lineHeight, int averageCharWidth, int tabStops) {
  WexaPrintFont font;
  font.lineHeight = lineHeight;
  // Tab stops are in quarters of the average character width: 32 with 8 pixels give 64 pixels.
  font.tabWidth = std::max(0, averageCharWidth * tabStops / 4);
  for (int c = 0; c < 256; ++c) {
    font.widths[size_t(c)] = c < 32 ? 0 : int(measure.TextExtent(CString(std::u16string(1, char16_t(c)))).cx);
    font.maxCharWidth = std::max(font.maxCharWidth, font.widths[size_t(c)]);
  }
  return font;
}

namespace {
// Moves strictly forward: with tab width 64, x 10 gives 64 and x 64 gives 128; without a tab width
// x stays.
int NextTabStop(int x, int tabWidth) { return tabWidth > 0 ? (x / tabWidth + 1) * tabWidth : x; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls out(segmentStart, segmentEnd, x) for each tab-free run of text[start, end).
template <class Out>
int WalkTabbed(const CString& text, int start, int end, int tabWidth, const IWEXATextMeasure& measure, Out out) {
  int x = 0;
  while (start < end) {
    int stop = start;
    while (stop < end && text[stop] != u'\t') ++stop;
    if (stop > start) {
      out(start, stop, x);
      x += int(measure.TextExtent(text.Mid(start, stop - start)).cx);
    }
    if (stop < end) x = NextTabStop(x, tabWidth);
    start = stop + 1;
  }
  return x;
}

// End of the wrapped line that starts at pos and may run to end.
int WrapCut(const CString& text, int pos, int end, int width, const WexaPrintFont& font,
            const IWEXATextMeasure& measure) {
  // First guess from the width table.
  int cut = pos, x = 0;
  while (cut < end) {
    const char16_t c = text[cut];
    // Characters beyond the table count as the widest known one.
    const int next = c == u'\t' ? NextTabStop(x, font.tabWidth) : x + (c < 256 ? font.widths[c] : font.maxCharWidth);
    if (next > width) break;
    x = next;
    ++cut;
  }
  auto fits = [&](int to) { return wexaTabbedExtent(text, pos, to, font.tabWidth, measure) <= width; };
  // Text is UTF-16, so pairSafe steps back off the second half of a surrogate pair and stepForward
  // passes a pair as one.
  auto pairSafe = [&](int i) { return i < end && i > pos && IsLowSurrogate(text[i]) ? i - 1 : i; };
  auto stepForward = [&](int i) { return i + 1 < end && IsLowSurrogate(text[i + 1]) ? i + 2 : i + 1; };
  // At least one character is taken even if it is wider than the line; with an empty cut the
  // position would not move on.
  cut = std::max(pairSafe(cut), stepForward(pos));
  // Then the real extent: back while too wide, on while the next still fits.
  while (cut > stepForward(pos) && !fits(cut)) cut = pairSafe(cut - 1);
  while (cut < end && fits(stepForward(cut))) cut = stepForward(cut);
  return std::min(cut, end);
}
}  // namespace

int wexaTabbedExtent(const CString& text, int start, int end, int tabWidth, const IWEXATextMeasure& measure) {
  return WalkTabbed(text, start, end, tabWidth, measure, [](int, int, int) {});
}

// Lays out one page and returns the position where the next one starts. With lines null it only
// measures, and it must be given the same font and size as the drawing pass for the page breaks to
// agree.
int wexaPrintPage(const CString& text, int first, int last, int width, int height, const WexaPrintFont& font,
                  bool wrap, const IWEXATextMeasure& measure, std::vector<WexaPrintLine>* lines) {
  last = std::min(last, text.GetLength());
  int pos = std::max(0, first), y = 0;
  if (font.lineHeight <= 0) return pos;
  // Only whole lines count: height 100 and line height 30 give 3 lines, as a fourth would need
  // 120.
  while (pos < last && y + font.lineHeight <= height) {
    int end = pos;
    while (end < last && text[end] != u'\r' && text[end] != u'\n') ++end;
    if (wrap && end > pos) end = WrapCut(text, pos, end, width, font, measure);
    if (lines) lines->push_back({pos, end - pos});
    pos = end;
    // CR, LF and CR LF each end one line. A wrapped line stops before ordinary text, so nothing is
    // skipped there; one that just fits takes its line break along and leaves no blank line
    // behind.
    if (pos < last && text[pos] == u'\r') ++pos;
    if (pos < last && text[pos] == u'\n') ++pos;
    y += font.lineHeight;
  }
  return pos;
}

int wexaPrinterPixels(int screenPixels, int printerPpi, int screenPpi) {
  if (printerPpi <= 0 || screenPpi <= 0) return screenPixels;
  const int64_t scaled = int64_t(screenPixels) * printerPpi;
  // Adding half the divisor with the sign of the value rounds to nearest: 10 pixels from 96 to 600
  // ppi are 62.5, then 63, and -10 gives -63.
  return int((scaled + (scaled >= 0 ? screenPpi / 2 : -(screenPpi / 2))) / screenPpi);
}

WEXA_RECT wexaPrinterMargins(const WEXA_RECT& m, int printerPpiY, int screenPpiY) {
  // Left and right are scaled by the vertical resolution too.
  auto scale = [&](LONG v) { return LONG(wexaPrinterPixels(v, printerPpiY, screenPpiY)); };
  return {scale(m.left), scale(m.top), scale(m.right), scale(m.bottom)};
}

bool wexaPrintsInDeviceFont(const CString& face, const CString& systemFace) {
  return !face.IsEmpty() && face.CompareNoCase(systemFace) == 0;
}

namespace {
// Measures in whatever font is selected into the DC, so the font has to be set before use.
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

WexaPrintFont PrintFontOf(wxDC& dc, int tabStops) {
  wxCoord h = 0, descent = 0, leading = 0;
  dc.GetTextExtent("Xg", nullptr, &h, &descent, &leading);
  return wexaPrintFontOf(DCMeasure(dc), h + leading, dc.GetCharWidth(), tabStops);
}

// Pages of an edit window's text; page starts are found as pages print.  The
// printer font and the margins are the window's, scaled from the screen's
// resolution to the printer's.
class EditPrintout : public wxPrintout {
 public:
  explicit EditPrintout(CWEXAEditWindow* w) : wxPrintout("Text"), w_(w) {}
  void OnBeginPrinting() override {
    // starts_[n - 1] is the text position where page n begins; page 1 begins at 0.
    starts_.assign(1, 0);
    int screenX = 0, screenY = 0, printerX = 0, printerY = 0;
    GetPPIScreen(&screenX, &screenY);
    GetPPIPrinter(&printerX, &printerY);
    const wxRect m = w_->GetPrintingMargins();
    const WEXA_RECT scaled = wexaPrinterMargins({m.x, m.y, m.width, m.height}, printerY, screenY);
    margins_ = wxRect(scaled.left, scaled.top, scaled.right, scaled.bottom);
    // A null font tells Print to leave the printer DC's own font in place, as for text shown in
    // the system face.
    font_ = wxNullFont;
    const wxFont editFont = w_->GetFont();
    const wxFont system = wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
    if (editFont.IsOk() && !wexaPrintsInDeviceFont(wexaFromWx(editFont.GetFaceName()), wexaFromWx(system.GetFaceName()))) {
      font_ = editFont;
      const wxSize px = editFont.GetPixelSize();
      font_.SetPixelSize(wxSize(wexaPrinterPixels(px.x, printerX, screenX), wexaPrinterPixels(px.y, printerY, screenY)));
    }
  }
  void OnEndPrinting() override {
    starts_.assign(1, 0);
    font_ = wxNullFont;
    margins_ = w_->GetPrintingMargins();
  }
  // Known pages are answered at once; a later one makes Paginate measure on from the last known
  // start.
  bool HasPage(int page) override { return page >= 1 && (page <= int(starts_.size()) || Paginate(page)); }
  void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
    *minPage = *from = 1;
    *maxPage = *to = 9999;
  }
  bool OnPrintPage(int page) override {
    if (!HasPage(page)) return false;
    wxDC* dc = GetDC();
    const UINT next = Print(*dc, page, true);
    if (page == int(starts_.size()) && next < UINT(w_->GetLastPosition()) && next > starts_.back())
      starts_.push_back(next);
    return true;
  }

 private:
  UINT Print(wxDC& dc, int page, bool draw) {
    if (font_.IsOk()) dc.SetFont(font_);
    const wxSize size = dc.GetSize();
    // margins_ is not an area: its width and height hold the right and bottom margins, so a page
    // 2000 wide with 100 and 150 leaves 1750.
    const wxRect area(margins_.x, margins_.y, size.x - margins_.x - margins_.width,
                      size.y - margins_.y - margins_.height);
    if (draw) return w_->PrintInsideRect(dc, area, starts_[page - 1], UINT(w_->GetLastPosition()));
    // Has to wrap as PrintInsideRect does, or pages would repeat or lose text.
    return UINT(wexaPrintPage(w_->GetEditText(), int(starts_[page - 1]), int(w_->GetLastPosition()), area.width,
                              area.height, PrintFontOf(dc, w_->GetTabStops()),
                              !(w_->GetWindowStyleFlag() & wxTE_DONTWRAP), DCMeasure(dc), nullptr));
  }
  // Finds page starts up to `page`; a page that takes no text (the end, or
  // a page too small for one line) does not exist.
  bool Paginate(int page) {
    while (int(starts_.size()) < page) {
      const UINT next = Print(*GetDC(), int(starts_.size()), false);
      if (next >= UINT(w_->GetLastPosition()) || next <= starts_.back()) return false;
      starts_.push_back(next);
    }
    return true;
  }

  CWEXAEditWindow* w_;
  std::vector<UINT> starts_{0};
  wxFont font_;
  wxRect margins_ = w_->GetPrintingMargins();
};
}  // namespace

// --- document -----------------------------------------------------------------------

CWEXAEditDocument::CWEXAEditDocument(IWEXAEditBuffer* buffer, IWEXAUndoClock& clock)
    : buffer_(buffer), clock_(clock), undo_(std::make_unique<CWEXAUndoRedo>(this, kUndoLevels, kUndoGrow, clock)) {}

void CWEXAEditDocument::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    LONG start = 0, end = 0;
    buffer_->GetEditSel(start, end);
    ar << buffer_->GetEditText();
    // Start goes into the low 16 bits and end into the high ones, each 0 to 65535: 5 and 9 are
    // stored as 0x00090005.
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
  // A fresh object drops the whole undo history; the text in the buffer is not touched.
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
  // Without a document, Create did not get far enough to count this window in m_nAccel.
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
  // While this is set, OnText takes no checkpoint and does not mark the document modified.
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
  const DCMeasure measure(dc);
  const WexaPrintFont font = PrintFontOf(dc, tabStops_);
  const int next = wexaPrintPage(text, int(first), int(last), rect.width, rect.height, font,
                                 !(GetWindowStyleFlag() & wxTE_DONTWRAP), measure, &lines);
  dc.SetBackgroundMode(wxTRANSPARENT);
  int y = rect.y;
  for (const WexaPrintLine& l : lines) {
    // x restarts at 0 for each line and uses the same tab rule as the layout, so drawn runs land
    // where they were measured.
    WalkTabbed(text, l.start, l.start + l.length, font.tabWidth, measure, [&](int from, int to, int x) {
      dc.DrawText(wexaToWx(text.Mid(from, to - from)), rect.x + x, y);
    });
    y += font.lineHeight;
  }
  return UINT(next);
}

// The caller owns the result, which keeps a plain pointer to this window and must not outlive it.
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
      // With no selection the character after the caret is removed; at the end of the text the
      // range stays empty.
      if (s == t && t < GetLastPosition()) t = s + 1;
      Remove(s, t);
      break;
    }
    default: e.Skip(); return;
  }
}

// The caller owns the menu. Paste is judged when the menu is built, and it stays disabled if the
// clipboard cannot be opened.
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
  // The menu's commands are sent to the window that pops it up, so with menuOwner_ set they do not
  // go straight to OnMenu here.
  wxWindow* owner = menuOwner_ ? menuOwner_ : this;
  owner->PopupMenu(menu.get());
}

// --- in-place edit ---------------------------------------------------------------------------

bool CWEXAExEdit::Create(long style, const wxRect& rect, wxWindow* parent, UINT id) {
  if (!wxTextCtrl::Create(parent, wxWindowID(id), wxEmptyString, rect.GetPosition(), rect.GetSize(),
                          style | wxTE_PROCESS_ENTER))
    return false;
  Bind(wxEVT_KEY_DOWN, &CWEXAExEdit::OnKey, this);
  // The char hook comes before a parent dialog acts on the key, so Enter and Escape end the edit
  // and not the dialog. A handled hook sends no key-down event, so one press is not reported
  // twice.
  Bind(wxEVT_CHAR_HOOK, &CWEXAExEdit::OnKey, this);
  Bind(wxEVT_SET_FOCUS, &CWEXAExEdit::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CWEXAExEdit::OnFocus, this);
  return true;
}

void CWEXAExEdit::OnKey(wxKeyEvent& e) {
  if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) {
    // Cleared before the message, because a handler that hides the edit causes a focus loss, and
    // OnFocus would then report a second end.
    active_ = 0;
    SendNotifyMessageCode(okCode_);
  } else if (e.GetKeyCode() == WXK_ESCAPE) {
    active_ = 0;
    // Puts back the text saved when the focus came in, without a text event.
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
    // Leaving the edit without Enter or Escape counts as accepting the text.
    active_ = 0;
    SendNotifyMessageCode(okCode_);
  }
  // The native control needs focus events passed on to work properly.
  e.Skip();
}
