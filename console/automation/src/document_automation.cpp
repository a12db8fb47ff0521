// The automation methods of the console's document.
#include "wallconsole/document_automation.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/text.h"
#include "platform/winerror.h"
#include "wallconsole/panel_operations.h"
#include "wallconsole/pocket_directory.h"
#include "wallconsole/service_refresh.h"
#include "wallconsole/strings.h"
#include "wallmodel/firmware_version.h"
#include "wallmodel/panel_forms.h"

namespace wallconsole {

namespace {

constexpr UINT kArchiveGrowBytes = 512;
constexpr LONG kNormalScreenPattern = 8;

// The question of the power command before panels in a test mode are
// switched off.
constexpr const char16_t* kTestModeQuestion =
    u"Currently some panels are in the test mode.\nSwitching off the panels in the test mode may cause problems "
    u"with its further switching on.\nAre you sure you wish to switch off the pannels now?";

// Names of the sources and modes by the model's source and mode positions.
constexpr const char16_t* kSourceNames[] = {u"DVI", u"DTV", u"PC", u"DVD", u"SVIDEO", u"VIDEO"};
constexpr const char16_t* kModeNames[] = {u"VGA", u"WVGA", u"XGA", u"WXGA"};

CString FromBstr(BSTR b) { return b ? CString(std::u16string_view(b, SysStringLen(b))) : CString(); }

void PutBstr(BSTR* out, const CString& text) {
  if (!out) return;
  SysFreeString(*out);
  *out = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!*out) throw std::bad_alloc();
}

// The caller's array VARIANT itself, also when it is passed by reference.
VARIANT* ArrayVariant(VARIANT* v) {
  if (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (!v || v->vt != (VT_ARRAY | VT_UI1) || !v->parray || SafeArrayGetDim(v->parray) != 1)
    throw AutomationError(E_INVALIDARG, "the argument is not a one-dimensional array of bytes");
  return v;
}

bool IsXmlFileName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xml";
}

}  // namespace

void IAutomationHost::Log(const CString& text) {
  std::fprintf(stderr, "wallconsole: automation: %s\n", text.utf8().c_str());
}

// While a method runs the document answers its own questions: the remote
// caller is waiting and nobody may be at the screen.  Everything else goes
// to the UI the document had.
class DocumentAutomation::RemoteCallScope : public IClientDocUi {
 public:
  explicit RemoteCallScope(DocumentAutomation& owner)
      : owner_(owner), doc_(owner.Doc()), previous_(doc_.ExchangeUi(this)) {}
  ~RemoteCallScope() override { doc_.ExchangeUi(previous_); }

  // The document reads a file the automation opened under a name of the
  // descriptor's (`alias`); its messages and recent files name it `name`.
  void NameFile(const std::string& alias, const std::string& name) {
    alias_ = alias;
    name_ = name;
  }

  void ShowError(const CString& text) override {
    CString shown = text;
    if (!alias_.empty())
      shown.Replace(CString(platform::utf8_to_utf16(alias_)).GetString(),
                    CString(platform::utf8_to_utf16(name_)).GetString());
    owner_.host_.Log(u"error: " + shown);
  }
  int AskYesNoCancel(const CString& text) override {
    owner_.host_.Log(u"question answered Yes: " + text);
    return kAnswerYes;
  }
  int AskDuplicateAddress(const CString& text) override {
    // The dialog's first button: OK offline, "Disconnect && Open" attached.
    const bool attached = doc_.IsConnected();
    owner_.host_.Log(CString(attached ? u"question answered Disconnect && Open: " : u"question answered OK: ") + text);
    return attached ? kAnswerDisconnectOpen : kAnswerOk;
  }
  void SetPane(UINT pane, const CString& text) override { previous_->SetPane(pane, text); }
  void SetPaneIcon(UINT pane, UINT icon) override { previous_->SetPaneIcon(pane, icon); }
  void UpdateAllViews() override { previous_->UpdateAllViews(); }
  void UpdateAllViews(const PanelUpdateHint& hint) override { previous_->UpdateAllViews(hint); }
  void RefreshFrame() override { previous_->RefreshFrame(); }
  void ResetScroll() override { previous_->ResetScroll(); }
  void AddRecentFile(const std::string& path) override {
    // The descriptor's name is no file to offer again; the caller names
    // the document by its real name once it is open.
    if (alias_.empty() || path != alias_) previous_->AddRecentFile(path);
  }
  void Disconnect() override { owner_.host_.Connection().DisconnectFromService(TRUE); }

