// The console's main frame.
#include "mainframe.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "config_list_dialog.h"
#include "console_ids.h"
#include "wallpages/console_pages.h"
#include "wallviews/childview.h"
#include "quickbar.h"
#include "wallconsole/app/app_strings.h"
#include "wallconsole/app/headless_batch.h"
#include "wallconsole/app/recent_files.h"
#include "wallconsole/app/startup.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/strings.h"
#include "wexa/animprogress.h"
#include "wexa/cmdids.h"
#include "wexa/menu.h"
#include "wexa/resources.h"
#include "wexa/tipdlg.h"
#include "wexa/wxconv.h"
#include "platform/com/objbase.h"
#include "platform/text.h"

namespace {

constexpr int kPumpMs = 20;
constexpr int kWakeupEventId = 1;
// The first pane is the menus' prompt line; the document's status texts
// have a pane of their own.
const UINT kPanes[] = {0, ID_PANE_STATUS_TEXT, 59144, 59145, 59142, 59143, 59146, 59147};

const wxDataFormat& PanelsFormat() {
  static const wxDataFormat format(wexaToWx(CString(kPanelsClipboardFormat)));
  return format;
}

}  // namespace

// ---- clipboard ----

bool WxPanelClipboard::HasPanels() {
  wxClipboardLocker lock;
  if (!lock) return false;
  return wxTheClipboard->IsSupported(PanelsFormat());
}

bool WxPanelClipboard::SetPanels(const std::vector<BYTE>& block) {
  wxClipboardLocker lock;
  if (!lock) return false;
  auto* data = new wxCustomDataObject(PanelsFormat());
  data->SetData(block.size(), block.data());
  return wxTheClipboard->SetData(data);
}

bool WxPanelClipboard::GetPanels(std::vector<BYTE>& block) {
  wxClipboardLocker lock;
  if (!lock || !wxTheClipboard->IsSupported(PanelsFormat())) return false;
  wxCustomDataObject data(PanelsFormat());
  if (!wxTheClipboard->GetData(data)) return false;
  const BYTE* bytes = static_cast<const BYTE*>(data.GetData());
  block.assign(bytes, bytes + data.GetSize());
  return true;
}

// ---- frame ----

CMainFrame::CMainFrame(const CCLRegMan& reg, IServiceFactory* factory)
    : factory_(factory), pump_(this) {
  if (!factory_) {
    ownFactory_ = std::make_unique<DcomServiceFactory>();
    factory_ = ownFactory_.get();
  }
  doc_ = std::make_unique<CClientDoc>(reg, this);
  // What the sync workers post wakes the event loop, which pumps the queue
  // at once instead of at the next tick of the pump timer.  The workers are
  // joined when the connection goes, before this window's handler does.
  Bind(wxEVT_THREAD, [this](wxThreadEvent&) { timers_.Pump(); }, kWakeupEventId);
  timers_.SetWakeup([this] { wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, kWakeupEventId)); });
  events_ = std::make_unique<ServiceEventQueue>(timers_, *this);
  connection_ = std::make_unique<ServiceConnection>(*doc_, *factory_, events_.get(), this, &timers_);
  doc_->m_settings.Load(reg);
}

CMainFrame::~CMainFrame() {
  pump_.Stop();
  if (mouseFilterAdded_) wxEvtHandler::RemoveFilter(&mouseFilter_);
  batch_.reset();
  power_.reset();
  connection_.reset();
  events_.reset();
}

bool CMainFrame::CreateFrame() {
  RegisterConsoleResources();
  const CString caption = wexaLoadString(IDR_MAINFRAME);
  return Create(nullptr, wxID_ANY, wexaToWx(caption.Left(caption.Find(u'\n'))), wxDefaultPosition, wxSize(1000, 720));
}

