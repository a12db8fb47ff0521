#pragma once
// The console's connection to the control service: the configuration
// manager on a machine, attaching the document to one stored configuration
// (get, set, insert) with its event sink, detaching, erasing, and the one
// check after every service call.  The service objects come from an
// IServiceFactory (DCOM in the program, fakes in tests); the dialogs'
// logic is here as presenters that the wx dialogs adapt.
#include <memory>
#include <vector>

#include "wallconsole/control_lease.h"
#include "wallconsole/panel_control.h"
#include "wallconsole/service_events.h"
#include "wallconsole/sync_workers.h"

// What the console asks of a configuration manager.
class IConfigManager {
 public:
  virtual ~IConfigManager() = default;
  virtual HRESULT getConfigCount(LONG* count) = 0;
  virtual HRESULT getConfigDescription(LONG index, CString& name, CString& description, CString& date, LONG* id) = 0;
  virtual HRESULT connectToConfig(LONG id, std::shared_ptr<IPanelControl>& control) = 0;
  virtual HRESULT addConfig(std::shared_ptr<IPanelControl>& control) = 0;
  virtual HRESULT closeConfig(LONG id) = 0;
};

class IServiceFactory {
 public:
  virtual ~IServiceFactory() = default;
  // The configuration manager on `machine` ("localhost" included), reached
  // as a remote server by machine name.
  virtual HRESULT CreateConfigManager(const CString& machine, std::unique_ptr<IConfigManager>& out) = 0;
};

// The configuration manager on `machine` from `factory`; E_INVALIDARG for
// an empty or too long name.  Any thread may call it.
HRESULT ConnectConfigManager(IServiceFactory& factory, const CString& machine, std::unique_ptr<IConfigManager>& out);

// Longest machine name the connection accepts (the name must fit a buffer
// of 262 characters with its terminator).
constexpr int kMaxMachineName = 261;

// End codes of the configuration list.
enum ConfigListEnd : int { kListGet = 1164, kListSet = 1165, kListInsert = 1166, kListErase = 1167 };

struct ConfigEntry {
  LONG id = -1;
  CString name, description, date;
};

class ServiceConnection;

// "Select the configuration": the entries, the selection and the buttons'
// states; Erase removes the selected configuration from the service.
class CConfigListDlg {
 public:
  CConfigListDlg(ServiceConnection& connection, CString server, bool readOnly, LONG attachedId)
      : connection_(connection), server_(std::move(server)), readOnly_(readOnly), attachedId_(attachedId) {}
  CString Caption() const;
  std::vector<ConfigEntry> entries;
  LONG selected = -1;
  bool ValidSelection() const { return selected >= 0 && selected < LONG(entries.size()); }
  bool GetEnabled() const { return ValidSelection(); }
  bool SetEnabled() const { return ValidSelection() && !readOnly_; }
  bool InsertEnabled() const { return !readOnly_; }
  bool EraseEnabled() const { return ValidSelection(); }
  // Erase after the operator's Yes: true when the dialog must end as
  // cancelled (read-only and the erased configuration was the attached one).
  bool Erase();
  const CString& Server() const { return server_; }
  bool ReadOnly() const { return readOnly_; }

 private:
  ServiceConnection& connection_;
  CString server_;
  bool readOnly_;
  LONG attachedId_;
};

// "Connection": the machine to connect to.
class CConnectDlg {
 public:
  CString server;
  bool autoConnect = false;
  void Local() { server = u"localhost"; }
  // OK closes the dialog only with a usable name.
  bool OkAllowed() const { return !server.IsEmpty() && server.GetLength() <= kMaxMachineName; }
};

// What the connection shows through the frame.
class IConnectionUi {
 public:
  virtual ~IConnectionUi() = default;
  // Runs the configuration list modally; its end code (kListGet...), or
  // kAnswerCancel.
  virtual int ShowConfigList(CConfigListDlg& dlg) { return kAnswerCancel; }
  // Queues a command of the main window (runs after the current handler).
  virtual void PostCommand(UINT id) {}
  virtual void SetUiSchema(int schema) {}
  virtual void RefreshAdjustmentPages() {}
  // A synchronisation worker's progress (SyncProgressCode and its count).
  virtual void SyncProgress(UINT code, LONG count) {}
  // The connection to the service was lost while attached: `text` tells the
  // operator (once per attachment, after the current handler).
  virtual void ConnectionLost(const CString& text) {}
};

class ServiceConnection {
 public:
  // `poster` receives the event records of the attached configuration;
  // `uiQueue`, the UI thread's queue, carries the synchronisation workers'
  // reports (without it there is no synchronisation).  The document, the
  // factory and the queue outlive the connection.
  ServiceConnection(CClientDoc& doc, IServiceFactory& factory, IServiceEventPoster* poster, IConnectionUi* ui,
                    ConsoleTimerQueue* uiQueue = nullptr);
  ~ServiceConnection();

