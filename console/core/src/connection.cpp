// The console's connection to the control service.
#include "wallconsole/connection.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/bstr.h"
#include "platform/winerror.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/service_refresh.h"
#include "wallconsole/strings.h"

// Manages the document's attachment to a configuration on the control service, from the choice in
// the list to the release of the control. ConnectToService obtains the control, Attach wires it to
// the document, the event sink and the loss watch, and then the wall is either read from the
// service or uploaded to it. Results pass through CheckServiceResult, which recognises a lost
// service and posts the disconnect command. DisconnectFromService undoes an attachment in a fixed
// order and is also the first step of a new one.
CString CConfigListDlg::Caption() const {
  CString text;
  text.Format(ConsoleString(IDS_CONNECTION_TO_SERVER).GetString(), server_.GetString());
  return text;
}

// True tells the caller that a read-only list has just erased the configuration the document was
// attached to. False covers the other outcomes, including an ordinary erase, so it does not mean
// failure. The selection is reset because later entries have moved up by one.
bool CConfigListDlg::Erase() {
  if (!ValidSelection()) return false;
  const LONG id = entries[size_t(selected)].id;
  if (!connection_.CloseConfigurationOnServer(server_, id)) return false;
  entries.erase(entries.begin() + selected);
  selected = -1;
  return readOnly_ && id == attachedId_;
}

// out is emptied first, so a failure cannot leave an older manager in it. A success that brings no
// object becomes E_NOINTERFACE, which lets callers use the manager after testing the result alone.
HRESULT ConnectConfigManager(IServiceFactory& factory, const CString& machine, std::unique_ptr<IConfigManager>& out) {
  out.reset();
  if (machine.IsEmpty() || machine.GetLength() > kMaxMachineName) return E_INVALIDARG;
  const HRESULT hr = factory.CreateConfigManager(machine, out);
  if (SUCCEEDED(hr) && !out) return E_NOINTERFACE;
  return hr;
}

class ServiceConnection::SyncReceiver : public ISyncReceiver {
 public:
  explicit SyncReceiver(ServiceConnection& c) : c_(c) {}
  void SyncProgress(UINT code, LONG count) override {
    // Panels read back change the model as any other change does.
    if (code == kSyncFinished && std::exchange(read_, false)) c_.doc_.ModelChanged(false);
    c_.ui_->SyncProgress(code, count);
  }
  void SyncPanelRead(LONG group, LONG index, const std::vector<BYTE>& block) override {
    if (TakePanelBlock(c_.doc_, group, index, block) != kHintNone) read_ = true;
  }
  void SyncCallStopped(HRESULT hr) override { c_.CheckServiceResult(hr); }
  void SyncStartFailed(HRESULT hr) override {
    // CheckServiceResult has already told the operator about the results it recognises, so only
    // the others are reported here.
    if (!c_.CheckServiceResult(hr)) c_.ReportHResult(hr);
  }

 private:
  ServiceConnection& c_;
  bool read_ = false;
};

// Shared with the callback given to the control, so it can outlive the connection. The remoting
// thread uses only queue, under the mutex, and leaves connection to the task it posts.
struct ServiceConnection::LostRelay {
  std::mutex mutex;
  ConsoleTimerQueue* queue = nullptr;          // null once the connection has gone
  ServiceConnection* connection = nullptr;     // read on the UI thread only
};

ServiceConnection::ServiceConnection(CClientDoc& doc, IServiceFactory& factory, IServiceEventPoster* poster,
                                     IConnectionUi* ui, ConsoleTimerQueue* uiQueue)
    : doc_(doc), factory_(factory), poster_(poster), ui_(ui ? ui : &fallbackUi_) {
  // Without a UI queue there are neither workers nor a relay: SyncPanels answers E_NOTIMPL and
  // WatchAttachment does nothing.
  if (uiQueue) {
    syncReceiver_ = std::make_shared<SyncReceiver>(*this);
    sync_ = std::make_unique<SyncWorkers>(factory_, *uiQueue, doc_.m_syncRunning);
    lostRelay_ = std::make_shared<LostRelay>();
    lostRelay_->queue = uiQueue;
    lostRelay_->connection = this;
  }
}

