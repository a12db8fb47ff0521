/*
 * Builds the seven pages of the handheld's tab window and turns what the user does there into
 * calls on the console that the page host owns. A page makes its controls once in its constructor
 * and lays them out through Arrange, which runs again whenever the page turns between portrait and
 * landscape. Activation fills a page from the console's model, and four of the pages first send
 * the console the panel selection made on the wall grid. When the connection changes, the host
 * calls FollowConnection, which switches controls off but not on again. While ready_ is false,
 * value edits send nothing, so filling a page does not echo its values back.
 */
#include "pages.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textwrapper.h>

#include "compact_style.h"
#include "palmconsole/strings.h"
#include "platform/text.h"
#include "wexa/combofocus.h"
#include "wexa/wxconv.h"

namespace palmconsole {
namespace {

const wxSize kWideButton(64, 22);
const wxSize kSmallButton(48, 20);
constexpr int kGap = 3;
// Shown in the configuration list when the console found no wall file.
constexpr const char16_t* kNoWallFilesHint = u"No wall files in the console's \"Pocket configs directory\"";
// Two columns of 100 pixels fit side by side in a portrait window 240 pixels wide.
constexpr int kListColumnWidth = 100;
// The room a list cell leaves around its text.
constexpr int kListCellPadding = 16;
constexpr int kValueEditWidth = 44;
constexpr int kInfoEditWidth = 60;

// Rows of (label, control) pairs in one or two columns.
wxFlexGridSizer* Rows(int pairsPerRow) {
  // Each pair takes two grid columns, and only the odd one, the control's, takes up spare width.
  // Two pairs per row give four columns, of which 1 and 3 grow.
  auto* grid = new wxFlexGridSizer(2 * pairsPerRow, kGap, kGap);
  for (int c = 0; c < pairsPerRow; ++c) grid->AddGrowableCol(2 * c + 1, 1);
  return grid;
}

// A page's outer column with a margin.
wxBoxSizer* Column(wxWindow* page) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The true deletes the page's previous sizer. The controls belong to the page, not to the sizer,
  // so they survive and can be added to the new one. An Arrange has to call this before it adds
  // any control, since a window may sit in one sizer only.
  page->SetSizer(column, true);
  return column;
}

// Buttons in rows of `perRow`.
wxGridSizer* ButtonRows(const std::vector<wxWindow*>& buttons, int perRow) {
  auto* grid = new wxGridSizer(perRow, kGap, kGap);
  // Without wxEXPAND a button keeps the size its picture was drawn for and is centred in its cell.
  for (wxWindow* b : buttons) grid->Add(b, 0, wxALIGN_CENTER);
  return grid;
}

}  // namespace

// --- common page behaviour ------------------------------------------------------------

CHandheldPage::CHandheldPage(wxWindow* parent, IPageHost& host, bool paintsBackground)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize(), wxTAB_TRAVERSAL | wxBORDER_NONE),
      host_(host) {
  // The tab window gives the page its rectangle; the size it was made with
  // is no minimum.
  SetMinSize(wxDefaultSize);
  // This style stops the system from erasing the background before each paint, which would
  // flicker, and wxAutoBufferedPaintDC requires it. It also means that the paint handler must
  // cover the whole page.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wxColour(228, 236, 250));
  // The handheld's small type, which the page's controls take over.
  SetFont(wxFont(wxFontInfo(wxSize(0, 11)).FaceName("Verdana")));
  // A page that passes false binds a paint handler of its own, as CPPGControl does.
  if (paintsBackground) Bind(wxEVT_PAINT, &CHandheldPage::OnPaint, this);
  Bind(wxEVT_SIZE, &CHandheldPage::OnSize, this);
}

// Makes the first arrangement. Each page calls it at the end of its own constructor: the controls
// must exist by then, and a virtual call from the base constructor would not reach the page's
// Arrange. A square page counts as landscape.
void CHandheldPage::ArrangeNow() {
  const wxSize size = GetClientSize();
  landscape_ = size.x >= size.y;
  arranged_ = true;
  Arrange(landscape_);
  Layout();
}

// Rebuilds the sizers only when the orientation flips; any other change of size needs just a new
// layout. Size events that come before ArrangeNow must not call Arrange, as the controls may not
// exist yet, and arranged_ holds them off.
void CHandheldPage::OnSize(wxSizeEvent& e) {
  const wxSize size = e.GetSize();
  const bool landscape = size.x >= size.y;
  if (arranged_ && landscape != landscape_) {
    landscape_ = landscape;
    Arrange(landscape_);
  }
  Layout();
  Refresh(false);
  e.Skip();
}

void CHandheldPage::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  // Cleared first so that any part of the page the bitmap does not reach shows the background
  // colour.
  dc.Clear();
  dc.DrawBitmap(HandheldBitmap(landscape_ ? IDB_BACKGROUND_LANDSCAPE : IDB_BACKGROUND_PORTRAIT), 0, 0);
}

