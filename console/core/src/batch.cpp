// The command line's batch actions.
#include "wallconsole/batch.h"

#include <cstdio>
#include <string>

#include "platform/winerror.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/service_refresh.h"
#include "wallconsole/strings.h"

namespace {

// How long Start() waits between the configuration part and the power part, in milliseconds on the
// timer queue.
constexpr DWORD kSettleMs = 2000;

CString Quoted(const CString& text) { return CString(u"'") + text + CString(u"'"); }

CString Reason(HRESULT hr) { return ErrorReason(hr); }

// Keeps a failing HRESULT as the batch result and turns other codes into 1, so access denied
// (0x80070005) gives -2147024891 and S_FALSE gives 1. S_OK would also give 1, so callers test for
// it first.
int ResultOf(HRESULT hr) { return FAILED(hr) ? int(hr) : 1; }

}  // namespace

// The pending callback captures `this`, so it must not outlive the executor. The callbacks zero
// timer_ as they begin, so a nonzero id here is one that has not run.
BatchExecutor::~BatchExecutor() {
  if (timer_) timers_.KillTimer(timer_);
}

// Runs the configuration part synchronously, then leaves the rest to the timer queue. An early
// failure or an erase reaches Finish() before Start() returns, so `done` can run inside this call.
void BatchExecutor::Start(Done done) {
  done_ = std::move(done);
  running_ = true;
  result_ = 0;
  if (info_.m_connect && info_.m_action != kActionNone) {
    result_ = ConfigurationPart();
    // An erase attaches nothing, so it has no ports to wait for and no panels to switch.
    if (result_ != 0 || info_.m_action == kActionErase) return Finish();
    timer_ = timers_.SetTimer(kSettleMs, [this] {
      timer_ = 0;
      // A port the service could not open shows within the wait.
      CheckPortFailures();
      // A port failure has already disconnected the console, so the power part is skipped.
      if (result_ != 0) return Finish();
      PowerPart();
    });
    return;
  }
  PowerPart();
}

// Shows the text and hands `result` back, so a caller can report and return in one statement. It
// does not store result_; the caller does that.
int BatchExecutor::Fail(int result, const CString& text) {
  connection_.Document().ui().ShowError(text);
  return result;
}

// Names the configuration for messages. createdId_ is -1 unless this run added one; with wall name
// Lobby and createdId_ 7 the label reads: new configuration 'Lobby' (id 7).
CString BatchExecutor::ConfigurationLabel() const {
  if (!info_.m_configName.IsEmpty() && createdId_ < 0) return CString(u"configuration ") + Quoted(info_.m_configName);
  const CComBSTR& wall = connection_.Document().m_panels.name;
  CString label = CString(u"new configuration ") + Quoted(CString(wall.view()));
  if (createdId_ >= 0) label += CString(u" (id ") + CString(std::to_string(createdId_).c_str()) + CString(u")");
  return label;
}