int CMainFrame::OnCreate() {
  if (CWEXAFrameWnd::OnCreate() < 0) return -1;
  view_ = new CChildView(this, this);
  SetClientWindow(view_);
  schemas_.SetUISchema(0);
  UpdateRecentFileMenu();
  RestorePanes();
  // The wait and sync windows: hidden tool windows of their own.
  waitDlg_ = new wxDialog(nullptr, wxID_ANY, "Waiting . . .", wxDefaultPosition, wxSize(200, 130),
                          wxCAPTION | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP);
  waitAnim_ = new CAnimProgressCtrl;
  if (!waitAnim_->Create(waitDlg_, 1169, wxRect(10, 10, 180, 80))) return -1;
  waitAnim_->SetBackgroundImage(132);
  for (UINT id : {0u, 133u, 134u, 135u, 136u, 137u, 0u, 138u, 139u, 140u, 150u, 151u}) waitAnim_->AddProgressImage(id);
  waitAnim_->SetOriginPoint({68, 43});
  waitAnim_->SetTimerElapse(175);
  waitAnim_->Start();
  syncDlg_ = new wxDialog(nullptr, wxID_ANY, "Synchronizing . . .", wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP);
  syncAnim_ = new CAnimProgressCtrl;
  if (!syncAnim_->Create(syncDlg_, kSyncAnimationId, wxRect(11, 11, 234, 113))) return -1;
  syncAnim_->SetBackgroundImage(IDB_WAIT_BACKGROUND);
  syncGauge_ = new wxGauge(syncDlg_, kSyncGaugeId, 1, wxPoint(26, 132), wxSize(202, 17));
  auto* cancel = new wxButton(syncDlg_, kSyncCancelId, "Cancel", wxPoint(88, 160), wxSize(80, -1));
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SyncProgress(kSyncCancel, 0); });
  syncDlg_->SetClientSize(256, 160 + cancel->GetSize().y + 10);
  wxEvtHandler::AddFilter(&mouseFilter_);
  mouseFilterAdded_ = true;
  BindCommands();
  Bind(wxEVT_TIMER, &CMainFrame::OnPumpTimer, this, pump_.GetId());
  Bind(wxEVT_ACTIVATE, &CMainFrame::OnActivate, this);
  pump_.Start(kPumpMs);
  doc_->OnNewDocument();
  view_->SetFocus();
  return 0;
}

void CMainFrame::OnDestroyFrame() {
  pump_.Stop();
  if (mouseFilterAdded_) wxEvtHandler::RemoveFilter(&mouseFilter_);
  mouseFilterAdded_ = false;
  if (waitDlg_) waitDlg_->Destroy();
  if (syncDlg_) syncDlg_->Destroy();
  waitDlg_ = syncDlg_ = nullptr;
  syncGauge_ = nullptr;
  syncAnim_ = nullptr;
  // A running worker stops; what it still posts finds no window.
  connection_->CancelSync();
  CWEXAFrameWnd::OnDestroyFrame();
}

