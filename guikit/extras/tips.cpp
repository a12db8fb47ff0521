// Tip of the day: the tips cursor, the file, the profile values and the dialog.
#include "wexa/tipdlg.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/sizer.h>

#include "extras_internal.h"
#include "wexa/images.h"
#include "platform/text.h"
#include "wexa/app.h"
#include "wexa/data.h"
#include "wexa/resources.h"

namespace {
// Picks one tip at a time from a text file and shows it in a modal dialog. ShowTip builds the
// dialog, whose state object reads the start-up flag at once but leaves the file until the dialog
// initialises. Open then restores the saved position, reads the text and asks the cursor for the
// first tip; the Next button repeats that last step. The cursor's position already points past the
// tip on show, so saving it on destruction makes the next run begin with the following tip. A null
// profile is allowed throughout and means that nothing is remembered.
constexpr LPCWSTR kSection = u"Tip";
bool IsDelimiter(char16_t c) { return c == u'\t' || c == u'\n'; }
}  // namespace

// Scans from position_ for the next run of non-delimiters and wraps to the start at most once.
// With "A\tB\n" the first call gives "A" and stores position 2; the second gives "B", sees only
// delimiters after it and stores 0, so the tips cycle. On false, tip is left untouched.
bool CWEXATipCursor::Next(CString& tip) {
  const int len = int(text_.size());
  // The position comes from the profile and may not fit the present text, so an out-of-range value
  // restarts at the first tip.
  if (position_ < 0 || position_ >= len) position_ = 0;
  if (len == 0) return false;
  int p = position_;
  // A scan that begins at 0 covers the whole text in one pass, so it counts as wrapped already;
  // otherwise a text without tips would loop forever.
  bool wrapped = p == 0;
  for (;;) {
    while (p < len && IsDelimiter(text_[p])) ++p;
    if (p >= len) {
      if (wrapped) return false;  // no tip in the whole text
      p = 0;
      wrapped = true;
      continue;
    }
    const int start = p;
    while (p < len && !IsDelimiter(text_[p])) ++p;
    // With CR LF line ends an empty line leaves a lone "\r" between delimiters. The test looks at
    // the first character, so a run that begins with a control character is skipped whole.
    if (text_[start] < 0x20) continue;  // what an empty line leaves
    tip = CString(std::u16string_view(text_).substr(size_t(start), size_t(p - start)));
    // Looks ahead past trailing delimiters so that a text ending in blank lines wraps now, not by
    // a failed search in the next call.
    int rest = p;
    while (rest < len && IsDelimiter(text_[rest])) ++rest;
    position_ = rest >= len ? 0 : p + 1;
    return true;
  }
}

// Returns false without touching text if the file cannot be opened or read. An empty file succeeds
// with an empty text.
bool wexaReadTipsFile(const CString& path, std::u16string& text) {
  std::ifstream in(path.utf8(), std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // The bytes FF FE mark little-endian UTF-16. The casts matter because a signed char would hold
  // 0xFF as -1 and never match.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.clear();
    // Takes whole byte pairs and drops an odd last byte: FF FE 41 00 42 yields just "A".
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  } else {
    text = platform::ansi_to_utf16(bytes);
  }
  // The text ends at its first zero character, as a C string does.
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return true;
}

// Gives the modification time in local time as text, or an empty string on failure. Open compares
// this text exactly with the stored one, so changing the format makes stored stamps differ and
// restarts the tips once.
CString wexaTipsFileTime(const CString& path) {
  struct stat st {};
  if (::stat(path.utf8().c_str(), &st) != 0) return CString();
  struct tm local {};
  const time_t t = st.st_mtime;
  if (!localtime_r(&t, &local)) return CString();
  char buf[64];
  // A result of 0 means the text did not fit and buf has no usable content.
  if (std::strftime(buf, sizeof buf, "%d.%m.%Y, %H:%M:%S", &local) == 0) return CString();
  return CString(buf);
}

// Reads just the start-up flag, defaulting to on, because ShowTip needs it before deciding whether
// to open the dialog.
CWEXATipState::CWEXATipState(const CString& tipsFile, CWEXAProfile* profile) : file_(tipsFile), profile_(profile) {
  if (profile_) showAtStartup = profile_->GetProfileInt(kSection, u"StartUp", 1) != 0;
}