 private:
  DocumentAutomation& owner_;
  CClientDoc& doc_;
  IClientDocUi* previous_;
  std::string alias_, name_;
};

std::vector<BYTE> ByteArrayBytes(const VARIANT* v) {
  VARIANT* a = ArrayVariant(const_cast<VARIANT*>(v));
  std::vector<BYTE> bytes;
  if (!BytesOfVariant(*a, bytes)) throw AutomationError(E_INVALIDARG, "the byte array cannot be read");
  return bytes;
}

void AppendToByteArray(VARIANT* v, const std::vector<BYTE>& bytes) {
  VARIANT* a = ArrayVariant(v);
  SAFEARRAY* sa = a->parray;
  const ULONG old = sa->rgsabound[0].cElements;
  if (bytes.size() > 0x7FFFFFFFu - old) throw AutomationError(E_OUTOFMEMORY, "the byte array cannot grow");
  SAFEARRAYBOUND bound{old + ULONG(bytes.size()), sa->rgsabound[0].lLbound};
  if (FAILED(SafeArrayRedim(sa, &bound))) throw AutomationError(E_OUTOFMEMORY, "the byte array cannot grow");
  BYTE* data = nullptr;
  if (FAILED(SafeArrayAccessData(sa, reinterpret_cast<void**>(&data))))
    throw AutomationError(E_INVALIDARG, "the byte array cannot be written");
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data + old);
  SafeArrayUnaccessData(sa);
}

template <class Op>
LONG DocumentAutomation::Operation(Op&& op) {
  CClientDoc& doc = Doc();
  const std::shared_ptr<IPanelControl> control = Control();
  return doc.WrapOperation([&] { return LONG(op(doc, control.get())); });
}

LONG DocumentAutomation::Test1(LONG* value) {
  if (value) *value = 10;
  return 0;
}