// Finds the configuration by name, carries out the action and, except for an erase, leaves the
// console attached. Returns 0 on success, otherwise 1 or a failing HRESULT, with the message
// already shown.
int BatchExecutor::ConfigurationPart() {
  CClientDoc& doc = connection_.Document();
  machine_ = info_.m_server;
  if (machine_.IsEmpty()) machine_ = connection_.ServerSetting();
  if (machine_.IsEmpty())
    return Fail(1, u"No server machine: name one with /connect:MACHINE or store the \"Server\" setting.");
  const CString on = CString(u" on ") + Quoted(machine_);
  std::unique_ptr<IConfigManager> manager;
  HRESULT hr = connection_.ConnectConfigManager(machine_, manager);
  if (FAILED(hr)) return Fail(hr, CString(u"Cannot reach the control service") + on + CString(u": ") + Reason(hr));
  LONG count = 0;
  hr = manager->getConfigCount(&count);
  doc.CountResult(hr);
  connection_.CheckServiceResult(hr);
  // Without a count nothing can be matched.
  const CString listing = CString(u"Cannot list the configurations") + on + CString(u": ");
  if (hr != S_OK) return Fail(ResultOf(hr), listing + Reason(hr));
  LONG id = -1;
  // The first entry with the wanted name wins. When none matches, or the count is 0, id stays -1,
  // which the actions below read as not found.
  for (LONG i = 0; i < count; ++i) {
    CString name, description, date;
    LONG entryId = -1;
    hr = manager->getConfigDescription(i, name, description, date, &entryId);
    doc.CountResult(hr);
    connection_.CheckServiceResult(hr);
    if (FAILED(hr)) return Fail(hr, listing + Reason(hr));
    if (name == info_.m_configName) {
      id = entryId;
      break;
    }
  }
  const CString named = CString(u"No configuration named ") + Quoted(info_.m_configName) + on;
  const CString file = Quoted(info_.m_plainParam);
  std::shared_ptr<IPanelControl> control;
  bool upload = false, created = false;
  switch (info_.m_action) {
    case kActionGet:
      if (id < 0) return Fail(1, named + CString(u"."));
      hr = manager->connectToConfig(id, control);
      break;
    // An existing configuration is read into the document; a missing one is added and filled from
    // the document, which is why a document file is needed only in that case.
    case kActionGetInsert:
      if (id >= 0) {
        hr = manager->connectToConfig(id, control);
      } else {
        if (info_.m_plainParam.IsEmpty()) return Fail(1, named + CString(u", and no document file to insert."));
        hr = manager->addConfig(control);
        upload = created = true;
      }
      break;
    case kActionSet:
      if (id < 0) return Fail(1, named + CString(u"."));
      hr = manager->connectToConfig(id, control);
      upload = true;
      break;
    case kActionInsert: {
      if (info_.m_plainParam.IsEmpty()) return Fail(1, u"Insert needs a document file on the command line.");
      CString port;
      BYTE dup = 0;
      // A return of 0 means a duplicate was found, with its port and address filled in. The check
      // comes before addConfig, so a refused document leaves no new configuration on the service.
      if (doc.m_panels.FindDuplicateAddress(port, dup) == 0) {
        CString text;
        text.Format(ConsoleString(IDS_DUPLICATE_ID).GetString(), port.GetString(), int(dup));
        return Fail(1, CString(u"Document ") + file + CString(u": ") + text);
      }
      hr = manager->addConfig(control);
      upload = created = true;
      break;
    }
    case kActionErase: {
      if (id < 0) return Fail(1, named + CString(u"."));
      manager.reset();
      // Starts as a failure, so a close that reports no result is not taken for a success.
      HRESULT closed = E_FAIL;
      connection_.CloseConfigurationOnServer(machine_, id, &closed);
      if (closed == S_OK) return 0;
      return Fail(1, CString(u"Cannot erase ") + ConfigurationLabel() + on + CString(u": ") + Reason(closed));
    }
    default:
      return 1;
  }
  doc.CountResult(hr);
  connection_.CheckServiceResult(hr);
  manager.reset();
  // The control object is used only when the service handed one out.
  if (hr != S_OK || !control) {
    const CString what =
        created ? CString(u"Cannot add a configuration") : CString(u"Cannot get ") + ConfigurationLabel();
    const CString why = hr != S_OK ? Reason(hr) : CString(u"the service handed out no configuration");
    return Fail(hr != S_OK ? ResultOf(hr) : 1, what + on + CString(u": ") + why);
  }
  if (connection_.Attach(std::move(control), created ? -1 : id, machine_) != 0) return 1;  // Attach said why
  attached_ = true;
  // Attach was given -1 for a new configuration, so its id is read back afterwards. From here
  // createdId_ marks the configuration as one this run must remove if a port fails.
  if (created) createdId_ = connection_.AttachedId();
  if (!upload) {
    if (reloadModelFromService(doc, connection_.Control().get()) != kHintNone) return 0;
    return Fail(1, CString(u"Cannot read ") + ConfigurationLabel() + on + CString(u"."));
  }
  // Taken before the upload because a failure resets createdId_, and the label would then lose the
  // id.
  const CString label = ConfigurationLabel();
  const HRESULT up = connection_.UploadDocument(machine_, created);
  if (up == 0) return 0;
  // The upload removed a configuration it created.
  createdId_ = -1;
  const CString sending = CString(u"Cannot send the document ") + file + CString(u" to ") + label + on;
  // A positive code is no failure with a system text, so it is reported as E_FAIL and returned as
  // 1.
  return Fail(ResultOf(up), sending + CString(u": ") + Reason(FAILED(up) ? up : E_FAIL));
}