ServiceConnection::~ServiceConnection() {
  if (lostRelay_) {
    // A report on its way from the remoting thread finds no one.
    std::lock_guard lock(lostRelay_->mutex);
    lostRelay_->queue = nullptr;
    lostRelay_->connection = nullptr;
  }
  // Runs after the relay is cut. It still calls the document and the UI, so both must outlive the
  // connection.
  DisconnectFromService(FALSE);
}

void ServiceConnection::WatchAttachment() {
  if (!lostRelay_ || !control_) return;
  control_->WatchConnection([relay = lostRelay_, attachment = attachment_] {
    std::lock_guard lock(relay->mutex);
    if (!relay->queue) return;
    // The loss is handled on the UI thread, and the attachment number travels with it: a report
    // from attachment 3 that arrives after 4 was made is ignored by ConnectionEnded.
    relay->queue->Post([relay, attachment] {
      if (relay->connection) relay->connection->ConnectionEnded(attachment);
    });
  });
}

void ServiceConnection::ConnectionEnded(unsigned attachment) {
  // Only the connection of the configuration still attached counts.
  if (attachment != attachment_ || !control_) return;
  // Disconnecting is posted, not done on the spot, so the notice that follows can still name
  // attachedMachine_, which a disconnect clears.
  ui_->PostCommand(ID_DISCONNECT);
  NoteLost();
}

void ServiceConnection::NoteLost() {
  // Both a failed call and the connection watch can report the same loss. The flag limits the
  // operator to one notice per attachment; Attach clears it.
  if (lostTold_) return;
  lostTold_ = true;
  doc_.SetWallOutdated(true);
  CString text;
  text.Format(ConsoleString(IDS_CONNECTION_LOST).GetString(), attachedMachine_.GetString());
  ui_->ConnectionLost(text);
}

CString ServiceConnection::ServerSetting() const {
  CString server;
  doc_.Registry().GetCUParameter(kSettingsSection, u"Server", server);
  return server;
}

HRESULT ServiceConnection::ConnectConfigManager(const CString& machine, std::unique_ptr<IConfigManager>& out) {
  return ::ConnectConfigManager(factory_, machine, out);
}

// TRUE means the result has been dealt with and the caller should stop. FALSE is not success:
// other failures also come back as FALSE, and callers must still test hr themselves. Access denied
// is shown but leaves the document attached.
BOOL ServiceConnection::CheckServiceResult(HRESULT hr) {
  if (hr == E_ACCESSDENIED) {
    ReportHResult(hr);
    return TRUE;
  }
  if (hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED)) {
    ui_->PostCommand(ID_DISCONNECT);
    if (control_) NoteLost();
    return TRUE;
  }
  return FALSE;
}

bool ServiceConnection::AntiBurnReminderDue() {
  const std::shared_ptr<IPanelControl> control = control_;
  if (!doc_.m_settings.antiBurnReminder || !control) return false;
  LONG needed = 0;
  const HRESULT hr = control->isAntiBurnWizNeeded(&needed);
  // A flagged call counts as not due, so a lost service does not also bring up the reminder.
  return !CheckServiceResult(hr) && needed != 0;
}

void ServiceConnection::ReportHResult(HRESULT hr) {
  const std::string text = win_error_message(std::uint32_t(hr));
  // A code without a system text is passed over silently.
  if (!text.empty()) doc_.ui().ShowError(CString(text.c_str()));
}