void CWEXATipState::Open() {
  cursor.SetPosition(profile_ ? int(profile_->GetProfileInt(kSection, u"FilePos", 0)) : 0);
  std::u16string text;
  // On failure the message string takes the place of a tip, and the early return leaves the stored
  // time stamp alone.
  if (!wexaReadTipsFile(file_, text)) {
    nextEnabled = FALSE;
    CWEXAManageState state(CWEXAResourceModule::Library());
    wexaExtrasResources();
    currentTip = wexaLoadString(108);
    return;
  }
  const CString stamp = wexaTipsFileTime(file_);
  // A changed file makes the old offset meaningless, since it could land in the middle of a tip,
  // so reading restarts at 0. The stamp is written here, while the position waits for
  // SavePosition.
  if (profile_ && profile_->GetProfileString(kSection, u"TimeStamp") != stamp) {
    cursor.SetPosition(0);
    profile_->WriteProfileString(kSection, u"TimeStamp", stamp);
  }
  cursor.SetText(std::move(text));
  NextTip();
}

// When no tip is found, currentTip keeps its former text and the dialog disables its Next button.
void CWEXATipState::NextTip() {
  if (!cursor.Next(currentTip)) nextEnabled = FALSE;
}

void CWEXATipState::SaveStartUp(BOOL show) {
  showAtStartup = show;
  if (profile_) profile_->WriteProfileInt(kSection, u"StartUp", show ? 1 : 0);
}

void CWEXATipState::SavePosition() {
  if (profile_) profile_->WriteProfileInt(kSection, u"FilePos", cursor.GetPosition());
}

namespace {
constexpr int kIdNext = 1002;
constexpr int kIdShow = 1001;

// Draws `text` inside `r` broken into lines at blanks where it would not fit.
void DrawWrapped(wxDC& dc, const wxString& text, const wxRect& r) {
  // Holds the words accepted for the current row; a row is drawn when the next word would overflow
  // it or the paragraph ends.
  wxString line;
  int y = r.y;
  const int h = dc.GetCharHeight();
  auto flush = [&] {
    dc.DrawText(line, r.x, y);
    y += h;
    line.clear();
  };
  // The '\0' escape character turns off wxSplit's default backslash escaping, so backslashes in
  // the text survive.
  for (const wxString& para : wxSplit(text, '\n', '\0')) {
    wxString word;
    for (wxString::const_iterator it = para.begin();; ++it) {
      // The end of the paragraph is handled as one more blank, which places the last word.
      const bool end = it == para.end();
      if (!end && *it != ' ') {
        word += *it;
        continue;
      }
      const wxString trial = line.empty() ? word : line + " " + word;
      // The first word of a row is taken without measuring, so a word wider than the box stays
      // whole. If "aaa" fits but "aaa bbb" does not, "aaa" is drawn and "bbb" starts the next row.
      if (!line.empty() && dc.GetTextExtent(trial).x > r.width) {
        flush();
        line = word;
      } else {
        line = trial;
      }
      word.clear();
      if (end) break;
    }
    // Runs for an empty paragraph too, which keeps blank lines as vertical space.
    flush();
    if (y > r.GetBottom()) break;
  }
}

void DrawBox(wxDC& dc, const WEXA_RECT& r) {
  wexaExtrasFillRect(dc, r, wexaData.clr[WEXA_CLR_WINDOW]);
  wexaDraw3dRect(dc, wexaWxRect(r), wexaData.clr[WEXA_CLR_BTNSHADOW], wexaData.clr[WEXA_CLR_BTNHIGHLIGHT]);
  // The second edge lies one pixel inside the first, giving a two-pixel border over the fill drawn
  // before it.
  const WEXA_RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  wexaDraw3dRect(dc, wexaWxRect(inner), wexaData.clr[WEXA_CLR_WINDOW], wexaData.clr[WEXA_CLR_BTNFACE]);
}
}  // namespace