LONG DocumentAutomation::automGetInsert(BSTR serverArg, BSTR fileArg) {
  RemoteCallScope scope(*this);
  ServiceConnection& connection = host_.Connection();
  CClientDoc& doc = connection.Document();
  // Only the walls the handheld is offered may be opened: a file outside the
  // pocket configs directory is refused, and one that cannot be opened
  // fails, before anything changes.  The file is opened beneath the
  // directory once and read from what was opened.
  const std::string dir = doc.m_settings.pocketConfigsDirectory.utf8();
  const std::string relative = PocketDirectory::RelativeName(dir, FromBstr(fileArg).utf8());
  const PocketDirectory pocket(dir);
  PocketDirectory::Refusal why = PocketDirectory::Refusal::kOutside;
  PocketFile opened;
  if (!relative.empty() && pocket.IsOpen()) opened = pocket.Open(relative, why);
  if (why == PocketDirectory::Refusal::kOutside) {
    host_.Log(u"automGetInsert: refused a file outside the pocket configs directory: " + FromBstr(fileArg));
    return E_ACCESSDENIED;
  }
  if (!opened.IsOpen()) {
    host_.Log(u"automGetInsert: cannot open " + FromBstr(fileArg));
    return E_FAIL;
  }
  const std::string path = opened.RealPath();
  // The operator's server when one is stored, else the caller's.
  DWORD size = 0;
  const bool serverStored =
      doc.Registry().GetCUParameter(kSettingsSection, u"Server", nullptr, size) == ERROR_SUCCESS;
  const CString machine = serverStored ? connection.ServerSetting() : FromBstr(serverArg);

  // A configuration attached before must not receive this file: the open of
  // an attached document uploads it there.
  connection.DisconnectFromService(FALSE);
  scope.NameFile(opened.ReadPath(), path);
  if (!doc.OnOpenDocument(opened.ReadPath())) return E_FAIL;
  doc.SetPathName(path);

  std::unique_ptr<IConfigManager> manager;
  HRESULT hr = connection.ConnectConfigManager(machine, manager);
  if (FAILED(hr)) {
    connection.ReportHResult(hr);
    return hr;
  }
  // Every answer of the service is counted; one that is not S_OK ends the
  // method with a failure code, shown to the operator's log.
  const auto fails = [&](HRESULT result) {
    doc.CountResult(result);
    doc.UpdateBatchPane();
    if (result == S_OK) return false;
    if (!connection.CheckServiceResult(result)) connection.ReportHResult(result);
    return true;
  };
  const auto failure = [](HRESULT result) { return FAILED(result) ? result : E_FAIL; };
  LONG count = 0;
  if (hr = manager->getConfigCount(&count); fails(hr)) return failure(hr);
  const CString wanted(doc.m_panels.name.view());
  LONG id = -1;
  bool found = false;
  for (LONG i = 0; i < count && !found; ++i) {
    CString name, description, date;
    LONG entryId = -1;
    if (hr = manager->getConfigDescription(i, name, description, date, &entryId); fails(hr)) return failure(hr);
    if (name == wanted) found = true, id = entryId;
  }
  const bool existing = found && id != -1;
  std::shared_ptr<IPanelControl> control;
  hr = existing ? manager->connectToConfig(id, control) : manager->addConfig(control);
  manager.reset();
  if (fails(hr) || !control) return failure(hr);
  if (connection.Attach(std::move(control), existing ? id : -1, machine) != 0) return 1;
  if (existing) {
    if (reloadModelFromService(doc, connection.Control().get()) == kHintNone) return E_FAIL;
  } else {
    // The service refused the wall: the configuration made for it goes
    // again, and the caller learns why.
    hr = connection.UploadDocument(machine, true);
    if (hr != 0) return failure(hr);
  }
  connection.TakeTitle();
  doc.SetStatusText(IDS_OPERATION_COMPLETED);
  doc.ui().UpdateAllViews();
  host_.RefreshFrame();
  return 0;
}

LONG DocumentAutomation::automGetConfFiles(VARIANT* list) {
  ArrayVariant(list);  // refused before anything is read
  RemoteCallScope scope(*this);
  const CString dir = Doc().m_settings.pocketConfigsDirectory;
  struct Entry {
    CString path, name, description;
  };
  std::vector<Entry> entries;
  // A directory that cannot be searched gives the empty list.  A file that
  // cannot be opened, is no regular file or is a link out of the directory
  // is not one of its walls; the wall read is the file opened.
  const PocketDirectory pocket(dir.utf8());
  for (const std::string& file : pocket.Names()) {
    if (!IsXmlFileName(file)) continue;
    PocketDirectory::Refusal why;
    const PocketFile opened = pocket.Open(file, why);
    if (!opened.IsOpen()) continue;
    _ClientPanelsInfo wall;
    if (wall.LoadXmlFile(opened.ReadPath()) != S_OK) continue;  // not a wall: dropped
    CString path = dir;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'/') path += u'/';
    path += CString(platform::utf8_to_utf16(file));
    entries.push_back({path, CString(wall.name.view()), CString(wall.description.view())});
  }
  CMemFile file(kArchiveGrowBytes);
  CArchive ar(&file, CArchive::store);
  ar << LONG(entries.size());
  for (const Entry& e : entries) ar << e.path << e.name << e.description;
  AppendToByteArray(list, file.Data());
  return 0;
}

LONG DocumentAutomation::automGetDataDump(VARIANT* dump) {
  ArrayVariant(dump);
  _ClientPanelsInfo& model = Doc().m_panels;
  CMemFile file(kArchiveGrowBytes);
  // Sized up front: a 256 x 256 dump is 20-34 MiB, written in small pieces.
  file.Reserve(wallmodel::PanelsDataDumpBytes(model));
  CArchive ar(&file, CArchive::store);
  wallmodel::WritePanelsDataDump(ar, model);
  AppendToByteArray(dump, file.Data());
  return 0;
}

