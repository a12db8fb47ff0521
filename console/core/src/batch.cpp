// The command line's batch actions.
#include "wallconsole/batch.h"

#include "wallconsole/doc_commands.h"
#include "wallconsole/service_refresh.h"

namespace {
constexpr DWORD kSettleMs = 2000;
}

BatchExecutor::~BatchExecutor() {
  if (timer_) timers_.KillTimer(timer_);
}

void BatchExecutor::Start(Done done) {
  done_ = std::move(done);
  running_ = true;
  result_ = 0;
  if (info_.m_connect && info_.m_action != kActionNone) {
    result_ = ConfigurationPart();
    if (result_ != 0 || info_.m_action == kActionErase) return Finish();
    timer_ = timers_.SetTimer(kSettleMs, [this] {
      timer_ = 0;
      PowerPart();
    });
    return;
  }
  PowerPart();
}

int BatchExecutor::ConfigurationPart() {
  CClientDoc& doc = connection_.Document();
  CString machine = info_.m_server;
  if (machine.IsEmpty()) machine = connection_.ServerSetting();
  if (machine.IsEmpty()) return 1;
  std::unique_ptr<IConfigManager> manager;
  HRESULT hr = connection_.ConnectConfigManager(machine, manager);
  if (FAILED(hr)) {
    connection_.ReportHResult(hr);
    return hr;
  }
  LONG count = 0;
  hr = manager->getConfigCount(&count);
  doc.CountResult(hr);
  if (connection_.CheckServiceResult(hr)) return hr;
  if (hr != S_OK) return FAILED(hr) ? hr : 1;  // without a count nothing can be matched
  LONG id = -1;
  for (LONG i = 0; i < count; ++i) {
    CString name, description, date;
    LONG entryId = -1;
    hr = manager->getConfigDescription(i, name, description, date, &entryId);
    doc.CountResult(hr);
    connection_.CheckServiceResult(hr);
    if (FAILED(hr)) return hr;
    if (name == info_.m_configName) {
      id = entryId;
      break;
    }
  }
  std::shared_ptr<IPanelControl> control;
  bool upload = false, created = false;
  switch (info_.m_action) {
    case kActionGet:
      if (id < 0) return 1;
      hr = manager->connectToConfig(id, control);
      break;
    case kActionGetInsert:
      if (id >= 0) {
        hr = manager->connectToConfig(id, control);
      } else {
        if (info_.m_plainParam.IsEmpty()) return 1;
        hr = manager->addConfig(control);
        upload = created = true;
      }
      break;
    case kActionSet:
      if (id < 0) return 1;
      hr = manager->connectToConfig(id, control);
      upload = true;
      break;
    case kActionInsert: {
      if (info_.m_plainParam.IsEmpty()) return 1;
      CString port;
      BYTE dup = 0;
      if (doc.m_panels.FindDuplicateAddress(port, dup) == 0) return 1;
      hr = manager->addConfig(control);
      upload = created = true;
      break;
    }
    case kActionErase:
      if (id < 0) return 1;
      manager.reset();
      return connection_.CloseConfigurationOnServer(machine, id) ? 0 : 1;
    default:
      return 1;
  }
  doc.CountResult(hr);
  const BOOL flagged = connection_.CheckServiceResult(hr);
  manager.reset();
  // The control object is used only when the service handed one out.
  if (hr != S_OK || !control) return flagged || FAILED(hr) ? (FAILED(hr) ? hr : 1) : 1;
  if (connection_.Attach(std::move(control), created ? -1 : id, machine) != 0) return 1;
  if (!upload) return reloadModelFromService(doc, connection_.Control()) == kHintNone ? 1 : 0;
  const HRESULT up = connection_.UploadDocument(machine, created);
  return up == 0 ? 0 : (FAILED(up) ? up : 1);
}

void BatchExecutor::PowerPart() {
  if (info_.m_power == kPowerNone) {
    if (info_.m_disconnect) connection_.DisconnectFromService(FALSE);
    return Finish();
  }
  CClientDoc& doc = connection_.Document();
  SelectAll(doc);
  power_ = std::make_unique<PowerOperation>(doc, connection_.Control(), timers_, info_.m_power == kPowerOn ? 1 : 0,
                                            [this](HRESULT hr) {
                                              // The power part's result is the batch's.
                                              result_ = hr == S_OK ? 0 : (FAILED(hr) ? hr : 1);
                                              if (info_.m_disconnect) connection_.DisconnectFromService(FALSE);
                                              timer_ = timers_.SetTimer(0, [this] {
                                                timer_ = 0;
                                                Finish();
                                              });
                                            });
  power_->Start();
}

void BatchExecutor::Finish() {
  if (!running_) return;
  running_ = false;
  if (done_) done_(result_);
}
