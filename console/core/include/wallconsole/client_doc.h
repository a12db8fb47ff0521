#pragma once
// CClientDoc: the console's one document, without any window.  It holds the
// wall (_ClientPanelsInfo), the service configuration it is attached to (none
// offline), the operator's local settings, the undo history, the counters and
// the status texts.  The frame adapts it: it gives the document an
// IClientDocUi for message boxes, status panes and views, and the connection
// gives it an IClientService while attached.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive.h"
#include "vcore/regman.h"
#include "wallconsole/client_panels_info.h"
#include "wexa/undoredo.h"

// What the document asks of the service configuration it is attached to.
class IClientService {
 public:
  virtual ~IClientService() = default;
  virtual HRESULT queryComPorts(std::vector<CString>& ports) = 0;
  virtual HRESULT loadConfiguration(const CString& text) = 0;
  virtual HRESULT saveConfiguration(CString& text) = 0;
  virtual HRESULT setTitle(const CString& title) = 0;
  // The check after every service call; FALSE stops the operation.
  virtual BOOL CheckServiceResult(HRESULT hr) { return TRUE; }
};

// Status-bar panes the document fills.
enum ClientPane : UINT {
  kPaneConnectionIcon = 59142,
  kPaneCaption = 59143,
  kPaneSucceeded = 59144,
  kPaneFailed = 59145,
  kPaneSize = 59146,
  kPaneSelection = 59147,
  kPaneText = 0,  // the text pane of the status bar (never the first pane)
};

// The connection pane's icons (16 x 16).
enum ClientIcon : UINT { kIconConnected = 110, kIconOffline = 111 };

// Message-box answers and the duplicate-id dialog's extra button.
enum ClientAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7, kAnswerDisconnectOpen = 1123 };

// An update of the views that names the wall positions whose panels
// changed: a view may redraw just their cells.  Any other update redraws
// everything.
struct PanelUpdateHint {
  std::vector<_PanelSelectionInfo> positions;
};

// What the document shows through the frame.  Every member has a silent
// default, so the core runs without a window.
class IClientDocUi {
 public:
  virtual ~IClientDocUi() = default;
  virtual void ShowError(const CString& text) {}
  // Yes, No and Cancel.
  virtual int AskYesNoCancel(const CString& text) { return kAnswerYes; }
  // OK, "Disconnect && Open" or Cancel.
  virtual int AskDuplicateAddress(const CString& text) { return kAnswerCancel; }
  virtual void SetPane(UINT pane, const CString& text) {}
  // Shows icon `iconId` (ClientIcon) in the pane.
  virtual void SetPaneIcon(UINT pane, UINT iconId) {}
  virtual void UpdateAllViews() {}
  // Only the panels the hint names changed (their records, nothing of the
  // wall's size or selection); by default everything is redrawn.
  virtual void UpdateAllViews(const PanelUpdateHint& hint) { UpdateAllViews(); }
  virtual void RefreshFrame() {}
  virtual void ResetScroll() {}
  virtual void AddRecentFile(const std::string& path) {}
  virtual void Disconnect() {}
};

// The operator's local settings: current-user values of section "Settings".
struct ClientSettings {
  DWORD powerOnInterval = 6500;
  DWORD powerOnBlock = 1;
  DWORD powerOnBlockFrequency = 500;
  DWORD broadcast = 1;
  DWORD customColorTemperature = 2900;
  DWORD antiBurnReminder = 1;
  DWORD autoFillId = 1;
  DWORD autoRequestData = 1;
  CString pocketConfigsDirectory;  // where the handheld's configurations are

  void Load(const CCLRegMan& reg);
  void Save(const CCLRegMan& reg) const;
};

// The default of "Pocket configs directory": the operator's documents
// folder (a folder that exists).
CString DefaultPocketConfigsDirectory();

// Local-machine values of section "Configuration": files the program shows.
struct MachineConfiguration {
  CString splash;
  CString tips;
  CString help;
  void Load(const CCLRegMan& reg);
};

constexpr const char16_t* kSettingsSection = u"Settings";
constexpr const char16_t* kConfigurationSection = u"Configuration";

class CClientDoc : public IWEXAUndoDocument {
 public:
  // `reg` keeps the settings (it outlives the document); `ui` may be null;
  // `clock` drives the undo manager's deferred checkpoints.
  CClientDoc(const CCLRegMan& reg, IClientDocUi* ui = nullptr, IWEXAUndoClock* clock = nullptr);
  ~CClientDoc() override;
  CClientDoc(const CClientDoc&) = delete;
  CClientDoc& operator=(const CClientDoc&) = delete;

  // ---- life cycle ----
  BOOL OnNewDocument();
  BOOL OnOpenDocument(const std::string& path);
  BOOL OnSaveDocument(const std::string& path);
  void DeleteContents();
  // The matrix archive of the wall; loading rebuilds the index map and the
  // selection.
  void Serialize(CArchive& ar) override;
  void OnSnapshotLoaded() override;

  // ---- service ----
  bool IsConnected() const { return m_control != nullptr; }
  // The wall shown is the service's as it was when the connection to it was
  // lost, not as it is now; a new attach, a new or opened wall clear it.
  // A change redraws the views.
  bool WallOutdated() const { return m_wallOutdated; }
  void SetWallOutdated(bool outdated);
  // Attaches the document to a configuration (null: offline); the
  // connection sets and clears it.  The document holds it for each of its
  // own calls.
  void SetControl(std::shared_ptr<IClientService> control);
  IClientService* GetControl() const { return m_control.get(); }
  // TRUE when `wall` may be sent: every port it uses is the service's, or
  // the operator answered Yes.
  BOOL CheckServicePorts(const _ClientPanelsInfo& wall);
  // 0 or the failing HRESULT.
  HRESULT UploadConfiguration(const CString& text);