// The label is drawn into both pictures, so a later change of text or size needs new pictures, as
// CPPGTracking::Arrange makes for its Auto button.
CButtonBitmap* CHandheldPage::TextButton(wxWindowID id, const wxString& label, const wxSize& size, uint32_t tint) {
  auto* b = new CButtonBitmap(this, id, size);
  b->SetPictures(ButtonPicture(size, label, true, tint), ButtonPicture(size, label, false, tint));
  return b;
}

wxStaticText* CHandheldPage::Heading(const wxString& text) {
  auto* t = new wxStaticText(this, wxID_ANY, text);
  t->SetFont(t->GetFont().Bold());
  return t;
}

// Ties an edit, its arrows and a send function together. The handlers keep `this` and a reference
// to the caller's flag, so the ValueEdit must stay at its address and the flag must live as long
// as the controls. Typing reaches changed through the text event, the arrows call it directly, and
// both end in send.
void ValueEdit::Create(wxWindow* parent, int editId, int spinId, const wxString& text, EditRange r,
                       std::function<void(BYTE)> send, const bool& ready) {
  range = r;
  label = new wxStaticText(parent, wxID_ANY, text);
  edit = new wxTextCtrl(parent, editId, "", wxDefaultPosition, wxSize(kValueEditWidth, kCompactEditHeight),
                        wxTE_PROCESS_ENTER);
  // Every change to a valid number goes out at once, clamped to the range;
  // the spin follows.  Text that is no number (yet) sends nothing.
  auto changed = [this, send, &ready] {
    // Read through the reference at each event, so the page's current flag decides, not the one at
    // creation.
    if (!ready) return;
    const std::optional<BYTE> v = EditValueToSend(wexaFromWx(edit->GetValue()), range);
    if (!v) return;
    // The arrows take the number made from the byte that goes out, not the typed one, so they
    // agree with what was sent. The typed text is left alone here, as rewriting it at each key
    // would disturb a number half typed. This also runs inside the arrows' own callback, so
    // SetValue must not call back, or the two would call each other without end.
    spin->SetValue(int(EditValueOfByte(*v, range)));
    send(*v);
  };
  // Enter and leaving the edit show the value sent last, when the text
  // typed lay outside the range.
  auto settle = [this] {
    // With a range of 0 to 100, for instance, a typed 150 sends 100 while the edit still reads
    // 150; settling then puts 100 in the edit. Text that is no number stays as it is.
    const std::optional<BYTE> v = EditValueToSend(wexaFromWx(edit->GetValue()), range);
    if (!v) return;
    const wxString shown = wxString::Format("%d", int(EditValueOfByte(*v, range)));
    // ChangeValue raises no text event, so the corrected text is not sent a second time.
    if (edit->GetValue() != shown) edit->ChangeValue(shown);
  };
  spin = new CSpinArrows(parent, spinId, r.low, r.high, [this, changed](int v) {
    // ChangeValue is silent, hence the direct call of changed below. With SetValue the text event
    // would send the same value as well.
    edit->ChangeValue(wxString::Format("%d", v));
    changed();
  });
  edit->Bind(wxEVT_TEXT, [changed](wxCommandEvent&) { changed(); });
  // The wheel over the edit steps its number as over its arrows.
  AcceptWheel(edit);
  edit->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { spin->OnWheel(e); });
  edit->Bind(wxEVT_TEXT_ENTER, [settle](wxCommandEvent&) { settle(); });
  edit->Bind(wxEVT_KILL_FOCUS, [settle](wxFocusEvent& e) {
    settle();
    // The native edit needs the focus event too, so it is passed on.
    e.Skip();
  });
}

void ValueEdit::Enable(bool on) {
  edit->Enable(on);
  spin->Enable(on);
}

// Shows a value without sending it, because ChangeValue raises no text event. An empty or
// non-numeric value appears in the edit but leaves the arrows at their former number.
void ValueEdit::Show(const CString& value) {
  edit->ChangeValue(wexaToWx(value));
  long v = 0;
  if (edit->GetValue().ToLong(&v)) spin->SetValue(int(v));
}

// Lays out value edits as label, edit + spin rows.
static wxFlexGridSizer* EditRows(const std::vector<ValueEdit*>& edits, int perRow) {
  wxFlexGridSizer* grid = Rows(perRow);
  for (ValueEdit* e : edits) {
    grid->Add(e->label, 0, wxALIGN_CENTER_VERTICAL);
    // Edit and arrows share one grid cell, so that a ValueEdit fills exactly the label and control
    // pair that Rows provides for.
    auto* pair = new wxBoxSizer(wxHORIZONTAL);
    pair->Add(e->edit, 1, wxALIGN_CENTER_VERTICAL);
    pair->Add(e->spin, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 1);
    grid->Add(pair, 0, wxEXPAND);
  }
  return grid;
}

// --- Connect ---------------------------------------------------------------------------------