void ServiceConnection::DisconnectFromService(BOOL reset) {
  // A running worker stops at its next call and is joined.
  doc_.m_syncRunning = 0;
  if (sync_) sync_->Stop();
  // Whoever borrowed the control lets go of it now: their leases give
  // nothing from here on.
  if (leased_) std::exchange(leased_, nullptr)->End();
  // The member is empty from here on, so calls made back into this object during the rest of the
  // steps find it offline. The local pointer keeps the control alive for the last calls on it.
  const std::shared_ptr<IPanelControl> control = std::move(control_);
  doc_.SetControl(nullptr);
  // Unadvise comes before the sink is destroyed, so that the control is not left with a pointer to
  // a deleted object.
  if (sink_ && control) control->Unadvise(cookie_);
  sink_.reset();
  cookie_ = 0;
  // A walk that still holds the control for its action stops at its next
  // call: every result now says stop.
  if (control) control->SetResultCheck([](HRESULT) { return FALSE; });
  attachedId_ = -1;
  attachedMachine_ = CString();
  ui_->SetUiSchema(0);
  // With reset the document also loses its path and title and the views are redrawn. Without it
  // they stay, as when one attachment is about to replace another.
  if (reset) {
    doc_.SetStatusText(IDS_OPERATION_COMPLETED);
    doc_.SetPathName(std::string());
    doc_.SetTitle(u"Untitled");
    doc_.ui().UpdateAllViews();
    ui_->RefreshAdjustmentPages();
  }
}

bool ServiceConnection::PortFailureWatch::PostServiceEvent(ServiceEventPtr record) {
  // A handful is enough to name them; a service repeating itself is not
  // kept without bound.
  constexpr size_t kMaxKept = 16;
  // The port name is noted before the record is moved on to the poster.
  if (record && record->kind == kEvOpenPortFail && c_.failedPorts_.size() < kMaxKept)
    c_.failedPorts_.push_back(record->text);
  return c_.poster_ && c_.poster_->PostServiceEvent(std::move(record));
}

// Returns 0 when attached, and 1 after undoing everything when the service refuses the event sink.
// The previous attachment is always released first, so two controls are never wired to the
// document at once.
HRESULT ServiceConnection::Attach(std::shared_ptr<IPanelControl> control, LONG id, const CString& machine) {
  DisconnectFromService(FALSE);
  failedPorts_.clear();
  control_ = std::move(control);
  // The two checks have opposite senses: the control's check answers TRUE to go on, while
  // CheckServiceResult answers TRUE to stop, hence the negation.
  control_->SetResultCheck([this](HRESULT hr) { return !CheckServiceResult(hr); });
  leased_ = std::make_unique<ControlAttachment>(control_);
  doc_.SetControl(control_);
  sink_ = std::make_unique<CControlEventSink>(&portWatch_);
  // A second reference, so that the control survives the calls below even if one of them leads to
  // a disconnect.
  const std::shared_ptr<IPanelControl> held = control_;
  const HRESULT hr = held->Advise(sink_.get(), &cookie_);
  if (FAILED(hr)) {
    // No registration was made, so the sink is dropped first; DisconnectFromService then finds
    // none and skips Unadvise.
    sink_.reset();
    DisconnectFromService(TRUE);
    CString text;
    text.Format(ConsoleString(IDS_CALLBACK_ERROR).GetString(), machine.GetString());
    doc_.ui().ShowError(text);
    return 1;
  }
  attachedId_ = id;
  attachedMachine_ = machine;
  // A newly inserted configuration arrives with id -1 and is asked for its own number. If that
  // fails, the id stays -1.
  if (attachedId_ < 0) {
    LONG got = -1;
    if (held->getID(&got) == S_OK) attachedId_ = got;
  }
  // Must come before WatchAttachment, which captures the number; a watch set earlier would carry
  // the old one and its report would be ignored.
  ++attachment_;
  lostTold_ = false;
  doc_.SetWallOutdated(false);
  WatchAttachment();
  return 0;
}

