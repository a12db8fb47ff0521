// The console's document: settings, life cycle, service upload, undo and
// status texts.
#include "wallconsole/client_doc.h"

#include <algorithm>

#include "platform/special_folders.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "wallconsole/strings.h"
#include "wallmodel/wall_xml.h"

namespace {
// Keeps one wall configuration as the operator's document and settles whether the local model or
// the attached control service is in charge. A file is read into a separate wall, which is then
// either sent to the service or moved into m_panels; with a control attached, saving writes the
// service's text instead of the model. Edits are reported through ModelChanged, which redraws,
// marks the document modified and takes an undo checkpoint only when offline. The size, selection
// and batch panes are worked out from the model and the counters, and go to the UI only when their
// text differs from the last one sent.
constexpr LONG kUndoLevels = 1024;
constexpr LONG kSnapshotGrowBytes = 32767;
}  // namespace

// ---- settings ----

CString DefaultPocketConfigsDirectory() {
  // The operator's documents folder, made when it is missing.
  std::string path;
  // The first call may create the folder. If it fails, the second asks for the path without
  // checking that it exists, so the result can name a folder that is not there; the string is
  // empty only when both fail.
  if (platform::special_folder_path(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, path) != S_OK &&
      platform::special_folder_path(CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, path) != S_OK)
    return CString();
  return CString(platform::utf8_to_utf16(path));
}

void ClientSettings::Load(const CCLRegMan& reg) {
  const auto number = [&](const char16_t* name, DWORD def) { return reg.GetCUParameter(kSettingsSection, name, def); };
  powerOnInterval = number(u"PowerOn interval", 6500);
  powerOnBlock = number(u"PowerOn block", 1);
  powerOnBlockFrequency = number(u"PowerOn block frequency", 500);
  broadcast = number(u"Broadcast", 1);
  customColorTemperature = number(u"Custom color temperature", 2900);
  antiBurnReminder = number(u"AntiBurn Reminder", 1);
  autoFillId = number(u"AutoFill Id", 1);
  autoRequestData = number(u"Auto request data", 1);
  // The default is put in place before the registry call, which is handed the field itself and so
  // starts from a usable path.
  pocketConfigsDirectory = DefaultPocketConfigsDirectory();
  reg.GetCUParameter(kSettingsSection, u"Pocket configs directory", pocketConfigsDirectory);
}

// The value names must match those in Load letter for letter: under a different spelling a saved
// value would not be read back, and the default in Load would return at the next start.
void ClientSettings::Save(const CCLRegMan& reg) const {
  const auto number = [&](const char16_t* name, DWORD v) { reg.SetCUParameter(kSettingsSection, name, v); };
  number(u"PowerOn interval", powerOnInterval);
  number(u"PowerOn block", powerOnBlock);
  number(u"PowerOn block frequency", powerOnBlockFrequency);
  number(u"Broadcast", broadcast);
  number(u"Custom color temperature", customColorTemperature);
  number(u"AntiBurn Reminder", antiBurnReminder);
  number(u"AutoFill Id", autoFillId);
  number(u"Auto request data", autoRequestData);
  reg.SetCUParameter(kSettingsSection, u"Pocket configs directory", pocketConfigsDirectory);
}

void MachineConfiguration::Load(const CCLRegMan& reg) {
  reg.GetLMParameter(kConfigurationSection, u"Splash", splash);
  reg.GetLMParameter(kConfigurationSection, u"Tips", tips);
  reg.GetLMParameter(kConfigurationSection, u"Help", help);
}

// ---- construction ----

CClientDoc::CClientDoc(const CCLRegMan& reg, IClientDocUi* ui, IWEXAUndoClock* clock)
    : m_reg(reg), m_ui(ui ? ui : &fallbackUi_) {
  // Hooked up before a selection can be collected, so that each CollectSelection, including the
  // one inside ReplacePanels, refreshes the selection pane without its caller having to.
  m_panels.onSelectionCollected = [this] { UpdateSelectionPane(); };
  UpdateBatchPane();
  UpdateSizePane();
  UpdateSelectionPane();
  UpdateConnectionPane();
  m_settings.Load(m_reg);
  if (!clock) {
    // Without the program's clock only forced checkpoints are taken, which
    // is all the document asks for.
    ownClock_ = std::make_unique<CWEXAManualClock>();
    clock = ownClock_.get();
  }
  // The undo object is constructed with this document and a reference to the clock, so a clock
  // made here is kept in ownClock_ to live as long as the undo object does.
  m_undo = std::make_unique<CWEXAUndoRedo>(this, kUndoLevels, kSnapshotGrowBytes, *clock);
  // Broadcasting starts off whatever is stored; only the settings dialog
  // turns it on.
  m_broadcast = FALSE;
}