CPPGConnect::CPPGConnect(wxWindow* parent, IPageHost& host) : CHandheldPage(parent, host) {
  serverLabel_ = new wxStaticText(this, wxID_ANY, "Server:");
  server_ = new wxComboBox(this, IDC_SERVER, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
  wexaComboOneTabStop(server_);
  list_ = new wxListCtrl(this, IDC_CONFIGS, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->AppendColumn(wexaToWx(LoadHandheldString(IDS_COLUMN_NAME)), wxLIST_FORMAT_LEFT, kListColumnWidth);
  list_->AppendColumn(wexaToWx(LoadHandheldString(IDS_COLUMN_DESCRIPTION)), wxLIST_FORMAT_LEFT, kListColumnWidth);
  connectPicture_ = ButtonPicture(kWideButton, "Connect", true, 0x2E9E4A);
  disconnectPicture_ = ButtonPicture(kWideButton, "Disconnect", true, 0xC0392B);
  connect_ = new CButtonBitmap(this, IDC_CONNECT, kWideButton);
  connect_->SetPictures(connectPicture_, wxBitmap());
  select_ = TextButton(IDC_SELECT, "Select", kWideButton);
  // Select stays off until OnConnect succeeds.
  select_->Enable(false);
  connect_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnConnect(); });
  select_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSelect(); });
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
    // Activating a row obeys the same rule as the button: once a configuration has been selected,
    // it does nothing until the next connect.
    if (select_->IsThisEnabled()) OnSelect();
  });
  // The hint of an empty list is wrapped again to the list's new width.
  list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    // Wrapping again deletes and inserts rows, so it waits until the size event is over and the
    // list has settled at its new width. The flag is tested a second time because real
    // configurations may have replaced the hint in between.
    if (hintShown_) CallAfter([this] {
      if (hintShown_) ShowNoWallFilesHint();
    });
  });
  servers_.Load(host.Registry());
  // Added back to front, so the last entry of servers_ heads the drop-down.
  for (auto it = servers_.Entries().rbegin(); it != servers_.Entries().rend(); ++it) server_->Append(wexaToWx(*it));
  ArrangeNow();
}