  HRESULT ConnectConfigManager(const CString& machine, std::unique_ptr<IConfigManager>& out);
  // 0 attached; 1 cancelled or not completed; else the failing HRESULT.
  HRESULT ConnectToService(const CString& machine, BOOL allowUpload);
  // Whether the last ConnectToService reached the service on its machine
  // (its configuration manager answered).
  bool ReachedServer() const { return reached_; }
  void DisconnectFromService(BOOL reset);
  // 1 when the request reached the service; `closed`, when given, gets the
  // result of closeConfig itself (E_FAIL when the service was not reached).
  BOOL CloseConfigurationOnServer(const CString& machine, LONG id, HRESULT* closed = nullptr);
  // Whether this connection closed configuration `id` on the service.
  bool ClosedOnServer(LONG id) const;
  // The configurations of the service on `machine`, other than `except`,
  // whose walls use any of `ports`: a port serves one configuration at a
  // time, so these hold it.  Empty when none does or they cannot be read.
  std::vector<ConfigEntry> ConfigurationsUsing(const CString& machine, const std::vector<CString>& ports, LONG except);
  // The attached configuration cannot open a port of its wall: it is closed
  // on the service it is attached on (its id from getID, then
  // CloseConfigurationOnServer); when that cannot be done the operator is
  // told (message 176).  The document is detached in any case.
  void CloseAttachedConfiguration();
  // TRUE when `hr` means access denied or a lost server (after acting).  A
  // lost server while attached also marks the wall out of date and is told
  // once.
  BOOL CheckServiceResult(HRESULT hr);
  void ReportHResult(HRESULT hr);

  // Attaches the document to `control` with a new sink; 1 when advising
  // failed (the document is then detached and reset).
  HRESULT Attach(std::shared_ptr<IPanelControl> control, LONG id, const CString& machine);
  // Uploads the document's wall to the attached configuration; on failure
  // only a configuration this run created is removed (`removed` says
  // whether it was), and the document keeps its wall.  0, the failing
  // HRESULT, or HRESULT_FROM_WIN32(ERROR_CANCELLED) when the operator did
  // not want the wall sent without the ports the service lacks.
  HRESULT UploadDocument(const CString& machine, bool createdHere, bool* removed = nullptr);
  // After a successful get: the title from the service, the views.
  void TakeTitle();
  // After attaching: whether the anti-burn reminder is to be offered (the
  // "AntiBurn Reminder" setting is on and the attached configuration says a
  // run is needed; the call's result goes through CheckServiceResult).
  bool AntiBurnReminderDue();

  // Starts a synchronisation worker for the attached configuration: mode 0
  // sends the document's settings of every live panel, mode 1 reads every
  // live panel back into the document.  S_OK once it runs; E_FAIL offline;
  // HRESULT_FROM_WIN32(ERROR_BUSY) while one runs; E_INVALIDARG for another
  // mode.  Progress goes to IConnectionUi::SyncProgress; a worker that
  // cannot reach the configuration is reported at once.
  HRESULT SyncPanels(LONG mode);
  // The operator's Cancel: the worker stops at its next call.
  void CancelSync() { doc_.m_syncRunning = 0; }
  bool SyncRunning() const { return sync_ && sync_->Running(); }
  // For tests: the pause of the full synchronisation.
  void SetSyncPauseMs(DWORD ms) {
    if (sync_) sync_->SetPauseMs(ms);
  }

  // The ports the service reported it could not open for the configuration
  // attached last, since it was attached (kept after detaching, so that the
  // batch can tell why it lost its configuration).
  const std::vector<CString>& FailedPorts() const { return failedPorts_; }

  // The attached configuration's control for one action (null offline): a
  // counted reference, so that it stays valid while the action runs even
  // when the document lets go of it meanwhile.
  std::shared_ptr<IPanelControl> Control() const { return control_; }
  // The attachment now, for a borrower that acts on it later: its lease
  // gives nothing once the document has let go of this attachment.
  ControlLease Lease() const { return leased_ ? leased_->Lease() : ControlLease(); }
  // The machine the document is attached on (empty offline).
  const CString& AttachedMachine() const { return attachedMachine_; }
  LONG AttachedId() const { return attachedId_; }
  CString ServerSetting() const;
  CClientDoc& Document() { return doc_; }

 private:
  CClientDoc& doc_;
  IServiceFactory& factory_;
  IServiceEventPoster* poster_;
  IConnectionUi fallbackUi_;
  IConnectionUi* ui_;
  std::shared_ptr<IPanelControl> control_;
  // What the borrowers of control_ hold on to; ended on every detach.
  std::unique_ptr<ControlAttachment> leased_;
  // The end of the attached configuration's connection, from the remoting
  // thread to the UI queue; the connection's own end cuts it off first.
  struct LostRelay;
  std::shared_ptr<LostRelay> lostRelay_;
  unsigned attachment_ = 0;  // counts the attachments: a late report of an old one is dropped
  bool lostTold_ = false;
  bool reached_ = false;
  void WatchAttachment();
  void ConnectionEnded(unsigned attachment);
  // The service is gone while attached: the wall is out of date, told once.
  void NoteLost();
  std::vector<LONG> closedIds_;  // the last configurations this connection closed
  // Between the sink and the poster: notes the port failures.
  class PortFailureWatch : public IServiceEventPoster {
   public:
    explicit PortFailureWatch(ServiceConnection& c) : c_(c) {}
    bool PostServiceEvent(ServiceEventPtr record) override;

   private:
    ServiceConnection& c_;
  };
  PortFailureWatch portWatch_{*this};
  std::vector<CString> failedPorts_;
  std::unique_ptr<CControlEventSink> sink_;
  DWORD cookie_ = 0;
  LONG attachedId_ = -1;
  CString attachedMachine_;
  // The workers' reports arrive here on the UI thread; a report still
  // queued when the connection goes finds no receiver.
  class SyncReceiver;
  std::shared_ptr<SyncReceiver> syncReceiver_;
  std::unique_ptr<SyncWorkers> sync_;
};