BOOL CMainFrame::CreateControlBars(wxWindow*) {
  RegisterConsoleResources();
  schemas_.AddToolBar(0, ID_BAR_STANDARD, 1);
  schemas_.AddToolBar(1, ID_BAR_SECOND, 1);
  schemas_.AddToolBar(2, ID_BAR_SECOND, 1);
  schemas_.AddToolBar(0, ID_BAR_SETTINGS, 1);
  schemas_.AddToolBar(1, ID_BAR_SETTINGS, 1);
  schemas_.AddToolBar(2, ID_BAR_SETTINGS, 0);
  schemas_.AddMenu(0, IDR_MENU_FULL_EXTRA);
  schemas_.AddMenu(1, IDR_MENU_REDUCED_EXTRA);
  schemas_.AddMenu(2, IDR_MENU_REDUCED_EXTRA);
  for (UINT s = 0; s < 3; ++s)
    for (UINT pane : kPanes) schemas_.AddIndicator(s, pane, 0);

  status_ = new CWEXAStatusBar(this, ID_BAR_STATUS);
  if (!status_->SetIndicators(kPanes, int(std::size(kPanes)))) return FALSE;
  for (int i = 0; i < status_->GetFieldsCount(); ++i) status_->SetPaneText(i, CString());
  SetStatusBar(status_);
  status_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    CallAfter([this] { PlacePaneIcons(); });
  });

  auto makeToolBar = [&](UINT id, const std::vector<UINT>& buttons, UINT normal, UINT hot, UINT disabled) {
    auto* bar = new CWEXAToolBarIE;
    if (!bar->Create(GetDockBar(AFX_IDW_DOCKBAR_TOP), id)) return static_cast<CWEXAToolBarIE*>(nullptr);
    if (!bar->SetButtons(buttons.data(), int(buttons.size()))) return static_cast<CWEXAToolBarIE*>(nullptr);
    const COLORREF magenta = 0xFF00FF;
    if (!bar->SetImageList_TrueColor(normal, 1, magenta) || !bar->SetImageList_TrueColor(hot, 2, magenta) ||
        !bar->SetImageList_TrueColor(disabled, 3, magenta))
      return static_cast<CWEXAToolBarIE*>(nullptr);
    bar->SetLabel(wexaToWx(AppString(IDS_BAR_STANDARD)));
    bar->Hide();
    DockControlBar(bar, AFX_IDW_DOCKBAR_TOP);
    return bar;
  };
  standardBar_ = makeToolBar(ID_BAR_STANDARD, StandardBarButtons(), IDB_TOOLBAR1, IDB_TOOLBAR1_HOT,
                             IDB_TOOLBAR1_DISABLED);
  secondBar_ = makeToolBar(ID_BAR_SECOND, SecondBarButtons(), IDB_TOOLBAR2, IDB_TOOLBAR2_HOT, IDB_TOOLBAR2_DISABLED);
  if (!standardBar_ || !secondBar_) return FALSE;

  quick_ = new CPDglQuick(this);
  if (!quick_->Create(GetDockBar(AFX_IDW_DOCKBAR_BOTTOM), ID_BAR_QUICK)) return FALSE;
  quick_->SetLabel(wexaToWx(AppString(IDS_BAR_MODES)));
  DockControlBar(quick_, AFX_IDW_DOCKBAR_BOTTOM);

  settingsBar_ = new CPDlgBar(this);
  if (!settingsBar_->Create(GetDockBar(AFX_IDW_DOCKBAR_LEFT), ID_BAR_SETTINGS)) return FALSE;
  settingsBar_->SetLabel(wexaToWx(AppString(IDS_BAR_PROPERTIES)));
  SetAdjustmentSynchronisation(settingsBar_->Sheet(), [this](int mode) { StartSync(mode); });
  settingsBar_->Hide();
  DockControlBar(settingsBar_, AFX_IDW_DOCKBAR_LEFT);
  return schemas_.Create(this);
}

void CMainFrame::DeleteControlBars() {
  // A destroyed bar leaves its dock area (or floating window) by itself.
  for (IWEXADockable* bar : std::initializer_list<IWEXADockable*>{settingsBar_, quick_, secondBar_, standardBar_})
    if (bar) bar->GetBarWindow()->Destroy();
  settingsBar_ = nullptr;
  quick_ = nullptr;
  secondBar_ = standardBar_ = nullptr;
  schemas_.Destroy();
}

BOOL CMainFrame::LoadPlacement(CWEXAProfile* pApp) {
  const BOOL ok = CWEXAFrameWnd::LoadPlacement(pApp);
  schemas_.LoadSettings(pApp);
  return ok;
}

BOOL CMainFrame::SavePlacement(CWEXAProfile* pApp) {
  const BOOL ok = CWEXAFrameWnd::SavePlacement(pApp);
  schemas_.SaveSettings(pApp);
  return ok;
}

