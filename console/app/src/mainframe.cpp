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
const UINT kPanes[] = {0, 59144, 59145, 59142, 59143, 59146, 59147};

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
  syncDlg_ = new wxDialog(nullptr, wxID_ANY, "Synchronizing . . .", wxDefaultPosition, wxSize(300, 90),
                          wxCAPTION | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP);
  syncGauge_ = new wxGauge(syncDlg_, kSyncGaugeId, 1, wxPoint(10, 15), wxSize(270, 20));
  auto* cancel = new wxButton(syncDlg_, kSyncCancelId, "Cancel", wxPoint(110, 45));
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SyncProgress(kSyncCancel, 0); });
  syncDlg_->SetClientSize(300, 80);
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
  if (waitDlg_) waitDlg_->Destroy();
  if (syncDlg_) syncDlg_->Destroy();
  waitDlg_ = syncDlg_ = nullptr;
  syncGauge_ = nullptr;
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
  SetStatusBar(status_);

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
  // Each bar leaves its dock area before its window goes.
  for (IWEXADockable* bar : std::initializer_list<IWEXADockable*>{settingsBar_, quick_, secondBar_, standardBar_}) {
    if (!bar) continue;
    for (UINT side : {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_RIGHT})
      if (CWEXADockBar* dock = GetDockBar(side); dock && dock->Holds(bar)) dock->RemoveBar(bar);
    bar->GetBarWindow()->Destroy();
  }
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
  CoPumpCalls(0);
  timers_.Pump();
  if (++clipboardTick_ >= 1000 / kPumpMs) {
    clipboardTick_ = 0;
    clipboardHas_ = clipboard_.HasPanels();
  }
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
  UpdateAllViews();
  RefreshPages();
}

void CMainFrame::StartPower(LONG on) {
  if (power_) power_->Stop();
  power_ = std::make_unique<PowerOperation>(*doc_, Control(), timers_, on, [this](HRESULT) {
    UpdateAllViews();
    RefreshPages();
  });
  power_->Start();
  UpdateAllViews();
}

void CMainFrame::ConnectTo(const CString& server, BOOL allowUpload) {
  const HRESULT hr = connection_->ConnectToService(server, allowUpload);
  if (hr != 0 && hr != 1) ShowError(ConsoleString(IDS_CANNOT_FIND_PATH));
  if (hr == 0 && allowUpload) doc_->Registry().SetCUParameter(kSettingsSection, u"Server", server);
  view_->Selection().KeepInside();
  UpdateAllViews();
  RefreshPages();
  if (hr == 0) OfferAntiBurnWizard();
}

// ---- wizards and synchronisation ----

WizardHost CMainFrame::MakeWizardHost() {
  return WizardHost{*doc_, Control(), timers_, this, [this](HRESULT hr) {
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
  if (quiet_ || !doc_->m_settings.antiBurnReminder || !Control()) return;
  LONG needed = 0;
  const HRESULT hr = Control()->isAntiBurnWizNeeded(&needed);
  if (connection_->CheckServiceResult(hr) || !needed) return;
  if (!ShowAntiBurnReminder(*doc_, this)) StartAntiBurnWizard();
}

void CMainFrame::StartSync(int mode) {
  const HRESULT hr = connection_->SyncPanels(mode);
  // A second request while one runs is not an error the operator must see.
  if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_BUSY)) connection_->ReportHResult(hr);
}

// ---- what the document and the connection show ----

void CMainFrame::ShowError(const CString& text) {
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
  if (pane == kPaneText) return SetStatusText(wexaToWx(text), 0);
  const int index = status_->CommandToIndex(pane);
  if (index >= 0) status_->SetPaneText(index, text);
}

void CMainFrame::UpdateAllViews() {
  if (view_) view_->Refresh(false);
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
  CString list;
  doc_->Registry().GetCUParameter(u"Recent File List", u"File1", list);
  // The four most recent files, newest first.
  std::vector<CString> files{CString(platform::utf8_to_utf16(path))};
  for (int i = 1; i <= 4; ++i) {
    CString f;
    CString name;
    name.Format(u"File%d", i);
    doc_->Registry().GetCUParameter(u"Recent File List", name, f);
    if (!f.IsEmpty() && !(f == files[0]) && files.size() < 4) files.push_back(f);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    CString name;
    name.Format(u"File%d", int(i + 1));
    doc_->Registry().SetCUParameter(u"Recent File List", name, files[i]);
  }
}

int CMainFrame::ShowConfigList(CConfigListDlg& dlg) {
  if (configListAnswer) return configListAnswer(dlg);
  return RunConfigListDialog(this, dlg);
}

void CMainFrame::PostCommand(UINT id) {
  CallAfter([this, id] { wexaSendCommand(this, id); });
}

void CMainFrame::SetUiSchema(int schema) {
  schemas_.SetUISchema(UINT(schema));
  RestorePanes();
  RefreshPages();
}

void CMainFrame::RestorePanes() {
  const std::map<UINT, CString> panes = panes_;
  for (const auto& [pane, text] : panes) SetPane(pane, text);
}

void CMainFrame::ApplyServiceEvent(ServiceEventPtr record) {
  wxBusyCursor wait;
  ::ApplyServiceEvent(*doc_, Control(), *this, std::move(record));
  UpdateAllViews();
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

void CMainFrame::GridContextMenu(const wxPoint& screen) {
  const WexaMenu menu = wexaLoadMenu(IDR_MENU_CONTEXT);
  if (menu.items.empty()) return;
  std::unique_ptr<wxMenu> popup(wexaCreatePopupMenu(menu.items.front()));
  // The commands go to the main window.
  const wxPoint at = screen == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(screen);
  PopupMenu(popup.get(), at);
}

bool CMainFrame::WaitWindowShown() const { return waitDlg_ && waitDlg_->IsShown(); }

void CMainFrame::SyncProgress(UINT code, LONG count) {
  if (!syncDlg_) return;
  switch (code) {
    case 0:
    case 1:
      syncGauge_->SetRange(std::max<LONG>(count, 1));
      syncGauge_->SetValue(0);
      syncDlg_->CentreOnParent();
      syncDlg_->Show();
      break;
    case 2:
      syncDlg_->Hide();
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