void CPPGConnect::Arrange(bool landscape) {
  wxBoxSizer* column = Column(this);
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(serverLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
  line->Add(server_, 1, wxALIGN_CENTER_VERTICAL);
  // A landscape window has room for the button beside the address; in portrait it goes below, so
  // that the address keeps the full width.
  if (landscape) line->Add(connect_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kGap);
  column->Add(line, 0, wxEXPAND | wxALL, 4);
  if (!landscape) column->Add(connect_, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 4);
  column->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
  column->Add(select_, 0, wxALIGN_RIGHT | wxALL, 4);
}

// Changes only what the button looks like. OnConnect asks the console itself whether it is
// connected, so a stale picture cannot make it take the wrong branch.
void CPPGConnect::ShowConnected(bool connected) {
  showsDisconnect_ = connected;
  connect_->SetPictures(connected ? disconnectPicture_ : connectPicture_, wxBitmap());
}

void CPPGConnect::OnPageActivate() { FollowConnection(); }

void CPPGConnect::FollowConnection() {
  const bool connected = host_.Console().IsConnected();
  ShowConnected(connected);
  // Select is only ever switched off here. Being connected is not enough to switch it on, since a
  // configuration may already have been selected over this connection.
  if (!connected) select_->Enable(false);
}

// One button serves both ways: it disconnects when the console is connected, otherwise it connects
// to the typed address and lists the configurations found there.
void CPPGConnect::OnConnect() {
  CRemoteConsole& console = host_.Console();
  if (console.IsConnected()) {
    ShowConnected(false);
    console.DisconnectFromServer();
    select_->Enable(false);
    // Lets the other pages switch off the controls that need a connection.
    host_.ConnectionChanged();
    return;
  }
  const CString typed = wexaFromWx(server_->GetValue());
  const std::string address = TrimmedAddress(typed);
  if (address.empty()) {
    host_.ShowMessage(IDS_ADDRESS_NOT_VALID);
    return;
  }
  // On failure ConnectToServer leaves here the id of the string to show.
  UINT message = 0;
  if (FAILED(console.ConnectToServer(address, message))) {
    host_.ShowMessage(message);
    return;
  }
  ShowConnected(true);
  select_->Enable(true);
  const CString server = CString(platform::utf8_to_utf16(address));
  servers_.Remember(server);
  // Removes the rows of an earlier server before the load, so that they do not remain if the load
  // fails.
  ListConfigurations({});
  host_.ConnectionChanged();
  if (FAILED(console.RemoteLoadConfigurations())) return;
  if (console.Configurations().empty())
    ShowNoWallFilesHint();
  else
    ListConfigurations(console.Configurations());
  // Reached only when the load succeeded, with or without configurations, so a failed load writes
  // nothing to the registry.
  servers_.Save(host_.Registry());
}

// Fills the list in the order of the entries. OnSelect sends the row number as the configuration's
// index, so the rows must not be sorted or filtered. The widths are set each time because the hint
// changes them.
void CPPGConnect::ListConfigurations(const std::vector<ConfigurationEntry>& entries) {
  list_->DeleteAllItems();
  hintShown_ = false;
  list_->SetColumnWidth(0, kListColumnWidth);
  list_->SetColumnWidth(1, kListColumnWidth);
  for (const ConfigurationEntry& e : entries) {
    const long row = list_->InsertItem(list_->GetItemCount(), wexaToWx(e.path));
    list_->SetItem(row, 1, wexaToWx(e.description));
  }
}

// The console found no wall file: the list says where it looked, in grey
// lines that Select passes over, wrapped to the list's width and the first
// column widened to it, so that the whole line shows in the narrow window.
void CPPGConnect::ShowNoWallFilesHint() {
  list_->DeleteAllItems();
  hintShown_ = true;
  const int width = list_->GetClientSize().x;
  list_->SetColumnWidth(0, width);
  list_->SetColumnWidth(1, 0);
  struct Lines : wxTextWrapper {
    // Starts with one empty line so that OnOutputLine has a line to append to before the first
    // OnNewLine.
    std::vector<wxString> lines{wxString()};
    void OnOutputLine(const wxString& line) override { lines.back() += line; }
    void OnNewLine() override { lines.emplace_back(); }
  } wrapped;
  // A list 232 pixels wide wraps at 216. The lower limit of 1 matters for a list narrower than the
  // padding, because wxTextWrapper takes a negative width to mean no wrapping.
  wrapped.Wrap(list_, wexaToWx(CString(kNoWallFilesHint)), std::max(1, width - kListCellPadding));
  for (const wxString& line : wrapped.lines) {
    const long row = list_->InsertItem(list_->GetItemCount(), line);
    list_->SetItemTextColour(row, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  }
}

void CPPGConnect::OnSelect() {
  const long mark = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (mark < 0 || host_.Console().Configurations().empty()) return;  // nothing, or the empty list's hint
  const HRESULT hr = host_.Console().RemoteSelectConfiguration(LONG(mark));
  // Called before the result is looked at, so the pages follow the connection's state after a
  // failure as well.
  host_.ConnectionChanged();
  // Anything but S_OK counts as a failure here, other success codes included.
  if (hr != S_OK) {
    host_.ShowMessage(IDS_CONNECT_FAILED);
    return;
  }
  host_.ShowPage(1);
  // A second selection needs a new connect, which is what switches the button on again.
  select_->Enable(false);
}

// --- Control: the wall grid ---------------------------------------------------------------

CPPGControl::CPPGControl(wxWindow* parent, IPageHost& host) : CHandheldPage(parent, host, false) {
  Bind(wxEVT_PAINT, &CPPGControl::OnPaint, this);
  // The second press of a quick pair arrives as a double click instead of a button press; without
  // that event every second fast tap would be lost.
  for (auto t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_MOTION}) Bind(t, &CPPGControl::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CPPGControl::OnCaptureLost, this);
  ArrangeNow();
}

// Computed afresh from the current size and model on each use, so that drawing and hit testing
// agree on where a cell lies.
GridGeometry CPPGControl::Geometry() const {
  const wxSize size = GetClientSize();
  CHandheldWallModel& model = host_.Console().Model();
  return GridGeometry({0, 0, size.x, size.y}, model.GetRows(), model.GetCols());
}

void CPPGControl::OnPaint(wxPaintEvent&) {
  wxPaintDC screen(this);
  const wxSize size = GetClientSize();
  // A bitmap cannot be made or selected with an empty size.
  if (size.x <= 0 || size.y <= 0) return;
  // The off-screen picture grows 20 pixels past the client area when the
  // area outgrows it.
  if (!buffer_.IsOk() || buffer_.GetWidth() < size.x || buffer_.GetHeight() < size.y)
    buffer_ = wxBitmap(size.x + 20, size.y + 20);
  wxMemoryDC dc(buffer_);
  // Splits a 0xRRGGBB number: 0x3B7FE0 becomes 59, 127, 224. A COLORREF holds its bytes in the
  // opposite order and must not be passed here.
  auto rgb = [](uint32_t c) { return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); };
  const CHandheldWallModel& model = host_.Console().Model();
  const GridGeometry g = Geometry();
  if (!g.Drawable()) {
    dc.SetBackground(wxBrush(rgb(kEmptyGridColour)));
    dc.Clear();
  } else {
    for (DWORD r = 0; r < model.GetRows(); ++r)
      for (DWORD c = 0; c < model.GetCols(); ++c) {
        const GridRect cell = g.CellRect(r, c);
        const wxRect rect(cell.left, cell.top, cell.Width(), cell.Height());
        // The parts of a cell are painted from back to front: fill, state picture, link lines,
        // selection frame. A different order would hide the later ones.
        const CellLook look = LookOfCell(model, r, c);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(rgb(look.fill)));
        dc.DrawRectangle(rect);
        const wxPoint centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
        // A negative index means that the cell has no state picture.
        if (look.statePicture >= 0) {
          wxBitmap picture = HandheldBitmap(kStatePictures[look.statePicture]);
          // Pixels of pure magenta become transparent and let the cell's fill show through. The
          // bitmap takes ownership of the mask.
          picture.SetMask(new wxMask(picture, wxColour(255, 0, 255)));
          dc.DrawBitmap(picture, centre.x - kStatePictureSize / 2, centre.y - kStatePictureSize / 2, true);
        }
        dc.SetPen(wxPen(*wxBLACK));
        // The ends are ordered left, bottom, right, top, and look.links uses the same index. Each
        // stops 3 pixels short of the edge: in a cell 60 pixels square at 0, 0 the lines run from
        // 30, 30 to 3, 30 on the left and to 30, 56 at the bottom.
        const wxPoint ends[4] = {{rect.x + 3, centre.y}, {centre.x, rect.GetBottom() - 3},
                                 {rect.GetRight() - 3, centre.y}, {centre.x, rect.y + 3}};
        for (int side = 0; side < 4; ++side)
          if (look.links[side]) dc.DrawLine(centre, ends[side]);
        if (look.selectedFrame) {
          dc.SetPen(wxPen(wxColour(255, 128, 0), 3));
          dc.SetBrush(*wxTRANSPARENT_BRUSH);
          // The pen is 3 pixels wide and centred on the outline, so drawing 3 pixels further in
          // keeps the frame within the cell and clear of the grid lines.
          dc.DrawRectangle(wxRect(rect).Deflate(3));
        }
      }
    // The grid lines come after all the cells, as the fill of a neighbouring cell would otherwise
    // paint over them. The loops start at 1 because they draw only the lines between cells.
    dc.SetPen(wxPen(*wxBLACK));
    for (DWORD r = 1; r < model.GetRows(); ++r) {
      const LONG y = g.CellRect(r, 0).top;
      dc.DrawLine(0, y, size.x, y);
    }
    for (DWORD c = 1; c < model.GetCols(); ++c) {
      const LONG x = g.CellRect(0, c).left;
      dc.DrawLine(x, 0, x, size.y);
    }
    // The last visible pixel is one less than the size: x = 239 in an area 240 wide.
    dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
    if (host_.Console().WallOutdated()) DrawOutdatedNote(dc, size);
  }
  // The buffer may be larger than the page, so only the client area is copied.
  screen.Blit(0, 0, size.x, size.y, &dc, 0, 0);
}