void CMainFrame::OnPumpTimer(wxTimerEvent&) {
  // The work runs after the timer's handler has returned, never inside it:
  // the toolkit does not fire a timer again while its handler runs, so a
  // modal window opened by that work (the anti-burn wizard once the wall is
  // on, a message about an event) would stop the service's calls and events
  // and the console's timers for as long as it is up.
  if (pumpQueued_) return;
  pumpQueued_ = true;
  CallAfter([this] {
    pumpQueued_ = false;
    CoPumpCalls(0);
    timers_.Pump();
    if (++clipboardTick_ >= 1000 / kPumpMs) {
      clipboardTick_ = 0;
      clipboardHas_ = clipboard_.HasPanels();
    }
  });
}

int CMainFrame::MouseActivationFilter::FilterEvent(wxEvent& event) {
  const wxEventType t = event.GetEventType();
  const bool click = t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_UP || t == wxEVT_LEFT_DCLICK || t == wxEVT_MIDDLE_DOWN ||
                     t == wxEVT_MIDDLE_UP || t == wxEVT_MIDDLE_DCLICK || t == wxEVT_RIGHT_DOWN || t == wxEVT_RIGHT_UP ||
                     t == wxEVT_RIGHT_DCLICK || t == wxEVT_AUX1_DOWN || t == wxEVT_AUX1_UP || t == wxEVT_AUX2_DOWN ||
                     t == wxEVT_AUX2_UP;
  if (!click || !(frame_.WaitWindowShown() || frame_.SyncWindowShown())) return Event_Skip;
  auto* w = wxDynamicCast(event.GetEventObject(), wxWindow);
  if (!w || wxGetTopLevelParent(w) != &frame_) return Event_Skip;
  // The click activates nothing and is eaten (counted as handled, so no
  // native control under it sees it either); the window that is up stays
  // in front.
  (frame_.WaitWindowShown() ? frame_.waitDlg_ : frame_.syncDlg_)->Raise();
  return Event_Processed;
}

void CMainFrame::OnActivate(wxActivateEvent& e) {
  // While the wait or sync window is up, it keeps the focus.
  if (e.GetActive()) {
    if (waitDlg_ && waitDlg_->IsShown()) waitDlg_->SetFocus();
    else if (syncDlg_ && syncDlg_->IsShown()) syncDlg_->SetFocus();
  }
  e.Skip();
}

// ---- document and pages ----

void CMainFrame::RefreshPages(int page) {
  if (settingsBar_ && settingsBar_->Sheet()) RefreshAdjustmentSheet(settingsBar_->Sheet(), page);
  if (quick_) quick_->UpdateState();
}

bool CMainFrame::NewDocument() {
  if (doc_->IsConnected()) return false;
  const bool ok = doc_->OnNewDocument();
  if (view_) view_->Selection().SetCursor({0, 0});
  UpdateAllViews();
  RefreshPages();
  return ok;
}

bool CMainFrame::OpenDocument(const std::string& path) {
  const bool ok = doc_->OnOpenDocument(path);
  if (view_) view_->Selection().KeepInside();
  UpdateAllViews();
  return ok;
}

bool CMainFrame::OpenDroppedFile(const std::string& path) {
  // A file dropped while attached would replace the service's configuration.
  if (doc_->IsConnected()) return false;
  return OpenDocument(path);
}

void CMainFrame::RunBatch(const CWallConsoleCommandLineInfo& info, BatchExecutor::Done done) {
  batch_ = std::make_unique<BatchExecutor>(*connection_, timers_, info);
  batch_->Start(std::move(done));
}

void CMainFrame::RunPanelOperation(const std::function<LONG()>& op) {
  doc_->WrapOperation(op);
  UpdateAllViews(doc_->SelectionUpdateHint());
  RefreshPages();
}

void CMainFrame::StartPower(LONG on) {
  if (power_) power_->Stop();
  // Offline the operation sets the selected panels' states at once; attached
  // it changes no record (the service's events do, each naming its panel).
  power_ = std::make_unique<PowerOperation>(*doc_, connection_->Lease(), timers_, on, [this](HRESULT) {
    UpdateAllViews(doc_->SelectionUpdateHint());
    RefreshPages();
  });
  power_->Start();
  UpdateAllViews(doc_->SelectionUpdateHint());
}