// Returns 0 when the document's wall is on the service; otherwise the document ends up detached
// and a failure code comes back.
HRESULT ServiceConnection::UploadDocument(const CString& machine, bool createdHere, bool* removed) {
  if (removed) *removed = false;
  HRESULT hr = HRESULT_FROM_WIN32(ERROR_CANCELLED);  // the operator declined the missing ports
  if (doc_.CheckServicePorts(doc_.m_panels)) {
    CComBSTR text;
    hr = doc_.m_panels.WriteMapXml(&text);
    if (SUCCEEDED(hr)) hr = doc_.UploadConfiguration(CString(text.view()));
    if (hr == 0) return 0;
    // A positive success code still means the upload did not complete as asked, so it is turned
    // into a failure for callers that test with FAILED.
    if (SUCCEEDED(hr)) hr = E_FAIL;
  }
  // A configuration this run created goes again; one the operator already
  // had stays as the service keeps it.  The document keeps its wall either
  // way.
  const std::shared_ptr<IPanelControl> control = control_;
  if (createdHere && control) {
    LONG id = -1;
    // The id has to be asked for while the control is still held, since disconnecting gives it up.
    if (control->getID(&id) == S_OK) {
      DisconnectFromService(FALSE);
      CloseConfigurationOnServer(machine, id);
      if (removed) *removed = true;
    }
  }
  DisconnectFromService(FALSE);
  return hr;
}

void ServiceConnection::TakeTitle() {
  const std::shared_ptr<IPanelControl> control = control_;
  if (!control) return;
  CString title;
  const HRESULT hr = control->getTitle(title);
  if (CheckServiceResult(hr) || hr != S_OK) return;
  doc_.SetTitle(title);
  const std::string path = doc_.GetPathName();
  const std::string narrow = title.utf8();
  // A path that already contains the title is kept: "walls/lobby.xml" stays for the title "lobby",
  // while the title "foyer" replaces it. An empty title is found in every path and so changes
  // nothing.
  if (path.find(narrow) == std::string::npos) doc_.SetPathName(narrow);
  doc_.ui().UpdateAllViews();
}