// A band across the top of the grid: the wall shown is what the console
// last gave, not what it is now.
void CPPGControl::DrawOutdatedNote(wxDC& dc, const wxSize& size) {
  const wxString note = kOutdatedWallNote;
  dc.SetFont(GetFont().Bold());
  const wxSize text = dc.GetTextExtent(note);
  // Three pixels above the text and three below, matching the offset at which it is drawn.
  const wxRect band(0, 0, size.x, text.y + 6);
  dc.SetPen(wxPen(wxColour(120, 60, 0)));
  dc.SetBrush(wxBrush(wxColour(255, 236, 150)));
  dc.DrawRectangle(band);
  dc.SetTextForeground(wxColour(90, 40, 0));
  // A text of 200 pixels on a page of 240 starts at 20. One of 260 would start at -10 and lose
  // both ends, so it starts at 2 and is cut on the right only.
  dc.DrawText(note, std::max(2, (size.x - text.x) / 2), 3);
}

// Turns stylus events into changes of the selection in the local model. Nothing is sent from here:
// the console learns of the selection when a page that acts on it is activated and calls
// RemoteSendSelection.
void CPPGControl::OnMouse(wxMouseEvent& e) {
  CHandheldWallModel& model = host_.Console().Model();
  const GridCell cell = Geometry().HitTest(e.GetX(), e.GetY());
  const wxEventType t = e.GetEventType();
  bool changed = false;
  if (t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_DCLICK) {
    // The capture keeps the moves and the release coming when the stylus leaves the page. Taking
    // it twice is an error in wxWidgets, hence the test.
    if (!HasCapture()) CaptureMouse();
    changed = selector_.StylusDown(model, cell, e.ControlDown());
  } else if (t == wxEVT_MOTION) {
    changed = selector_.StylusMove(model, cell, e.ControlDown());
  } else if (t == wxEVT_LEFT_UP) {
    // StylusUp comes first in the condition so that the stroke ends even when the capture is
    // already gone; ReleaseMouse may be called only while it is held.
    if (selector_.StylusUp() && HasCapture()) ReleaseMouse();
  }
  if (changed) Refresh(false);
}

void CPPGControl::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The stroke ends as with a release, but without ReleaseMouse, since the capture has already
  // been taken away. wxWidgets expects a window that captures the mouse to handle this event.
  if (selector_.StylusUp()) Refresh(false);
}

// --- Picture ---------------------------------------------------------------------------------

CPPGPicture::CPPGPicture(wxWindow* parent, IPageHost& host) : CHandheldPage(parent, host) {
  // The position in this list is also the control number sent to the console and the offset of the
  // two window ids, so reordering the names would change which control each edit sets.
  const char* names[] = {"Brightness", "Contrast", "Sharpness", "Saturation", "Hue"};
  for (int i = 0; i < 5; ++i)
    edits_[size_t(i)].Create(this, 1130 + i, 1140 + i, names[i], kPictureRange,
                             [this, i](BYTE v) { host_.Console().RemoteSetPictureControl(i, v); }, ready_);
  ArrangeNow();
}