void CMainFrame::ConnectTo(const CString& server, BOOL allowUpload) {
  const HRESULT hr = connection_->ConnectToService(server, allowUpload);
  // Only a server that could not be reached is a path not found; the
  // connection has told any other failure in its own words.
  if (hr != 0 && hr != 1 && !connection_->ReachedServer()) ShowError(ConsoleString(IDS_CANNOT_FIND_PATH));
  if (hr == 0 && allowUpload) doc_->Registry().SetCUParameter(kSettingsSection, u"Server", server);
  view_->Selection().KeepInside();
  UpdateAllViews();
  RefreshPages();
  if (hr == 0) OfferAntiBurnWizard();
}

// ---- wizards and synchronisation ----

WizardHost CMainFrame::MakeWizardHost() {
  return WizardHost{*doc_, connection_->Lease(), timers_, this, [this](HRESULT hr) {
                      if (!connection_->CheckServiceResult(hr) && FAILED(hr)) connection_->ReportHResult(hr);
                    }};
}

void CMainFrame::StartAntiBurnWizard() {
  WizardHost host = MakeWizardHost();
  UpdateAllViews();
  RunAntiBurnWizard(host, [this](int) {
    UpdateAllViews();
    RefreshPages();
  });
}

void CMainFrame::OfferAntiBurnWizard() {
  // Unattended runs get no reminder: it is a modal question.
  if (quiet_ || !connection_->AntiBurnReminderDue()) return;
  if (!ShowAntiBurnReminder(*doc_, this)) StartAntiBurnWizard();
}

void CMainFrame::StartSync(int mode) {
  const HRESULT hr = connection_->SyncPanels(mode);
  // A second request while one runs is not an error the operator must see.
  if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_BUSY)) connection_->ReportHResult(hr);
}

// ---- what the document and the connection show ----

void CMainFrame::ShowError(const CString& text) {
  if (onMessage) onMessage(text);
  if (quiet_) return PrintConsoleMessage(text);
  wxMessageBox(wexaToWx(text), GetTitle(), wxOK | wxICON_ERROR, this);
}

int CMainFrame::AskYesNoCancel(const CString& text) {
  if (quiet_) return kAnswerNo;
  const int r = wxMessageBox(wexaToWx(text), GetTitle(), wxYES_NO | wxCANCEL | wxICON_QUESTION, this);
  return r == wxYES ? kAnswerYes : r == wxNO ? kAnswerNo : kAnswerCancel;
}

int CMainFrame::AskDuplicateAddress(const CString& text) {
  if (quiet_) return kAnswerCancel;
  return RunDoublingIdDialog(this, text, doc_->IsConnected() ? 1 : 0);
}

void CMainFrame::SetPane(UINT pane, const CString& text) {
  // The panes' texts are kept: a schema switch rebuilds the panes, and
  // texts that come before the status bar exists are set once it does.
  panes_[pane] = text;
  if (!status_) return;
  const int index = status_->CommandToIndex(pane == kPaneText ? UINT(ID_PANE_STATUS_TEXT) : pane);
  if (index >= 0) status_->SetPaneText(index, text);
}

void CMainFrame::SetPaneIcon(UINT pane, UINT icon) {
  PaneIconView& view = paneIcons_[pane];
  view.icon = icon;
  if (!status_) return;
  if (!view.window) {
    view.window = new wxStaticBitmap(status_, wxID_ANY, wxNullBitmap);
    // Double clicks on the icon are the pane's, as on the rest of the bar.
    view.window->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
      e.SetPosition(status_->ScreenToClient(static_cast<wxWindow*>(e.GetEventObject())->ClientToScreen(e.GetPosition())));
      status_->GetEventHandler()->ProcessEvent(e);
    });
  }
  view.window->SetBitmap(wexaLoadBitmap(icon));
  PlacePaneIcons();
}