// The undo object goes first, while the document and the clock it was constructed with are still
// whole.
CClientDoc::~CClientDoc() { m_undo.reset(); }

// ---- life cycle ----

void CClientDoc::DeleteContents() {
  m_panels.Clear();
  m_sendFlag = 0;
  m_wallOutdated = false;
}

void CClientDoc::SetWallOutdated(bool outdated) {
  if (m_wallOutdated == outdated) return;
  m_wallOutdated = outdated;
  ui().UpdateAllViews();
}

// The counter advances with each new document: at 3 the name is the unnamed text followed by 3,
// and the next one ends in 4. Undo is initialised only after the 1 x 1 wall has its name and
// selection, and the modified flag is cleared because none of this set-up counts as an edit.
BOOL CClientDoc::OnNewDocument() {
  DeleteContents();
  m_path.clear();
  m_panels.Resize(1, 1);
  CString name;
  name.Format(u"%s%d", ConsoleString(IDS_UNNAMED).GetString(), m_newDocCounter++);
  m_panels.name = CComBSTR(name.str());
  m_panels.description = CComBSTR(u"...");
  m_panels.CollectSelection();
  UpdateSizePane();
  ui().ResetScroll();
  m_undo->Init();
  m_sendFlag = 1;
  m_modified = false;
  return TRUE;
}

// Takes over the name, description and panels. ReplacePanels comes last because it rebuilds the
// index and selection from the new matrix and fires the selection callback; the source wall has
// given up its panels afterwards.
void CClientDoc::TakeWall(_ClientPanelsInfo&& wall) {
  m_wallOutdated = false;
  m_panels.name = wall.name;
  m_panels.description = wall.description;
  m_panels.ReplacePanels(std::move(wall.panels));
}

// Returns FALSE without replacing m_panels when the file cannot be read, the upload fails, or the
// operator cancels at a duplicate address.
BOOL CClientDoc::OnOpenDocument(const std::string& path) {
  // The wall is read aside; the current document stays until it is valid.
  _ClientPanelsInfo wall;
  const HRESULT read = wall.LoadXmlFile(path);
  if (read != S_OK) {
    // The message names the file and why it was not taken.
    const bool system = FAILED(read) && HRESULT_FACILITY(read) == FACILITY_WIN32;
    const std::string why = system ? win_error_message(std::uint32_t(read)) : std::string();
    const std::string reason = why.empty() ? "the file is not a wall configuration" : why;
    ui().ShowError(ConsoleString(IDS_CANNOT_OPEN_CONFIGURATION) + CString(u"\n") +
                   CString(platform::utf8_to_utf16(path + ": " + reason)));
    return FALSE;
  }
  bool taken = false;
  CString port;
  BYTE id = 0;
  // FindDuplicateAddress returns 0 for a clash and 1 for none, so this branch handles the wall
  // whose enabled addresses are unique.
  if (wall.FindDuplicateAddress(port, id) != 0) {
    if (IsConnected() && CheckServicePorts(wall)) {
      const std::string oldPath = m_path;
      SetPathName(path);
      CComBSTR text;
      wall.WriteMapXml(&text);
      if (UploadConfiguration(CString(text.view())) != 0) {
        m_path = oldPath;
        ui().ShowError(ConsoleString(IDS_CANNOT_SET_CONFIGURATION));
        return FALSE;
      }
      // The model follows the service's load event.
    } else {
      TakeWall(std::move(wall));
      taken = true;
    }
  } else {
    CString text;
    text.Format(ConsoleString(IDS_DUPLICATE_ID).GetString(), port.GetString(), int(id));
    const int answer = ui().AskDuplicateAddress(text);
    if (answer == kAnswerCancel) return FALSE;
    DeleteContents();
    if (answer == kAnswerDisconnectOpen) ui().Disconnect();
    TakeWall(std::move(wall));
    taken = true;
  }
  if (taken) SetPathName(path);
  m_panels.CollectSelection();
  m_sendFlag = 1;
  ui().ResetScroll();
  UpdateSizePane();
  ui().UpdateAllViews();
  m_modified = false;
  m_undo->Init();
  ui().RefreshFrame();
  return TRUE;
}