void CPPGPicture::Arrange(bool landscape) {
  wxBoxSizer* column = Column(this);
  std::vector<ValueEdit*> all;
  for (ValueEdit& e : edits_) all.push_back(&e);
  // Five edits make five rows in portrait and three in landscape, the last of them half filled.
  column->Add(EditRows(all, landscape ? 2 : 1), 0, wxEXPAND | wxALL, 6);
}

// The order matters: the console first learns which panels are selected, then the model is
// refreshed, and only then are the values read. The connection is asked about last because either
// call may have lost it.
void CPPGPicture::OnPageActivate() {
  CRemoteConsole& console = host_.Console();
  console.RemoteSendSelection();
  console.RemoteRefreshModel();
  ready_ = false;
  const PicturePageState page = PicturePage(console.Model(), console.IsConnected());
  for (int i = 0; i < 5; ++i) {
    edits_[size_t(i)].Enable(page.enabled);
    edits_[size_t(i)].Show(page.values[size_t(i)]);
  }
  ready_ = true;
}

void CPPGPicture::FollowConnection() {
  if (host_.Console().IsConnected()) return;
  for (ValueEdit& e : edits_) e.Enable(false);
}

// --- Info ------------------------------------------------------------------------------------

CPPGPanelInfo::CPPGPanelInfo(wxWindow* parent, IPageHost& host) : CHandheldPage(parent, host) {
  const char* names[] = {"Port:", "Id:", "Firmware:", "Date:", "Source:", "Mode:", "State:"};
  // Names, ids and the arguments of RemoteGetPanelInfo go by the same index, although the ids
  // themselves are not in rising order.
  const int ids[] = {1042, 1041, 1039, 1040, 1043, 1044, 1045};
  for (size_t i = 0; i < 7; ++i) {
    labels_[i] = new wxStaticText(this, wxID_ANY, names[i]);
    fields_[i] = new wxTextCtrl(this, ids[i], "", wxDefaultPosition, wxSize(kInfoEditWidth, kCompactEditHeight),
                                wxTE_READONLY);
  }
  ArrangeNow();
}

