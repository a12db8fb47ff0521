// The pages library's entry points for the program: a host over the
// document and its connection, the sheet that owns it, and the command
// dialogs with what their commands do with the result.
#include "wallpages/console_pages.h"

#include "wallconsole/connection.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/panel_operations.h"
#include "wallpages/adjust_sheet.h"
#include "wallpages/dialogs.h"

namespace {

class ConnectionHost : public IPagesHost {
 public:
  ConnectionHost(CClientDoc& doc, ServiceConnection& connection) : doc_(doc), connection_(connection) {}
  CClientDoc* ActiveDocument() override { return &doc_; }
  std::shared_ptr<IPanelControl> Control() override { return connection_.Control(); }
  void RefreshAllPages() override { doc_.ui().RefreshFrame(); }
  void UpdateAllViews() override { doc_.ui().UpdateAllViews(); }
  void ReportHResult(HRESULT hr) override { connection_.ReportHResult(hr); }
  void StartSynchronisation(int mode) override {
    if (sync) sync(mode);
  }
  std::function<void(int)> sync;

 private:
  CClientDoc& doc_;
  ServiceConnection& connection_;
};

// The host comes first among the sheet's bases, so that it outlives the
// sheet's windows (pages may still notify while they are destroyed).
struct HostHolder {
  std::unique_ptr<ConnectionHost> host;
};

class OwningSheet : private HostHolder, public CPDlgSheet {
 public:
  explicit OwningSheet(std::unique_ptr<ConnectionHost> h) : HostHolder{std::move(h)}, CPDlgSheet(*host) {}
  ConnectionHost& Host() { return *host; }
};

}  // namespace

wxWindow* CreateAdjustmentSheet(wxWindow* parent, CClientDoc& doc, ServiceConnection& connection) {
  auto* sheet = new OwningSheet(std::make_unique<ConnectionHost>(doc, connection));
  if (!sheet->Create(parent, wxRect(wxPoint(0, 0), parent->GetClientSize()))) {
    sheet->Destroy();
    return nullptr;
  }
  return sheet;
}

void RefreshAdjustmentSheet(wxWindow* sheet, int) {
  if (auto* s = dynamic_cast<CPDlgSheet*>(sheet)) s->RefreshPages();
}

void SetAdjustmentSynchronisation(wxWindow* sheet, std::function<void(int)> start) {
  if (auto* s = dynamic_cast<OwningSheet*>(sheet)) s->Host().sync = std::move(start);
}

bool RunCommandDialog(UINT commandId, wxWindow* parent, CClientDoc& doc, ServiceConnection& connection) {
  ConnectionHost host(doc, connection);
  switch (commandId) {
    case ID_VIDEOWALL_SIZE: {
      LONG rows = LONG(doc.m_panels.GetRows()), cols = LONG(doc.m_panels.GetCols());
      if (RunVideowallSize(parent, rows, cols)) ResizeWall(doc, DWORD(rows), DWORD(cols));
      return true;
    }
    case ID_CONFIG_PROPERTIES: {
      CString name(doc.m_panels.name.view()), description(doc.m_panels.description.view());
      if (RunConfigProperties(parent, name, description, doc.IsConnected()))
        SetConfigProperties(doc, name, description);
      return true;
    }
    case ID_PANEL_PROPERTIES: RunPanelProperties(parent, host); return true;
    case ID_MULTISCALE: RunPanelMultiscale(parent, host); return true;
    case ID_SERVICE_SETTINGS: RunServiceSettings(parent, host); return true;
    case ID_CLIENT_SETTINGS: {
      ClientSettings settings = doc.m_settings;
      if (RunClientSettings(parent, settings)) ApplyClientSettings(doc, settings);
      else doc.ui().RefreshFrame();
      return true;
    }
    case kQuickGroupCommand: {
      // The quick-command bar's "Group": the selection's common source,
      // confirmed (or chosen) by the operator, becomes one multiscale group.
      LONG source = LONG(doc.m_panels.selCommonSource());
      if (RunMultiscaleGroup(parent, source))
        RunDocOperation(host, [source](CClientDoc& d, IPanelControl* c) {
          return panelops::makeMultiscaleSelected(d, c, WORD(source));
        });
      return true;
    }
    default: return false;
  }
}

int RunDoublingIdDialog(wxWindow* parent, const CString& message, LONG offerDisconnect) {
  return RunDoublingId(parent, message, offerDisconnect);
}