UINT CMainFrame::PaneIcon(UINT pane) const {
  const auto it = paneIcons_.find(pane);
  return it == paneIcons_.end() ? 0 : it->second.icon;
}

wxStaticBitmap* CMainFrame::PaneIconWindow(UINT pane) const {
  const auto it = paneIcons_.find(pane);
  return it == paneIcons_.end() ? nullptr : it->second.window;
}

void CMainFrame::PlacePaneIcons() {
  if (!status_) return;
  for (auto& [pane, view] : paneIcons_) {
    if (!view.window) continue;
    const int index = status_->CommandToIndex(pane);
    wxRect field;
    if (index < 0 || !status_->GetFieldRect(index, field)) {
      view.window->Hide();
      continue;
    }
    // Centred in the pane.
    const wxSize size = view.window->GetBitmap().IsOk() ? view.window->GetBitmap().GetSize() : wxSize(16, 16);
    view.window->SetSize(field.x + (field.width - size.x) / 2, field.y + (field.height - size.y) / 2, size.x, size.y);
    view.window->Show();
  }
}

void CMainFrame::UpdateAllViews() {
  if (view_) view_->OnUpdate(nullptr);
  UpdatePanes();
}

void CMainFrame::UpdateAllViews(const PanelUpdateHint& hint) {
  if (view_) view_->OnUpdate(&hint);
  UpdatePanes();
}

void CMainFrame::UpdatePanes() {
  // The panes follow the wall; each is rewritten only when its text changes.
  doc_->UpdateSizePane();
  doc_->UpdateBatchPane();
  CString caption = AppString(IDS_NOT_CONNECTED);
  if (doc_->IsConnected()) caption = CString(doc_->m_panels.name.view());
  SetPane(kPaneCaption, caption);
}

void CMainFrame::ResetScroll() {
  if (view_) view_->Selection().SetCursor({0, 0});
}

void CMainFrame::AddRecentFile(const std::string& path) {
  RecentFileList(doc_->Registry()).Add(CString(platform::utf8_to_utf16(path)));
  UpdateRecentFileMenu();
}

void CMainFrame::UpdateRecentFileMenu() {
  wxMenuBar* bar = GetMenuBar();
  if (!bar) return;
  // The first item stands in the menu at all times ("Recent File" while the
  // list is empty); one item follows it for each further kept file.
  wxMenu* menu = nullptr;
  const wxMenuItem* first = bar->FindItem(wexaCommandToWx(ID_FILE_MRU_FIRST), &menu);
  if (!first || !menu) return;
  for (UINT id = ID_FILE_MRU_FIRST + 1; id <= ID_FILE_MRU_LAST; ++id)
    if (wxMenuItem* old = menu->FindChildItem(wexaCommandToWx(id))) menu->Destroy(old);
  const std::vector<CString> texts = RecentFileList::MenuTexts(RecentFileList(doc_->Registry()).Files());
  size_t at = 0;
  menu->FindChildItem(first->GetId(), &at);
  menu->SetLabel(first->GetId(), texts.empty() ? wxString("Recent File") : wexaToWx(texts[0]));
  for (size_t i = 1; i < texts.size(); ++i)
    menu->Insert(at + i, wexaCommandToWx(ID_FILE_MRU_FIRST + UINT(i)), wexaToWx(texts[i]));
}

int CMainFrame::ShowConfigList(CConfigListDlg& dlg) {
  if (configListAnswer) return configListAnswer(dlg);
  return RunConfigListDialog(this, dlg);
}

void CMainFrame::PostCommand(UINT id) {
  CallAfter([this, id] { wexaSendCommand(this, id); });
}

void CMainFrame::CloseAttachedConfiguration() {
  CallAfter([this] {
    connection_->CloseAttachedConfiguration();
    UpdateAllViews();
    RefreshPages();
  });
}

void CMainFrame::ConnectionLost(const CString& text) {
  // After the Disconnect that the loss has queued: the frame is offline by
  // the time the operator reads it.
  CallAfter([this, text] { ShowError(text); });
}

