// The masked edit window: drawing, caret, keys, mouse, clipboard.
#include "wexa/sepedit.h"

#include <memory>

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include "wexa/data.h"
#include "wexa/images.h"
#include "wexa/profile.h"

namespace {
// Connects the mask rules to a wxWidgets window. Keyboard, mouse, focus and menu events become
// calls that change the text, caret or selection, and Changed then brings the window up to date:
// it scrolls, moves the system caret and requests a repaint. DrawContent and PlaceSystemCaret
// start from the same origin, the border less the scroll position, and OnMouse reverses that sum,
// so the three must change together. SetSel, MoveCaret and PlaceCaret do not repaint by
// themselves, which is why the handlers call Changed after them.
wxColour Sys(WexaColor c) { return wexaColour(wexaData.clr[c]); }
}  // namespace

bool CSepEdit::Create(long style, const wxRect& rect, wxWindow* parent, UINT id) {
  SetBkColor(wexaData.clr[WEXA_CLR_WINDOW] ? wexaData.clr[WEXA_CLR_WINDOW] : 0xFFFFFF);
  // wxWANTS_CHARS lets Tab and Return reach OnKeyDown instead of being used up by dialog
  // navigation.
  if (!CWEXADoubleBufferWnd::Create(DWORD(style | wxWANTS_CHARS), rect, parent, id)) return false;
  SetName("VLWEXASepEdit");
  if (wexaData.fontDefaultGui.IsOk()) SetFont(wexaData.fontDefaultGui);
  // The caret takes its height from the current font, so the font must be set first; the window
  // owns the caret and deletes it.
  SetCaret(new wxCaret(this, 1, GetCharHeight()));
  SetCursor(wxCursor(wxCURSOR_IBEAM));
  Bind(wxEVT_KEY_DOWN, &CSepEdit::OnKeyDown, this);
  Bind(wxEVT_CHAR, &CSepEdit::OnChar, this);
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION}) Bind(t, &CSepEdit::OnMouse, this);
  // wxWidgets requires a window that captures the mouse to handle the loss of capture; a drag then
  // ends without a button release.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { tracking_ = false; });
  Bind(wxEVT_SET_FOCUS, &CSepEdit::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CSepEdit::OnFocus, this);
  Bind(wxEVT_CONTEXT_MENU, &CSepEdit::OnContextMenu, this);
  Bind(wxEVT_MENU, &CSepEdit::OnMenu, this);
  return true;
}

void CSepEdit::Changed() {
  // Changed can be called before the window exists, when there is nothing to measure or repaint.
  if (!GetHandle()) return;
  const CWEXAWindowMeasure m(this);
  ScrollToCaret(GetClientSize().x - 2 * kBorder, m);
  PlaceSystemCaret();
  Refresh(false);
}

void CSepEdit::PlaceSystemCaret() {
  const CWEXAWindowMeasure m(this);
  const int x = kBorder + PositionOf(GetCaretIndex(), m) - GetScrollPosition();
  if (wxCaret* c = wxWindow::GetCaret()) c->Move(x, (GetClientSize().y - GetCharHeight()) / 2);
}

void CSepEdit::DrawContent(wxDC& dc, const wxRect& area) {
  // Sunken double border.
  wexaDraw3dRect(dc, wxRect(area.GetSize()), wexaData.clr[WEXA_CLR_BTNSHADOW], wexaData.clr[WEXA_CLR_BTNHIGHLIGHT]);
  const CWEXAWindowMeasure m(this);
  const CString& text = GetText();
  dc.SetFont(GetFont());
  dc.SetClippingRegion(wxRect(area).Deflate(2));
  const int y = (area.height - GetCharHeight()) / 2;
  const int x0 = kBorder - GetScrollPosition();
  int b, e;
  GetSel(b, e);
  if (b < e) {
    // PositionOf includes the gaps around separators, so the bar has no holes where a separator is
    // selected.
    const int left = x0 + PositionOf(b, m), right = x0 + PositionOf(e, m);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(Sys(WEXA_CLR_HIGHLIGHT)));
    dc.DrawRectangle(left, y, right - left, GetCharHeight());
  }
  int sb = 0, se = 0;
  GetSpaces(sb, se);
  for (int i = 0; i < text.GetLength(); ++i) {
    const bool selected = i >= b && i < e;
    dc.SetTextForeground(Sys(!IsEnabled() ? WEXA_CLR_GRAYTEXT : selected ? WEXA_CLR_HIGHLIGHTTEXT : WEXA_CLR_WINDOWTEXT));
    int x = x0 + PositionOf(i, m);
    // CharWidth counts the gap before a separator as part of its width, so the glyph is moved
    // right by that gap.
    if (IsSeparator(text[i])) x += (i == 0 || IsSeparator(text[i - 1])) ? se : sb;
    dc.DrawText(wexaToWx(CString(text[i])), x, y);
  }
  dc.DestroyClippingRegion();
}

