#pragma once
// CMainFrame: the console's frame.  It owns the document's session (the
// document, the connection to the service, the UI loop's timers and the
// queue of service events, which a wx timer pumps), the bars, the status
// panes, the wait and sync windows and the UI schemas, and binds every
// command of the menus, bars and accelerators to the document.
#include <map>
#include <memory>

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include "wallconsole/batch.h"
#include "wallconsole/clipboard.h"
#include "wallconsole/connection.h"
#include "wallconsole/dcom_service.h"
#include "wallconsole/service_refresh.h"
#include "wallviews/grid_view_host.h"
#include "wexa/bars.h"
#include "wexa/frame.h"
#include "wexa/schema.h"
#include "wizards/wizards_ui.h"

class CChildView;
class CPDglQuick;
class CPDlgBar;
class CAnimProgressCtrl;

// The system clipboard under the console's panel format.
class WxPanelClipboard : public IPanelClipboard {
 public:
  bool HasPanels() override;
  bool SetPanels(const std::vector<BYTE>& block) override;
  bool GetPanels(std::vector<BYTE>& block) override;
};

class CMainFrame : public CWEXAFrameWnd,
                   public IClientDocUi,
                   public IConnectionUi,
                   public IServiceEventHost,
                   public ServiceEventQueue::Host,
                   public IGridViewHost {
 public:
  // `reg` keeps the program's settings; `factory` reaches the service (null:
  // over DCOM).
  CMainFrame(const CCLRegMan& reg, IServiceFactory* factory = nullptr);
  ~CMainFrame() override;
  // Creates the window, its bars and the view; false on failure.
  bool CreateFrame();

  CClientDoc& Doc() override { return *doc_; }
  ServiceConnection& Connection() { return *connection_; }
  ConsoleTimerQueue& Timers() { return timers_; }
  ServiceEventQueue& Events() { return *events_; }
  CChildView* View() { return view_; }
  CPDglQuick* QuickBar() { return quick_; }
  CWEXASchemaMan& Schemas() { return schemas_; }
  // The attached configuration's control for one action (null offline).
  std::shared_ptr<IPanelControl> Control() { return connection_->Control(); }
  PowerOperation* Power() { return power_.get(); }

  // Refreshes the adjustment page (-1: the active one whatever it is) and
  // the quick bar.
  void RefreshPages(int page = -1);
  // Documents: a new one, one from a file (false when it could not be read);
  // dropped files are refused while attached.
  bool NewDocument();
  bool OpenDocument(const std::string& path);
  bool OpenDroppedFile(const std::string& path) override;
  // Runs the command line's batch actions; `done` gets the result.
  void RunBatch(const CWallConsoleCommandLineInfo& info, BatchExecutor::Done done);
  // Runs an operation on the selected panels through the document's
  // wrapper, then refreshes the pages.
  void RunPanelOperation(const std::function<LONG()>& op);
  // Switches the selected panels on (1) or off (0); a running switch stops.
  void StartPower(LONG on);
  bool WaitWindowShown() const;
  bool SyncWindowShown() const;
  // Message boxes answer by themselves, errors go to standard error
  // (tests and unattended runs).
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Runs the configuration list modally; tests may answer it instead.
  std::function<int(CConfigListDlg&)> configListAnswer;
  // Sees every message the frame shows (tests).
  std::function<void(const CString&)> onMessage;

  // IClientDocUi
  void ShowError(const CString& text) override;
  int AskYesNoCancel(const CString& text) override;
  int AskDuplicateAddress(const CString& text) override;
  void SetPane(UINT pane, const CString& text) override;
  void SetPaneIcon(UINT pane, UINT iconId) override;
  // The icon a pane shows (0: none), and the window that shows it.
  UINT PaneIcon(UINT pane) const;
  wxStaticBitmap* PaneIconWindow(UINT pane) const;
  void UpdateAllViews() override;
  void UpdateAllViews(const PanelUpdateHint& hint) override;
  void RefreshFrame() override { RefreshPages(-1); }
  void ResetScroll() override;
  void AddRecentFile(const std::string& path) override;
  void Disconnect() override { PostCommand(32831); }
  // IConnectionUi, IServiceEventHost
  int ShowConfigList(CConfigListDlg& dlg) override;
  void PostCommand(UINT id) override;
  void CloseAttachedConfiguration() override;
  void ConnectionLost(const CString& text) override;
  void SetUiSchema(int schema) override;
  void RefreshAdjustmentPages() override { RefreshPages(-1); }
  // A sync worker's progress (code 0..4): the "Synchronizing . . ." window.
  void SyncProgress(UINT code, LONG count) override;
  // ServiceEventQueue::Host
  bool HasDocument() override { return doc_ != nullptr; }
  void ApplyServiceEvent(ServiceEventPtr record) override;
  void ShowWaitWindow(bool show) override;
  // IGridViewHost
  void GridSelectionChanged() override { RefreshPages(); }
  void GridDoubleClick() override;
  void GridContextMenu(const wxPoint& screen) override;
  // The grid's context menu as GridContextMenu shows it (the caller owns it).
  std::unique_ptr<wxMenu> CreateContextMenu() const;

  BOOL CreateControlBars(wxWindow* pParent) override;
  void DeleteControlBars() override;
  BOOL LoadPlacement(CWEXAProfile* pApp) override;
  BOOL SavePlacement(CWEXAProfile* pApp) override;

 protected:
  int OnCreate() override;
  void OnDestroyFrame() override;

 private:
  void BindCommands();
  void OnCommand(UINT id);
  void OnUpdateCommand(UINT id, wxUpdateUIEvent& e);
  void OnPumpTimer(wxTimerEvent&);
  void OnActivate(wxActivateEvent& e);
  void ConnectTo(const CString& server, BOOL allowUpload);
  bool ClipboardHasPanels();
  // The wizards run over the document, the attached control and the
  // frame's timers; the anti-burn one also after the reminder.
  WizardHost MakeWizardHost();
  void StartAntiBurnWizard();
  void OfferAntiBurnWizard();
  // Starts "Send" (0) or "Get" (1) of the adjustment pages.
  void StartSync(int mode);

  std::unique_ptr<DcomServiceFactory> ownFactory_;
  IServiceFactory* factory_;
  SteadyConsoleClock clock_;
  ConsoleTimerQueue timers_{clock_};
  std::unique_ptr<CClientDoc> doc_;
  std::unique_ptr<ServiceEventQueue> events_;
  std::unique_ptr<ServiceConnection> connection_;
  std::unique_ptr<PowerOperation> power_;
  std::unique_ptr<BatchExecutor> batch_;
  WxPanelClipboard clipboard_;
  wxTimer pump_;
  bool pumpQueued_ = false;  // the pump's work waits to run

  CChildView* view_ = nullptr;
  CWEXAStatusBar* status_ = nullptr;
  CWEXAToolBarIE* standardBar_ = nullptr;
  CWEXAToolBarIE* secondBar_ = nullptr;
  CPDlgBar* settingsBar_ = nullptr;
  CPDglQuick* quick_ = nullptr;
  wxDialog* waitDlg_ = nullptr;
  CAnimProgressCtrl* waitAnim_ = nullptr;
  wxDialog* syncDlg_ = nullptr;
  wxGauge* syncGauge_ = nullptr;
  CWEXASchemaMan schemas_;
  std::map<UINT, CString> panes_;
  void RestorePanes();
  // The size, batch and caption panes after a change of the document.
  void UpdatePanes();
  // Icons shown over status panes: the icon's id and its window.
  struct PaneIconView {
    UINT icon = 0;
    wxStaticBitmap* window = nullptr;
  };
  std::map<UINT, PaneIconView> paneIcons_;
  void PlacePaneIcons();
  // The File menu lists every kept recent file.
  void UpdateRecentFileMenu();
  // While the wait or sync window is up, clicks on the frame are discarded
  // (they activate nothing).
  class MouseActivationFilter : public wxEventFilter {
   public:
    explicit MouseActivationFilter(CMainFrame& frame) : frame_(frame) {}
    int FilterEvent(wxEvent& event) override;

   private:
    CMainFrame& frame_;
  };
  MouseActivationFilter mouseFilter_{*this};
  bool mouseFilterAdded_ = false;
  CAnimProgressCtrl* syncAnim_ = nullptr;
  // Sets the sync window's animation for a full (0) or partial (1) run.
  void SetSyncMode(int mode);
  bool quiet_ = false;
  // Whether the clipboard offers panels, looked at about once a second.
  bool clipboardHas_ = false;
  int clipboardTick_ = 0;
  void ShowAbout();
};