BOOL CClientDoc::OnSaveDocument(const std::string& path) {
  HRESULT hr;
  // With a control attached, the file receives the text the service hands back, not this model.
  // The local shared pointer keeps the control alive even if checking the result makes the
  // document let go of it.
  if (const std::shared_ptr<IClientService> control = m_control) {
    CString text;
    hr = control->saveConfiguration(text);
    control->CheckServiceResult(hr);
    if (SUCCEEDED(hr)) {
      const std::string utf8 = platform::utf16_to_utf8(text.str());
      hr = wallmodel::WriteUtf8File(path, [&](std::string& buffer, const wallmodel::Utf8Flush&) { buffer = utf8; });
    }
  } else {
    // UTF-8 with its declaration, through a temporary file that replaces
    // the old one only when complete.
    hr = m_panels.SaveXmlFile(path);
  }
  if (FAILED(hr)) {
    // The old file stays, and so does the modified flag.
    ui().ShowError(CString(u"Cannot save configuration."));
    return FALSE;
  }
  m_modified = false;
  SetPathName(path);
  return TRUE;
}

void CClientDoc::SetPathName(const std::string& path) {
  m_path = path;
  if (!path.empty()) ui().AddRecentFile(path);
}

// Only the panel matrix passes through the archive. Name, description and path do not, so loading
// an archive leaves them as they are.
void CClientDoc::Serialize(CArchive& ar) { m_panels.Serialize(ar); }

void CClientDoc::OnSnapshotLoaded() {
  UpdateSizePane();
  ui().UpdateAllViews();
  ui().RefreshFrame();
}

// ---- service ----

void CClientDoc::SetControl(std::shared_ptr<IClientService> control) {
  // The control is replaced first, since the status text and the connection icon both ask
  // IsConnected. Passing null therefore empties the status text.
  m_control = std::move(control);
  SetStatusText(0);
  UpdateConnectionPane();
}

// TRUE means the wall may be sent: the service has all its ports, or the operator answered Yes to
// the list of missing ones. No control, a failed query or a lost service gives FALSE without
// asking.
BOOL CClientDoc::CheckServicePorts(const _ClientPanelsInfo& wall) {
  const std::shared_ptr<IClientService> control = m_control;
  if (!control) return FALSE;
  std::vector<CString> ports;
  const HRESULT hr = control->queryComPorts(ports);
  if (!control->CheckServiceResult(hr) || FAILED(hr)) return FALSE;
  // Each missing port is listed once, in the order the panels first use it, and disabled panels
  // count too: with COM1 at the service and panels on COM1, COM3 and COM3, the list is just COM3.
  std::vector<CString> missing;
  for (const _OnePanelInfo3& r : wall.panels.items())
    if (std::find(ports.begin(), ports.end(), r.port) == ports.end() &&
        std::find(missing.begin(), missing.end(), r.port) == missing.end())
      missing.push_back(r.port);
  if (missing.empty()) return TRUE;
  CString text = ConsoleString(IDS_UNAVAILABLE_PORTS);
  for (const CString& p : missing) text.AppendFormat(u"%s\n", p.GetString());
  text = text + ConsoleString(IDS_LOAD_ANYWAY);
  // Yes sends the wall only to the configuration that asked: one let go of
  // while the question was up gets nothing.
  return ui().AskYesNoCancel(text) == kAnswerYes && m_control == control;
}

// Returns 0 when both the wall and its title were accepted, folding other success codes into 0. A
// failed load ends the upload before the title is sent.
HRESULT CClientDoc::UploadConfiguration(const CString& text) {
  // Held for the upload: the configuration stays reachable through it even
  // when the document lets go of it meanwhile, and gets nothing more then.
  const std::shared_ptr<IClientService> control = m_control;
  if (!control) return E_POINTER;
  HRESULT hr = control->loadConfiguration(text);
  control->CheckServiceResult(hr);
  if (FAILED(hr)) return hr;
  if (m_control != control) return RPC_E_DISCONNECTED;
  hr = control->setTitle(m_title);
  control->CheckServiceResult(hr);
  return FAILED(hr) ? hr : 0;
}

// ---- undo ----

void CClientDoc::Undo() {
  if (CanUndo()) m_undo->Undo();
}

void CClientDoc::Redo() {
  if (CanRedo()) m_undo->Redo();
}