// Returns 0 only when the document is attached and the wall has been transferred. A result of 1
// ends the attempt without a failure code, for instance when the list is closed without a choice,
// so callers must compare with 0 and not use SUCCEEDED.
HRESULT ServiceConnection::ConnectToService(const CString& machine, BOOL allowUpload) {
  reached_ = false;
  std::unique_ptr<IConfigManager> manager;
  HRESULT hr = ConnectConfigManager(machine, manager);
  if (FAILED(hr)) {
    ReportHResult(hr);
    return hr;
  }
  LONG count = 0;
  hr = manager->getConfigCount(&count);
  doc_.CountResult(hr);
  doc_.UpdateBatchPane();
  if (CheckServiceResult(hr)) return hr;
  reached_ = true;
  if (hr != S_OK || count < 0) return FAILED(hr) ? hr : 1;  // no count known
  CConfigListDlg dlg(*this, machine, !allowUpload, attachedId_);
  for (LONG i = 0; i < count; ++i) {
    ConfigEntry e;
    hr = manager->getConfigDescription(i, e.name, e.description, e.date, &e.id);
    doc_.CountResult(hr);
    doc_.UpdateBatchPane();
    // One unreadable entry ends the attempt before the dialog opens, so the operator never chooses
    // from a partial list.
    if (CheckServiceResult(hr) || hr != S_OK) return 1;
    dlg.entries.push_back(std::move(e));
  }
  const int end = ui_->ShowConfigList(dlg);
  std::shared_ptr<IPanelControl> control;
  LONG id = -1;
  if ((end == kListGet || end == kListSet) && dlg.ValidSelection()) {
    id = dlg.entries[size_t(dlg.selected)].id;
    // Getting and setting both connect to the chosen entry; they part later, where the first reads
    // the wall and the second overwrites it. Inserting needs no selection but does need
    // allowUpload.
    hr = manager->connectToConfig(id, control);
  } else if (end == kListInsert && allowUpload) {
    hr = manager->addConfig(control);
  } else {
    return 1;
  }
  doc_.CountResult(hr);
  doc_.UpdateBatchPane();
  const BOOL flagged = CheckServiceResult(hr);
  manager.reset();
  if (hr != S_OK || !control) {
    // CheckServiceResult has told the operator already, so a second message is left out.
    if (flagged) return hr;
    const UINT ids = end == kListGet ? IDS_CANNOT_GET_CONFIGURATION
                     : end == kListSet ? IDS_CANNOT_SET_CONFIGURATION
                                       : IDS_CANNOT_INSERT_CONFIGURATION;
    doc_.ui().ShowError(ConsoleString(ids) + CString(u"\n") + CString(win_error_message(std::uint32_t(hr)).c_str()));
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (Attach(std::move(control), id, machine) != 0) return 1;
  if (end == kListGet) {
    const LONG hint = reloadModelFromService(doc_, Control().get());
    if (hint == kHintNone) return 1;
    TakeTitle();
  } else {
    const UINT failed = end == kListSet ? IDS_CANNOT_SET_CONFIGURATION : IDS_CANNOT_INSERT_CONFIGURATION;
    bool removed = false;
    hr = UploadDocument(machine, end == kListInsert, &removed);
    if (hr != 0) {
      // The operator's No to the missing ports needs no word; a refusal by
      // the service is told (a lost service or access denied already was).
      if (hr != HRESULT_FROM_WIN32(ERROR_CANCELLED) && hr != HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) &&
          hr != HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) && hr != E_ACCESSDENIED)
        doc_.ui().ShowError(ConsoleString(failed) + CString(u"\n") + CString(win_error_message(std::uint32_t(hr)).c_str()));
      // The wall that could not be inserted leaves the screen with the
      // configuration made for it: an empty document takes its place.
      if (removed) doc_.OnNewDocument();
      DisconnectFromService(TRUE);
      return E_FAIL;
    }
    TakeTitle();
  }
  ui_->SetUiSchema(doc_.m_settings.autoRequestData ? 1 : 2);
  doc_.SetStatusText(IDS_OPERATION_COMPLETED);
  doc_.UpdateBatchPane();
  doc_.ui().UpdateAllViews();
  return 0;
}

// TRUE means that the service was reached, not that the configuration was closed; the result of
// the close itself is in closed. An empty machine name stands for the stored server setting.
BOOL ServiceConnection::CloseConfigurationOnServer(const CString& machine, LONG id, HRESULT* closed) {
  if (closed) *closed = E_FAIL;
  const CString server = machine.IsEmpty() ? ServerSetting() : machine;
  std::unique_ptr<IConfigManager> manager;
  const HRESULT made = ConnectConfigManager(server, manager);
  if (FAILED(made)) {
    ReportHResult(made);
    if (closed) *closed = made;
    return FALSE;
  }
  // Done only after the manager was obtained, so an unreachable server leaves the attachment
  // alone, and before closeConfig, so the document is not holding the configuration being closed.
  if (control_ && attachedId_ == id) DisconnectFromService(FALSE);
  const HRESULT hr = manager->closeConfig(id);
  if (closed) *closed = hr;
  if (hr == S_OK) {
    constexpr size_t kKept = 16;
    // Only the 16 latest ids are remembered; a seventeenth pushes out the oldest, after which
    // ClosedOnServer no longer knows it.
    if (closedIds_.size() == kKept) closedIds_.erase(closedIds_.begin());
    closedIds_.push_back(id);
  }
  doc_.CountResult(hr);
  doc_.UpdateBatchPane();
  CheckServiceResult(hr);
  return TRUE;
}