LONG DocumentAutomation::automSetSelection(VARIANT* selection) {
  const std::vector<BYTE> bytes = ByteArrayBytes(selection);
  RemoteCallScope scope(*this);
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  wallmodel::PanelSelection read;
  try {
    wallmodel::LoadPanelSelectionList(ar, read);
  } catch (const CArchiveException&) {
    throw AutomationError(E_INVALIDARG, "the selection list holds fewer positions than its count");
  }
  if (ar.BytesLeft() != 0) throw AutomationError(E_INVALIDARG, "the selection list holds more bytes than its count");

  CClientDoc& doc = Doc();
  _ClientPanelsInfo& m = doc.m_panels;
  m.ClearSelection();
  size_t outside = 0;
  for (const _PanelSelectionInfo& s : read) {
    if (s.row < m.GetRows() && s.col < m.GetCols())
      m.selection.push_back(s);
    else
      ++outside;
  }
  if (outside) {
    CString text;
    text.Format(u"selection: %d positions outside the wall skipped", int(outside));
    host_.Log(text);
  }
  m.ApplySelection();
  m.CollectSelection();
  doc.ui().UpdateAllViews();
  host_.RefreshFrame();
  return 0;
}

LONG DocumentAutomation::automSetPower(LONG on) {
  RemoteCallScope scope(*this);
  // One power operation at a time: another caller's call may arrive while
  // this one waits for its pauses.
  if (powerRunning_) return HRESULT_FROM_WIN32(ERROR_BUSY);
  CClientDoc& doc = Doc();
  const LONG state = on ? 1 : 0;
  if (!state && Control() && doc.m_sendFlag && doc.m_panels.selAllNormalScreen() == 0) {
    if (doc.ui().AskYesNoCancel(kTestModeQuestion) != kAnswerYes) return 1;
    Operation([](CClientDoc& d, IPanelControl* c) { return panelops::testPatternSelected(d, c, kNormalScreenPattern); });
  }
  // The operation takes the control for each of its calls from the
  // attachment it began on: the UI loop runs while it waits, and the
  // document may let go of that attachment meanwhile.
  return doc.WrapOperation([&]() -> LONG {
    PowerOperation power(doc, host_.Connection().Lease(), host_.Timers(), state);
    powerRunning_ = true;
    power.Start();
    host_.RunUntil([&] { return !power.Running(); });
    powerRunning_ = false;
    return power.Result();
  });
}

LONG DocumentAutomation::automGetPanelInfo(BSTR* port, BSTR* id, BSTR* firmware, BSTR* date, BSTR* source,
                                           BSTR* mode, LONG* state) {
  RemoteCallScope scope(*this);
  const CString unknown(u"unknown");
  CString texts[6] = {unknown, unknown, unknown, unknown, CString(), CString()};
  LONG panelState = -1;
  _ClientPanelsInfo& m = Doc().m_panels;
  if (m.GetSelectionCount() == 1) {
    if (const _OnePanelInfo3* r = m.SelectedRecord(0)) {
      texts[0] = r->port;
      texts[1].Format(u"%d", int(r->index));
      if (const std::shared_ptr<IPanelControl> control = Control()) {
        CComVariant fw;
        const HRESULT hr = control->getFirmWareVersion(r->group, r->index, &fw);
        control->CheckServiceResult(hr);
        std::vector<BYTE> b;
        wallmodel::FirmwareVersion v;
        if (hr == S_OK && BytesOfVariant(fw, b) && wallmodel::ReadFirmwareVersion(b, v)) {
          texts[2] = wallmodel::FirmwareVersionText(v);
          texts[3] = wallmodel::FirmwareDateText(v);
        }
      }
      const int s = DA_CMD_NameTable::SourceIndex(r->source);
      if (s >= 0) texts[4] = kSourceNames[s];
      const int md = DA_CMD_NameTable::ModeIndex(r->mode);
      if (md >= 0) texts[5] = kModeNames[md];
      panelState = r->state;
    }
  }
  BSTR* outs[6] = {port, id, firmware, date, source, mode};
  for (int i = 0; i < 6; ++i) PutBstr(outs[i], texts[i]);
  if (state) *state = panelState;
  return 0;
}