void CPPGPanelInfo::Arrange(bool landscape) {
  wxBoxSizer* column = Column(this);
  wxFlexGridSizer* grid = Rows(landscape ? 2 : 1);
  for (size_t i = 0; i < 7; ++i) {
    grid->Add(labels_[i], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(fields_[i], 0, wxEXPAND);
  }
  column->Add(grid, 0, wxEXPAND | wxALL, 6);
}

void CPPGPanelInfo::OnPageActivate() {
  std::array<CString, 7> t;
  // A failed call may have filled some of the texts, so all of them are emptied rather than
  // showing a mixture.
  if (FAILED(host_.Console().RemoteGetPanelInfo(t[0], t[1], t[2], t[3], t[4], t[5], t[6]))) t = {};
  for (size_t i = 0; i < 7; ++i) fields_[i]->ChangeValue(wexaToWx(t[i]));
}

// --- Source (grouping) -----------------------------------------------------------------------

CPPGGrouping::CPPGGrouping(wxWindow* parent, IPageHost& host) : CHandheldPage(parent, host) {
  sourceHeading_ = Heading("Source selecting / Grouping");
  modeHeading_ = Heading("Video Mode");
  const char* sources[] = {"DVI", "PC", "DTV-YUV", "DVD", "S-Video", "VIDEO", "Ungroup"};
  // Matched to the names by index: "DTV-YUV", at 2, sends 26, and "Ungroup" sends 0.
  const DWORD codes[] = {24, 25, 26, 27, 28, 29, 0};
  for (size_t i = 0; i < 7; ++i) {
    sources_[i] = TextButton(wxWindowID(1071 + i), sources[i], kWideButton, i == 6 ? 0x7A5CC2 : 0x3B7FE0);
    const DWORD code = codes[i];
    sources_[i]->Bind(wxEVT_BUTTON, [this, code](wxCommandEvent&) { host_.Console().RemoteSetSource(code); });
  }
  const char* modes[] = {"VGA", "WVGA", "XGA", "WXGA"};
  for (size_t i = 0; i < 4; ++i) {
    modes_[i] = TextButton(wxWindowID(1078 + i), modes[i], kSmallButton, 0x2E8E9E);
    // The code follows from the position: "XGA", at 2, sends 17. The handler keeps its own copy,
    // as the loop variable is gone by the time of a click.
    const DWORD code = DWORD(15 + i);
    modes_[i]->Bind(wxEVT_BUTTON, [this, code](wxCommandEvent&) { host_.Console().RemoteSetMode(code); });
  }
  ArrangeNow();
}

void CPPGGrouping::Arrange(bool landscape) {
  wxBoxSizer* column = Column(this);
  column->Add(sourceHeading_, 0, wxALL, 6);
  // Four wide buttons need 4 * 64 + 3 * 3 = 265 pixels, too many for a portrait window of 240, so
  // there the seven go in rows of 3, 3 and 1.
  column->Add(ButtonRows({sources_.begin(), sources_.end()}, landscape ? 4 : 3), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
  column->Add(modeHeading_, 0, wxALL, 6);
  column->Add(ButtonRows({modes_.begin(), modes_.end()}, 4), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
}

void CPPGGrouping::OnPageActivate() {
  CRemoteConsole& console = host_.Console();
  console.RemoteSendSelection();
  // Asked after the selection is sent, so a connection lost in that call leaves the buttons off.
  const bool on = CommandsEnabled(console.Model(), console.IsConnected());
  for (CButtonBitmap* b : sources_) b->Enable(on);
  for (CButtonBitmap* b : modes_) b->Enable(on);
}

void CPPGGrouping::FollowConnection() {
  if (host_.Console().IsConnected()) return;
  for (CButtonBitmap* b : sources_) b->Enable(false);
  for (CButtonBitmap* b : modes_) b->Enable(false);
}

// --- Tracking --------------------------------------------------------------------------------

CPPGTracking::CPPGTracking(wxWindow* parent, IPageHost& host) : CHandheldPage(parent, host) {
  const char* names[] = {"Frequency", "Phase", "Vertical", "Horisontal"};
  for (int i = 0; i < 4; ++i)
    edits_[size_t(i)].Create(this, 1160 + i, 1170 + i, names[i], kTrackingRanges[size_t(i)],
                             [this, i](BYTE v) { host_.Console().RemoteSetTrackingControl(i, v); }, ready_);
  // The fifth edit shares the array but has its own command and range, which is why loops over the
  // tracking values stop at 4.
  edits_[4].Create(this, 1164, 1174, "Image Window Size", kWindowSizeRange,
                   [this](BYTE v) { host_.Console().RemoteSetWindowSize(v); }, ready_);
  auto_ = TextButton(IDC_AUTO, "Auto", kWideButton);
  auto_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (ready_) host_.Console().RemoteAutoTracking();
  });
  globalOffset_ = new wxCheckBox(this, IDC_GLOBAL_OFFSET, "Global Offset");
  globalOffset_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    if (!ready_) return;
    const bool checked = globalOffset_->GetValue();
    host_.Console().RemoteSetGlobalOffset(checked ? 1 : 0);
    // The position buttons follow the check box at once, without waiting for the page to be
    // activated again.
    for (CButtonBitmap* b : positions_) b->Enable(checked);
  });
  positionHeading_ = Heading("Positioning");
  // The order gives the direction number sent to the console, from 0 for up to 4 for the centre,
  // and Arrange places the buttons by the same index.
  const ButtonGlyph glyphs[] = {ButtonGlyph::kArrowUp, ButtonGlyph::kArrowDown, ButtonGlyph::kArrowLeft,
                                ButtonGlyph::kArrowRight, ButtonGlyph::kCentre};
  const wxSize small(14, 14);
  for (size_t i = 0; i < 5; ++i) {
    positions_[i] = new CButtonBitmap(this, wxWindowID(IDC_POSITION_FIRST + i), small);
    positions_[i]->SetPictures(ButtonPicture(small, "", true, 0x3B7FE0, glyphs[i]),
                               ButtonPicture(small, "", false, 0x3B7FE0, glyphs[i]));
    const DWORD direction = DWORD(i);
    positions_[i]->Bind(wxEVT_BUTTON, [this, direction](wxCommandEvent&) {
      if (ready_) host_.Console().RemoteMovePosition(direction);
    });
  }
  ArrangeNow();
}