void CSepEdit::OnKeyDown(wxKeyEvent& e) {
  const int k = e.GetKeyCode();
  const bool ctrl = e.ControlDown(), shift = e.ShiftDown();
  if (ctrl) {
    switch (k) {
      case 'A': SetSel(0, GetText().GetLength()); Changed(); return;
      case 'C': case WXK_INSERT: CopyToClipboard(); return;
      case 'X': CutToClipboard(); return;
      case 'V': PasteFromClipboard(); return;
      // Undo swaps the current and saved texts, so the same call serves as redo the second time.
      case 'Z': case 'Y': Undo(); SetSel(0, GetText().GetLength()); Changed(); return;
      default: break;
    }
  }
  switch (wexaVirtualKey(k)) {
    case WEXA_VK_TAB:
      Navigate(shift ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
      return;
    case WEXA_VK_HOME: case WEXA_VK_END: case WEXA_VK_LEFT: case WEXA_VK_RIGHT:
      MoveCaret(wexaVirtualKey(k), shift);
      Changed();
      return;
    case WEXA_VK_DELETE: DeleteKey(); return;
    case WEXA_VK_BACK: BackspaceKey(); return;
    case WEXA_VK_RETURN: ReturnKey(); return;
    case WEXA_VK_ESCAPE: EscapeKey(); return;
    // Skipping lets wxWidgets go on to produce the character event that OnChar reads.
    default: e.Skip();
  }
}

void CSepEdit::OnChar(wxKeyEvent& e) {
  const wxChar c = e.GetUnicodeKey();
  if (c >= 32 && c != 127 && !e.ControlDown()) InsertChar(WCHAR(c));
}

void CSepEdit::OnMouse(wxMouseEvent& e) {
  const CWEXAWindowMeasure m(this);
  const int index = IndexAt(e.GetX() - kBorder + GetScrollPosition(), m);
  if (e.LeftDown()) {
    SetFocus();
    PlaceCaret(index, e.ShiftDown());
    tracking_ = true;
    if (!HasCapture()) CaptureMouse();
    Changed();
  } else if (e.Dragging() && tracking_) {
    PlaceCaret(index, true);
    Changed();
  } else if (e.LeftUp()) {
    tracking_ = false;
    // Releasing a mouse that is not captured is an error in wxWidgets, and the capture may have
    // been lost meanwhile.
    if (HasCapture()) ReleaseMouse();
  }
}

void CSepEdit::OnFocus(wxFocusEvent& e) {
  if (e.GetEventType() == wxEVT_SET_FOCUS)
    FocusGained();
  else
    FocusLost();
  Changed();
  e.Skip();
}

void CSepEdit::CopyToClipboard() {
  const CString s = Copy();
  if (s.IsEmpty() || !wxTheClipboard->Open()) return;
  // The clipboard takes ownership of the data object.
  wxTheClipboard->SetData(new wxTextDataObject(wexaToWx(s)));
  wxTheClipboard->Close();
}

void CSepEdit::CutToClipboard() {
  CopyToClipboard();
  DeleteSelection();
}

void CSepEdit::PasteFromClipboard() {
  if (!wxTheClipboard->Open()) return;
  wxTextDataObject data;
  if (wxTheClipboard->GetData(data)) Paste(wexaFromWx(data.GetText()));
  wxTheClipboard->Close();
}

void CSepEdit::OnContextMenu(wxContextMenuEvent&) {
  std::unique_ptr<wxMenu> menu(wexaEditContextMenu(CanUndo(), CanUndo(), HasSelection(), HasSelection()));
  // PopupMenu returns only after the menu has closed, so the unique_ptr may delete it here.
  PopupMenu(menu.get());
}

void CSepEdit::OnMenu(wxCommandEvent& e) {
  switch (e.GetId()) {
    case wxID_UNDO: case wxID_REDO: Undo(); SetSel(0, GetText().GetLength()); Changed(); break;
    case wxID_CUT: CutToClipboard(); break;
    case wxID_COPY: CopyToClipboard(); break;
    case wxID_PASTE: PasteFromClipboard(); break;
    case wxID_SELECTALL: SetSel(0, GetText().GetLength()); Changed(); break;
    default: e.Skip();
  }
}