CWEXATipDlg::CWEXATipDlg(const CString& tipsFile, CWEXAProfile* profile, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Tip of the Day", wxDefaultPosition, wxSize(420, 290)),
      state_(tipsFile, profile) {
  CWEXAManageState module(CWEXAResourceModule::Library());
  wexaExtrasResources();
  // wxAutoBufferedPaintDC requires this style; OnPaint must therefore clear the background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxSize client = GetClientSize();
  // Leaves a margin of 10 at the left, top and right, and 50 at the bottom for the row of
  // controls.
  frame_ = wxRect(10, 10, client.x - 20, client.y - 60);
  const int rowY = client.y - 38;
  checkBox_ = new wxCheckBox(this, kIdShow, "&Show Tips on StartUp", wxPoint(10, rowY + 4));
  new wxButton(this, kIdNext, "&Next Tip", wxPoint(client.x - 200, rowY), wxSize(90, 28));
  auto* close = new wxButton(this, wxID_OK, "&Close", wxPoint(client.x - 100, rowY), wxSize(90, 28));
  close->SetDefault();
  // Escape cancels: the dialog closes without storing the start-up box.
  // wx's own Escape handling looks for a Cancel button, which this dialog
  // does not have.
  SetEscapeId(wxID_NONE);
  // EndModal is valid only for a modal dialog, hence the IsModal test. Other keys are skipped on
  // so that the controls still receive them.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE && !e.HasAnyModifiers() && IsModal())
      EndModal(wxID_CANCEL);
    else
      e.Skip();
  });
  checkBox_->SetValue(state_.showAtStartup != 0);
  Bind(wxEVT_INIT_DIALOG, &CWEXATipDlg::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &CWEXATipDlg::OnNextTip, this, kIdNext);
  Bind(wxEVT_BUTTON, &CWEXATipDlg::OnClose, this, wxID_OK);
  Bind(wxEVT_PAINT, &CWEXATipDlg::OnPaint, this);
}

CWEXATipDlg::~CWEXATipDlg() {
  // A dialog that was never shown has not loaded its position, so saving it would overwrite the
  // stored one.
  if (opened_) state_.SavePosition();
}

void CWEXATipDlg::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  opened_ = true;
  state_.Open();
  FindWindow(kIdNext)->Enable(state_.nextEnabled != 0);
}

void CWEXATipDlg::OnNextTip(wxCommandEvent&) {
  state_.NextTip();
  // The button is disabled but not enabled again, as nextEnabled is only ever cleared in this
  // code.
  if (!state_.nextEnabled) FindWindow(kIdNext)->Disable();
  Refresh();
}

void CWEXATipDlg::OnClose(wxCommandEvent&) {
  state_.SaveStartUp(checkBox_->GetValue() ? TRUE : FALSE);
  EndModal(wxID_OK);
}

void CWEXATipDlg::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  const WEXA_RECT r = wexaRect(frame_);
  // The heading takes a quarter of the frame: with a height of 200 it is 50 high, and the tip box
  // begins one pixel below it.
  const WEXA_RECT heading{r.left, r.top, r.right, r.top + r.Height() / 4};
  DrawBox(dc, heading);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(wexaColour(wexaData.clr[WEXA_CLR_WINDOWTEXT]));
  dc.SetFont(wexaExtrasFont(u"Times New Roman", 18, false));
  CString title;
  {
    CWEXAManageState module(CWEXAResourceModule::Library());
    title = wexaLoadString(107);
  }
  const wxRect titleRect(heading.left + 13, heading.top + 1, heading.Width() - 26, heading.Height() - 2);
  dc.DrawLabel(wexaToWx(title), titleRect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  const WEXA_RECT tipBox{r.left, heading.bottom + 1, r.right, r.bottom};
  DrawBox(dc, tipBox);
  dc.SetFont(GetFont());
  wxString tip = wexaToWx(state_.currentTip);
  // Tips are cut at "\n", so a file with CR LF line ends leaves a "\r" on each tip.
  tip.Replace("\r", "");
  DrawWrapped(dc, tip, wxRect(tipBox.left + 13, tipBox.top + 13, tipBox.Width() - 26, tipBox.Height() - 26));
}

namespace {
void ShowTip(LPCWSTR pszTipsFile, CWEXAProfile* pApp, bool onlyAtStartup) {
  CWEXAManageState module(CWEXAResourceModule::Library());
  // Without a given profile the running application serves as one; the result stays null if that
  // is not a CWEXAApp.
  CWEXAProfile* profile = pApp ? pApp : static_cast<CWEXAProfile*>(CWEXAApp::GetCurrent());
  CWEXATipDlg dlg(CString(pszTipsFile), profile, wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
  // Leaving before ShowModal means the tips file is not read and no position is written.
  if (onlyAtStartup && !dlg.State().showAtStartup) return;
  dlg.CentreOnParent();
  dlg.ShowModal();
}
}  // namespace

void ShowTipAtStartup(LPCWSTR pszTipsFile, CWEXAProfile* pApp) { ShowTip(pszTipsFile, pApp, true); }
void ShowTipOfTheDay(LPCWSTR pszTipsFile, CWEXAProfile* pApp) { ShowTip(pszTipsFile, pApp, false); }