void CPPGTracking::Arrange(bool landscape) {
  wxBoxSizer* column = Column(this);
  std::vector<ValueEdit*> tracking;
  for (int i = 0; i < 4; ++i) tracking.push_back(&edits_[size_t(i)]);
  column->Add(EditRows(tracking, landscape ? 2 : 1), 0, wxEXPAND | wxALL, 6);
  column->Add(EditRows({&edits_[4]}, 1), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
  // The cross of position buttons.
  auto* cross = new wxGridSizer(3, 3, 1, 1);
  // Read row by row: up on top, then left, centre and right, then down. The empty corners get
  // spacers because a grid sizer fills its cells in order, and a skipped one would shift every
  // button after it. The cross measures 3 * 14 + 2 = 44 pixels each way.
  wxWindow* cells[9] = {nullptr, positions_[0], nullptr, positions_[2], positions_[4], positions_[3],
                        nullptr, positions_[1], nullptr};
  for (wxWindow* w : cells)
    if (w)
      cross->Add(w);
    else
      cross->AddSpacer(14);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  // The landscape arrangement has room for the longer text.
  const wxSize autoSize = landscape ? wxSize(92, 22) : kWideButton;
  const wxString autoText = landscape ? "Auto Tracking" : "Auto";
  // The minimum size is what the sizer goes by, and the pictures must be drawn anew to match it.
  // All three are set in both orientations, so turning back to portrait restores the short button.
  auto_->SetMinSize(autoSize);
  auto_->SetSize(autoSize);
  auto_->SetPictures(ButtonPicture(autoSize, autoText, true), ButtonPicture(autoSize, autoText, false));
  left->Add(auto_, 0, wxBOTTOM, 4);
  left->Add(globalOffset_);
  bottom->Add(left, 1, wxALIGN_CENTER_VERTICAL);
  auto* position = new wxBoxSizer(wxVERTICAL);
  position->Add(positionHeading_, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 2);
  position->Add(cross, 0, wxALIGN_CENTER_HORIZONTAL);
  bottom->Add(position, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(bottom, 0, wxEXPAND | wxALL, 6);
}

void CPPGTracking::EnableAll(bool on) {
  for (ValueEdit& e : edits_) e.Enable(on);
  auto_->Enable(on);
  globalOffset_->Enable(on);
  for (CButtonBitmap* b : positions_) b->Enable(on);
}

void CPPGTracking::OnPageActivate() {
  // Values sent afterwards act on the selected panels: the console gets the
  // selection first.
  CRemoteConsole& console = host_.Console();
  console.RemoteSendSelection();
  // Lowered only while the controls are filled, so that neither the edits nor the buttons send
  // anything in the meantime.
  ready_ = false;
  const TrackingPageState page = TrackingPage(console.Model(), console.IsConnected());
  for (size_t i = 0; i < 4; ++i) edits_[i].Show(page.tracking[i]);
  edits_[4].Show(page.windowSize);
  // Without the check box the whole page is off; with it, each group of controls follows its own
  // condition. The values have been shown in either case.
  if (!page.checkBoxEnabled) {
    EnableAll(false);
  } else {
    // An offset without a value shows as unchecked. SetValue raises no check box event, so nothing
    // is sent.
    globalOffset_->SetValue(page.globalOffset.value_or(false));
    globalOffset_->Enable(true);
    for (size_t i = 0; i < 4; ++i) edits_[i].Enable(page.trackingEnabled);
    auto_->Enable(page.trackingEnabled);
    edits_[4].Enable(page.windowSizeEnabled);
    for (CButtonBitmap* b : positions_) b->Enable(page.positionEnabled);
  }
  ready_ = true;
}

void CPPGTracking::FollowConnection() {
  if (!host_.Console().IsConnected()) EnableAll(false);
}

// --- Advanced --------------------------------------------------------------------------------

CPPGAdvanced::CPPGAdvanced(wxWindow* parent, IPageHost& host) : CHandheldPage(parent, host) {
  headings_ = {Heading("Panel / Videowall Factory Settings:"), Heading("Color testing:"), Heading("Synchronize:")};
  buttons_[0] = TextButton(1093, "Reset", kWideButton, 0xC0392B);
  buttons_[0]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { host_.Console().RemoteReset(); });
  const char* colours[] = {"Red", "Green", "Blue", "White", "Screen"};
  const uint32_t tints[] = {0xD03030, 0x30A040, 0x3050D0, 0x909090, 0x505050};
  for (size_t i = 0; i < 5; ++i) {
    buttons_[1 + i] = TextButton(wxWindowID(1094 + i), colours[i], kSmallButton, tints[i]);
    // The patterns run from 4 for "Red" to 8 for "Screen", alongside window ids 1094 to 1098.
    const DWORD pattern = DWORD(4 + i);
    buttons_[1 + i]->Bind(wxEVT_BUTTON, [this, pattern](wxCommandEvent&) { host_.Console().RemoteTestPattern(pattern); });
  }
  buttons_[6] = TextButton(1099, "Synchronize", wxSize(92, 22));
  buttons_[6]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { host_.Console().RemoteSynchronize(); });
  ArrangeNow();
}

void CPPGAdvanced::Arrange(bool landscape) {
  wxBoxSizer* column = Column(this);
  column->Add(headings_[0], 0, wxALL, 6);
  column->Add(buttons_[0], 0, wxLEFT, 12);
  column->Add(headings_[1], 0, wxALL, 6);
  // Takes the buttons at 1 to 5, the colour tests, as the end iterator is not included. Five in a
  // row need 5 * 48 + 4 * 3 = 252 pixels, which only landscape offers; portrait splits them into 3
  // and 2.
  column->Add(ButtonRows({buttons_.begin() + 1, buttons_.begin() + 6}, landscape ? 5 : 3), 0, wxEXPAND | wxLEFT | wxRIGHT,
              6);
  column->Add(headings_[2], 0, wxALL, 6);
  column->Add(buttons_[6], 0, wxLEFT, 12);
}

void CPPGAdvanced::OnPageActivate() {
  CRemoteConsole& console = host_.Console();
  console.RemoteSendSelection();
  const bool on = CommandsEnabled(console.Model(), console.IsConnected());
  // Reset, colour tests and Synchronize share one condition, so the whole array is switched
  // together.
  for (CButtonBitmap* b : buttons_) b->Enable(on);
}

void CPPGAdvanced::FollowConnection() {
  if (host_.Console().IsConnected()) return;
  for (CButtonBitmap* b : buttons_) b->Enable(false);
}

}  // namespace palmconsole