// Pass refresh when the selection or the grid size may have changed. It also overrules the hint,
// so that the views are redrawn in full.
void CClientDoc::ModelChanged(bool refresh, const PanelUpdateHint* changed) {
  if (refresh) {
    m_panels.CollectSelection();
    UpdateSizePane();
  }
  if (changed && !refresh)
    ui().UpdateAllViews(*changed);
  else
    ui().UpdateAllViews();
  m_modified = true;
  // TRUE asks for a forced checkpoint, the kind that is taken even with the manual clock. A
  // connected document gets none here.
  if (!IsConnected()) m_undo->CheckPoint(TRUE);
  ui().RefreshFrame();
}

// ---- status ----

void CClientDoc::SetStatusText(UINT id) {
  m_statusText = IsConnected() ? ConsoleString(id) : CString();
  ui().SetPane(kPaneText, m_statusText);
}

void CClientDoc::ShowOperationOutcome(LONG calls, LONG failed) {
  // Offline, SetStatusText turns the id into an empty text, so this line covers that case too.
  // When connected, 5 calls with 2 failures show both numbers and the reason for m_lastFailure,
  // and 0 calls say that nothing was sent.
  if (!IsConnected() || (calls > 0 && failed == 0)) return SetStatusText(IDS_WAITING_FOR_RESPONSE_ID);
  // No event answers a command that was never sent or that failed.
  if (calls == 0) {
    m_statusText = ConsoleString(IDS_NOTHING_SENT);
  } else {
    m_statusText.Format(ConsoleString(IDS_COMMANDS_FAILED).GetString(), int(failed), int(calls),
                        ErrorReason(m_lastFailure).GetString());
  }
  ui().SetPane(kPaneText, m_statusText);
}

// paneTexts_ holds the last text sent to each pane. A pane written here must not also be written
// directly through ui(), as the status text is, or the remembered text goes stale and a needed
// update is skipped.
void CClientDoc::SetPaneIfChanged(UINT pane, const CString& text) {
  auto it = paneTexts_.find(pane);
  if (it != paneTexts_.end() && it->second == text) return;
  paneTexts_[pane] = text;
  ui().SetPane(pane, text);
}

CString CClientDoc::BatchSucceededText() const {
  CString s;
  s.Format(u"Succeeded: %d", int(m_succeeded));
  return s;
}

CString CClientDoc::BatchFailedText() const {
  const LONG total = m_succeeded + m_failed;
  CString s;
  // The factor 100.0 makes the division floating point, and the test of total avoids dividing by
  // zero before the first result: 3 succeeded and 1 failed give 25.0%, and no results give 0.0%.
  s.Format(u" Failed: %d (%.1f%%)", int(m_failed), total ? 100.0 * m_failed / total : 0.0);
  return s;
}

CString CClientDoc::SizeText() const {
  CString s;
  s.Format(u"Size: %dx%d", int(m_panels.GetCols()), int(m_panels.GetRows()));
  return s;
}

CString CClientDoc::SelectionText() {
  const DWORD n = m_panels.GetSelectionCount();
  DWORD top = ~0u, left = ~0u, bottom = 0, right = 0;
  for (const _PanelSelectionInfo& s : m_panels.selection) {
    top = std::min(top, s.row);
    left = std::min(left, s.col);
    bottom = std::max(bottom, s.row);
    right = std::max(right, s.col);
  }
  CString s;
  // The selection is a full rectangle when its bounding box holds exactly as many cells as are
  // selected. Rows 1 to 2 and columns 3 to 5 make 2 * 3 = 6, so 6 panels read as 3x2, columns
  // first, and 5 as a plain count. Testing n first keeps the starting values of an empty selection
  // out of the sum.
  const bool rectangle = n && size_t(bottom - top + 1) * (right - left + 1) == n;
  if (rectangle)
    s.Format(u" Selection: %dx%d ", int(right - left + 1), int(bottom - top + 1));
  else
    s.Format(u" Selected: %d ", int(n));
  return s;
}

void CClientDoc::UpdateBatchPane() {
  SetPaneIfChanged(kPaneSucceeded, BatchSucceededText());
  SetPaneIfChanged(kPaneFailed, BatchFailedText());
}
void CClientDoc::UpdateSizePane() { SetPaneIfChanged(kPaneSize, SizeText()); }
void CClientDoc::UpdateSelectionPane() { SetPaneIfChanged(kPaneSelection, SelectionText()); }

void CClientDoc::UpdateConnectionPane() {
  const UINT icon = IsConnected() ? kIconConnected : kIconOffline;
  if (icon == connectionIcon_) return;
  connectionIcon_ = icon;
  ui().SetPaneIcon(kPaneConnectionIcon, icon);
}

void CClientDoc::ResetCounters() {
  m_succeeded = m_failed = 0;
  UpdateBatchPane();
}