void CMainFrame::SetUiSchema(int schema) {
  schemas_.SetUISchema(UINT(schema));
  UpdateRecentFileMenu();
  RestorePanes();
  RefreshPages();
}

void CMainFrame::RestorePanes() {
  // A pane's string only sets its width: a pane without a text of its own
  // is empty.
  if (status_)
    for (int i = 0; i < status_->GetFieldsCount(); ++i) status_->SetPaneText(i, CString());
  const std::map<UINT, CString> panes = panes_;
  for (const auto& [pane, text] : panes) SetPane(pane, text);
  std::map<UINT, UINT> icons;
  for (const auto& [pane, view] : paneIcons_) icons[pane] = view.icon;
  for (const auto& [pane, icon] : icons) SetPaneIcon(pane, icon);
}

void CMainFrame::ApplyServiceEvent(ServiceEventPtr record) {
  wxBusyCursor wait;
  // The grid redraws what the event changed, as the document told it.  The
  // control is held while the record is applied.
  const std::shared_ptr<IPanelControl> control = Control();
  ::ApplyServiceEvent(*doc_, control.get(), *this, std::move(record));
  UpdatePanes();
}

void CMainFrame::ShowWaitWindow(bool show) {
  if (!waitDlg_) return;
  if (show) {
    waitDlg_->CentreOnParent();
    waitDlg_->Show();
  } else {
    waitDlg_->Hide();
    SetFocus();
  }
}

void CMainFrame::GridDoubleClick() { wexaSendCommand(this, ID_PANEL_PROPERTIES); }

std::unique_ptr<wxMenu> CMainFrame::CreateContextMenu() const {
  const WexaMenu menu = wexaLoadMenu(IDR_MENU_CONTEXT);
  if (menu.items.empty()) return nullptr;
  return std::unique_ptr<wxMenu>(wexaCreatePopupMenu(menu.items.front()));
}

void CMainFrame::GridContextMenu(const wxPoint& screen) {
  std::unique_ptr<wxMenu> popup = CreateContextMenu();
  if (!popup) return;
  // The commands go to the main window.
  const wxPoint at = screen == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(screen);
  PopupMenu(popup.get(), at);
}

bool CMainFrame::WaitWindowShown() const { return waitDlg_ && waitDlg_->IsShown(); }
bool CMainFrame::SyncWindowShown() const { return syncDlg_ && syncDlg_->IsShown(); }

void CMainFrame::SetSyncMode(int mode) {
  syncAnim_->Stop();
  syncAnim_->DelProgressImages();
  static const UINT kFull[] = {0, 133, 134, 135, 136, 137};
  static const UINT kPartial[] = {0, 138, 139, 140, 150, 151};
  if (mode == 0 || mode == 1)
    for (UINT id : mode == 0 ? kFull : kPartial) syncAnim_->AddProgressImage(id);
  syncAnim_->SetOriginPoint({68, 43});
  syncAnim_->SetTimerElapse(175);
  syncAnim_->Start();
}

void CMainFrame::SyncProgress(UINT code, LONG count) {
  if (!syncDlg_) return;
  switch (code) {
    case 0:
    case 1:
      syncGauge_->SetRange(std::max<LONG>(count, 1));
      syncGauge_->SetValue(0);
      SetSyncMode(int(code));
      syncDlg_->CentreOnParent();
      syncDlg_->Show();
      break;
    case 2:
      syncDlg_->Hide();
      syncAnim_->Stop();
      SetFocus();
      // "Get" has read the panels back into the document.
      UpdateAllViews();
      RefreshPages();
      break;
    case 3: syncGauge_->SetValue(std::min(syncGauge_->GetRange(), syncGauge_->GetValue() + int(count))); break;
    case 4: connection_->CancelSync(); break;
    default: break;
  }
}

bool CMainFrame::ClipboardHasPanels() { return clipboardHas_; }