// Runs after the settle wait and again from Finish(). Clearing attached_ at the end keeps a
// failure from being reported twice.
void BatchExecutor::CheckPortFailures() {
  const std::vector<CString>& ports = connection_.FailedPorts();
  if (!attached_ || ports.empty()) return;
  CString list;
  for (const CString& p : ports) list += (list.IsEmpty() ? CString() : CString(u", ")) + p;
  CString text = CString(u"The service cannot open port ") + list + CString(u" of ") + ConfigurationLabel() +
                 CString(u" on ") + Quoted(machine_) + CString(u".");
  // The usual cause: the same wall taken in a second time under another
  // name, whose first configuration holds the ports.
  const std::vector<ConfigEntry> holders =
      connection_.ConfigurationsUsing(machine_, ports, createdId_ >= 0 ? createdId_ : connection_.AttachedId());
  if (!holders.empty()) {
    CString names;
    for (const ConfigEntry& h : holders)
      names += (names.IsEmpty() ? CString() : CString(u", ")) + Quoted(h.name) + CString(u" (id ") +
               CString(std::to_string(h.id).c_str()) + CString(u")");
    const bool one = ports.size() == 1;
    text += CString(holders.size() == 1 ? u" Configuration " : u" Configurations ") + names +
            CString(holders.size() == 1 ? u" on the service already uses " : u" on the service already use ") +
            CString(one ? u"this port" : u"these ports") +
            CString(u": a port serves one configuration at a time, so a second configuration of the same wall cannot "
                    u"open ") +
            CString(one ? u"it." : u"them.");
  }
  if (createdId_ >= 0) {
    // The console closes a configuration whose port failed as soon as the
    // service reports it; otherwise it is closed here.
    HRESULT closed = S_OK;
    // When the console has already closed the configuration, `closed` keeps its S_OK and the
    // removal is reported as done.
    if (!connection_.ClosedOnServer(createdId_)) connection_.CloseConfigurationOnServer(machine_, createdId_, &closed);
    if (closed == S_OK)
      text += CString(u" The configuration this run added was removed from the service.");
    else
      text += CString(u" The configuration this run added could not be removed: ") + Reason(closed);
    createdId_ = -1;
  }
  connection_.DisconnectFromService(FALSE);
  attached_ = false;
  // An earlier error keeps its code; a batch that was succeeding so far ends with 1.
  result_ = Fail(result_ != 0 ? result_ : 1, text);
}

void BatchExecutor::PowerPart() {
  if (info_.m_power == kPowerNone) {
    if (info_.m_disconnect) connection_.DisconnectFromService(FALSE);
    return Finish();
  }
  CClientDoc& doc = connection_.Document();
  // PowerOperation works on the selection, so the whole wall is selected first.
  SelectAll(doc);
  power_ = std::make_unique<PowerOperation>(
      doc, connection_.Lease(), timers_, info_.m_power == kPowerOn ? 1 : 0, [this](HRESULT hr) {
        // The power part's result is the batch's.
        result_ = hr == S_OK ? 0 : ResultOf(hr);
        if (result_ != 0) {
          const char16_t* what =
              info_.m_power == kPowerOn ? u"Cannot switch the wall on: " : u"Cannot switch the wall off: ";
          Fail(result_, CString(what) + Reason(FAILED(hr) ? hr : E_FAIL));
        }
        if (info_.m_disconnect) connection_.DisconnectFromService(FALSE);
        // Offline, this callback runs inside power_->Start(). Finishing from a later timer lets
        // PowerOperation return first, so a `done` that destroys the executor does not destroy
        // power_ in the middle of its own call.
        timer_ = timers_.SetTimer(0, [this] {
          timer_ = 0;
          Finish();
        });
      });
  power_->Start();
}

void BatchExecutor::Finish() {
  // Lets `done` run once per Start(), even if a second path arrives here.
  if (!running_) return;
  // A port failure reported late still fails the batch.
  CheckPortFailures();
  running_ = false;
  if (done_) done_(result_);
}