// Lists the configurations, other than except, in which an enabled panel uses one of the ports. A
// service failure ends the search, so the list may be incomplete and an empty one does not prove
// the ports free.
std::vector<ConfigEntry> ServiceConnection::ConfigurationsUsing(const CString& machine,
                                                               const std::vector<CString>& ports, LONG except) {
  std::vector<ConfigEntry> holders;
  std::unique_ptr<IConfigManager> manager;
  if (ports.empty() || FAILED(ConnectConfigManager(machine, manager))) return holders;
  // Every answer is counted; the first that is not S_OK ends the search.
  const auto answered = [&](HRESULT hr) {
    doc_.CountResult(hr);
    return !CheckServiceResult(hr) && hr == S_OK;
  };
  LONG count = 0;
  if (!answered(manager->getConfigCount(&count))) return holders;
  for (LONG i = 0; i < count; ++i) {
    ConfigEntry e;
    if (!answered(manager->getConfigDescription(i, e.name, e.description, e.date, &e.id))) break;
    if (e.id == except) continue;
    std::shared_ptr<IPanelControl> other;
    CString text;
    if (!answered(manager->connectToConfig(e.id, other)) || !other || !answered(other->saveConfiguration(text))) break;
    _ClientPanelsInfo wall;
    // A wall that cannot be parsed is skipped, while the search goes on with the next
    // configuration.
    if (wall.LoadXml(text.str()) != S_OK) continue;
    for (const _OnePanelInfo3& r : wall.panels.items())
      if ((r.flags & wallmodel::kFlagEnabled) && std::find(ports.begin(), ports.end(), r.port) != ports.end()) {
        // The entry is moved out, so the loop has to end here; this also lists a configuration
        // once however many of its panels match.
        holders.push_back(std::move(e));
        break;
      }
  }
  doc_.UpdateBatchPane();
  return holders;
}

bool ServiceConnection::ClosedOnServer(LONG id) const {
  return std::find(closedIds_.begin(), closedIds_.end(), id) != closedIds_.end();
}

void ServiceConnection::CloseAttachedConfiguration() {
  const std::shared_ptr<IPanelControl> control = control_;
  if (!control) return;
  LONG id = -1;
  const HRESULT hr = control->getID(&id);
  doc_.CountResult(hr);
  doc_.UpdateBatchPane();
  if (CheckServiceResult(hr)) return;  // access denied was shown; a lost service goes offline
  // The machine the document is attached on, which is where the
  // configuration is: the "Server" setting may still name another.
  const CString machine = attachedMachine_.IsEmpty() ? ServerSetting() : attachedMachine_;
  const BOOL reached = hr == S_OK && CloseConfigurationOnServer(machine, id);
  if (!reached) doc_.ui().ShowError(ConsoleString(IDS_CANNOT_CLOSE_CONFIGURATION));
  // Detaches whether or not the close worked. After a successful close this was done already, and
  // the second call finds no control.
  DisconnectFromService(FALSE);
}

HRESULT ServiceConnection::SyncPanels(LONG mode) {
  if (!sync_) return E_NOTIMPL;
  // One run at a time: a second request is turned away, not queued.
  if (sync_->Running()) return HRESULT_FROM_WIN32(ERROR_BUSY);
  if (!control_) return E_FAIL;  // offline: no configuration to synchronise
  doc_.m_syncRunning = 1;
  if (mode != kSyncFull && mode != kSyncPartial) return E_INVALIDARG;
  LONG id = -1;
  const HRESULT hr = Control()->getID(&id);
  // A positive result becomes E_FAIL, so that a caller cannot mistake a missing id for a started
  // run.
  if (CheckServiceResult(hr) || hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  // The worker reaches the machine this document is attached on.
  const CString server = attachedMachine_.IsEmpty() ? ServerSetting() : attachedMachine_;
  // The panels are collected before the start and handed over as an argument, together with the
  // machine and id that the run is to use.
  return sync_->Start(mode, server, id, CollectLivePanels(doc_.m_panels), syncReceiver_);
}