LONG DocumentAutomation::automSetSource(ULONG source) {
  RemoteCallScope scope(*this);
  if (source > 0xFFFF) return E_INVALIDARG;  // no source code is that large
  const LONG hr = Operation([&](CClientDoc& d, IPanelControl* c) {
    return source ? panelops::makeMultiscaleSelected(d, c, WORD(source)) : panelops::cancelMultiscaleSelected(d, c);
  });
  host_.RefreshFrame();
  return hr;
}

LONG DocumentAutomation::automSetMode(ULONG mode) {
  if (mode == 0) return E_INVALIDARG;
  RemoteCallScope scope(*this);
  const LONG hr = Operation([&](CClientDoc& d, IPanelControl* c) { return panelops::setModeSelected(d, c, LONG(mode)); });
  host_.RefreshFrame();
  return hr;
}

LONG DocumentAutomation::automReset() {
  RemoteCallScope scope(*this);
  const LONG hr = Operation([](CClientDoc& d, IPanelControl* c) { return panelops::resetSelected(d, c); });
  host_.RefreshFrame();
  return hr;
}

LONG DocumentAutomation::automTestPattern(ULONG pattern) {
  RemoteCallScope scope(*this);
  const LONG hr =
      Operation([&](CClientDoc& d, IPanelControl* c) { return panelops::testPatternSelected(d, c, LONG(pattern)); });
  host_.RefreshFrame();
  return hr;
}

LONG DocumentAutomation::automSetPictureControl(LONG item, BYTE value) {
  if (item < 0 || item > 4) return E_INVALIDARG;
  RemoteCallScope scope(*this);
  return Operation([&](CClientDoc& d, IPanelControl* c) { return panelops::setUserModeSelected(d, c, item, value); });
}

LONG DocumentAutomation::automSetTrackingConrol(LONG item, BYTE value) {
  if (item < 0 || item >= LONG(std::size(kTrackingCommands))) return E_INVALIDARG;
  RemoteCallScope scope(*this);
  return Operation([&](CClientDoc& d, IPanelControl* c) {
    return panelops::setTrackingManualSelected(d, c, kTrackingCommands[item], static_cast<signed char>(value));
  });
}

LONG DocumentAutomation::automSetWindowSize(BYTE size) {
  RemoteCallScope scope(*this);
  return Operation([&](CClientDoc& d, IPanelControl* c) { return panelops::setVideoWindowSizeSelected(d, c, size); });
}

LONG DocumentAutomation::automSetAutoTracking() {
  RemoteCallScope scope(*this);
  return Operation([](CClientDoc& d, IPanelControl* c) { return panelops::trackingAutoSelected(d, c); });
}

LONG DocumentAutomation::automSetGlobalOffset(BYTE value) {
  RemoteCallScope scope(*this);
  return Operation([&](CClientDoc& d, IPanelControl* c) { return panelops::setGlobalOffsetSelected(d, c, LONG(value)); });
}

LONG DocumentAutomation::automSetPosMove(ULONG direction) {
  if (direction >= std::size(kPositionMoveCommands)) return E_INVALIDARG;
  RemoteCallScope scope(*this);
  return Operation([&](CClientDoc& d, IPanelControl* c) {
    return panelops::setPositionMoveSelected(d, c, kPositionMoveCommands[direction]);
  });
}

LONG DocumentAutomation::automSynchronize() {
  RemoteCallScope scope(*this);
  // The full synchronisation; the worker runs on, this returns once it has
  // started (or could not).
  return host_.Connection().SyncPanels(0);
}

}  // namespace wallconsole