  // ---- wrappers of panel operations ----
  // The update after an operation on the selected panels: it changes their
  // records only.
  PanelUpdateHint SelectionUpdateHint() const {
    return PanelUpdateHint{{m_panels.selection.begin(), m_panels.selection.end()}};
  }
  // Runs `op` (its result) as every operation on the selected panels is run:
  // nothing when the send flag is 0 (1), the status texts around it, and on
  // success the modified flag and, offline, a checkpoint.
  template <class Op>
  LONG WrapOperation(Op&& op, bool skipSendFlag = false) {
    if (!skipSendFlag && !m_sendFlag) return 1;
    if (!skipSendFlag) SetStatusText(IDS_SENDING_DATA_ID);
    const LONG calls = m_succeeded + m_failed, failed = m_failed;
    const LONG hr = op();
    if (!skipSendFlag) ShowOperationOutcome(m_succeeded + m_failed - calls, m_failed - failed);
    const PanelUpdateHint changed = SelectionUpdateHint();
    if (!IsConnected()) ui().UpdateAllViews(changed);
    if (FAILED(hr)) return hr;
    ModelChanged(false, &changed);
    return hr;
  }

  // ---- undo ----
  BOOL CanUndo() const { return !IsConnected() && m_undo->CanUndo(); }
  BOOL CanRedo() const { return !IsConnected() && m_undo->CanRedo(); }
  void Undo();
  void Redo();
  // The common ending of a change to the wall: views, modified flag, a
  // checkpoint offline, the frame's pages; `refresh` also re-collects the
  // selection and the size pane (after a replacement of the model).  With
  // `changed` only the records of the panels it names changed, and the views
  // redraw just those.
  void ModelChanged(bool refresh, const PanelUpdateHint* changed = nullptr);
  // ModelChanged after a change of the selected panels' records only.
  void SelectionRecordsChanged() {
    const PanelUpdateHint changed = SelectionUpdateHint();
    ModelChanged(false, &changed);
  }
  CWEXAUndoRedo& UndoManager() { return *m_undo; }

  // ---- status ----
  void SetStatusText(UINT id);
  // The status text after an operation that made `calls` service calls of
  // which `failed` failed: while attached, "Waiting for response..." only
  // when every call went through (the service's events then answer), else
  // why nothing was sent or what failed; offline as SetStatusText.
  void ShowOperationOutcome(LONG calls, LONG failed);
  const CString& StatusText() const { return m_statusText; }
  void UpdateBatchPane();
  void UpdateSizePane();
  void UpdateSelectionPane();
  // The connection pane: one icon while attached, another offline.
  void UpdateConnectionPane();
  CString BatchSucceededText() const;
  CString BatchFailedText() const;
  CString SizeText() const;
  CString SelectionText();
  void CountResult(HRESULT hr) {
    if (hr == S_OK) {
      ++m_succeeded;
    } else {
      ++m_failed;
      m_lastFailure = hr;
    }
  }
  void ResetCounters();

  // ---- data ----
  _ClientPanelsInfo m_panels;
  ClientSettings m_settings;
  // 1 once a wall was taken into the model; the adjustment pages clear it
  // while they fill their controls.
  LONG m_sendFlag = 0;
  // 1 while a synchronisation worker may run; the worker reads it from its
  // own thread, so clearing it stops the worker at its next call.
  std::atomic<LONG> m_syncRunning{0};
  LONG m_newDocCounter = 1;
  LONG m_succeeded = 0;
  LONG m_failed = 0;
  HRESULT m_lastFailure = S_OK;  // the result of the last failed call
  BOOL m_broadcast = FALSE;

  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }
  const std::string& GetPathName() const { return m_path; }
  void SetPathName(const std::string& path);
  const CString& GetTitle() const { return m_title; }
  void SetTitle(const CString& title) { m_title = title; }
  const CCLRegMan& Registry() const { return m_reg; }
  IClientDocUi& ui() { return *m_ui; }
  // Puts another UI in front of the document (null: the silent one) and
  // returns the one it replaces; automation answers questions itself while
  // a remote caller waits.
  IClientDocUi* ExchangeUi(IClientDocUi* ui) { return std::exchange(m_ui, ui ? ui : &fallbackUi_); }

 private:
  static constexpr UINT IDS_SENDING_DATA_ID = 165;
  static constexpr UINT IDS_WAITING_FOR_RESPONSE_ID = 166;
  // Takes a wall read from a file into the model.
  void TakeWall(_ClientPanelsInfo&& wall);
  void SetPaneIfChanged(UINT pane, const CString& text);

  const CCLRegMan& m_reg;
  IClientDocUi fallbackUi_;
  IClientDocUi* m_ui;
  std::shared_ptr<IClientService> m_control;
  std::unique_ptr<CWEXAManualClock> ownClock_;
  std::unique_ptr<CWEXAUndoRedo> m_undo;
  CString m_statusText;
  std::string m_path;
  CString m_title;
  bool m_modified = false;
  bool m_wallOutdated = false;
  std::map<UINT, CString> paneTexts_;
  UINT connectionIcon_ = 0;  // the icon last shown, 0 before the first
};
