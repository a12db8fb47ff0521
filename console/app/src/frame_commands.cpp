// The commands of the menus, toolbars and accelerators: each is bound under
// its own id to a handler that adapts the document's operation, and to the
// document's update rule.
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "wallviews/childview.h"
#include "config_list_dialog.h"
#include "console_ids.h"
#include "mainframe.h"
#include "wallpages/console_pages.h"
#include "wallconsole/app/app_strings.h"
#include "wallconsole/app/startup.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/panel_operations.h"
#include "wallconsole/strings.h"
#include "wizards/wizards_ui.h"
#include "wexa/app.h"
#include "wexa/cmdids.h"
#include "wexa/menu.h"
#include "wexa/tipdlg.h"
#include "wexa/wxconv.h"

namespace {

// Routes each menu, toolbar and accelerator command to OnCommand and its enabled state to
// OnUpdateCommand. Document commands follow UpdateCommand, which is asked both when an item is
// drawn and again when the command fires. The ids in this array belong to the application and skip
// that rule, and the recent files have range handlers of their own. OnCommand changes the
// document, the wall or the connection, then redraws the whole wall or just the selected cells.
// Operations that run through RunPanelOperation or StartPower do their own redrawing.
const UINT kAppCommands[] = {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_APP_ABOUT, ID_APP_EXIT, ID_HELP_INDEX,
                             ID_HELP_FINDER, ID_HELP, ID_HOME_PAGE, ID_SEND_FEEDBACK, ID_TIP_OF_THE_DAY};

// The lookup's result is not passed on: a value that was not filled in comes back as an empty
// string, which the help commands take as nothing to open.
CString MachineValue(const CClientDoc& doc, const char16_t* name) {
  CString value;
  doc.Registry().GetLMParameter(kConfigurationSection, name, value);
  return value;
}

// A link that LinkMayOpen refuses is dropped without a message.
void OpenLink(const CString& link) {
  if (LinkMayOpen(link)) wxLaunchDefaultBrowser(wexaToWx(link));
}

}  // namespace

// Called once from OnCreate, after the view exists, since the handlers use view_ unchecked.
void CMainFrame::BindCommands() {
  for (UINT id : DocumentCommands()) {
    wexaOnCommand(this, id, [this](UINT cmd) { OnCommand(cmd); });
    wexaOnUpdateCommand(this, id, [this, id](wxUpdateUIEvent& e) { OnUpdateCommand(id, e); });
  }
  for (UINT id : kAppCommands) {
    wexaOnCommand(this, id, [this](UINT cmd) { OnCommand(cmd); });
    wexaOnUpdateCommand(this, id, [this, id](wxUpdateUIEvent& e) { OnUpdateCommand(id, e); });
  }
  // The id gives the registry name, counted from 1: 57616 reads File1 and 57631 reads File16. The
  // path is read again at the click, so it is the one stored at that moment.
  wexaOnCommandRange(this, ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST, [this](UINT cmd) {
    CString name, path;
    name.Format(u"File%d", int(cmd - ID_FILE_MRU_FIRST + 1));
    doc_->Registry().GetCUParameter(u"Recent File List", name, path);
    if (!path.IsEmpty() && !doc_->IsConnected()) OpenDocument(path.utf8());
  });
  wexaOnUpdateCommandRange(this, ID_FILE_MRU_FIRST, ID_FILE_MRU_LAST, [this](UINT cmd, wxUpdateUIEvent& e) {
    CString name, path;
    name.Format(u"File%d", int(cmd - ID_FILE_MRU_FIRST + 1));
    doc_->Registry().GetCUParameter(u"Recent File List", name, path);
    // The same condition as in the click handler. Opening a file while attached would replace the
    // service's configuration in the document.
    e.Enable(!path.IsEmpty() && !doc_->IsConnected());
    if (!path.IsEmpty()) e.SetText(wxString::Format("&%d %s", int(cmd - ID_FILE_MRU_FIRST + 1), wexaToWx(path)));
  });
}

void CMainFrame::OnUpdateCommand(UINT id, wxUpdateUIEvent& e) {
  switch (id) {
    case ID_TIP_OF_THE_DAY: e.Enable(false); return;
    case ID_FILE_OPEN:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_APP_ABOUT:
    case ID_APP_EXIT:
    case ID_HELP_INDEX:
    case ID_HELP_FINDER:
    case ID_HELP:
    case ID_HOME_PAGE:
    case ID_SEND_FEEDBACK: e.Enable(true); return;
    default: break;
  }
  // ClipboardHasPanels returns a flag that the pump timer renews about once a second, so these
  // frequent update events don't open the system clipboard. A negative check leaves the item's
  // mark untouched.
  const CommandUi ui = UpdateCommand(*doc_, id, ClipboardHasPanels());
  e.Enable(ui.enabled);
  // The toggles' mark is their tri-state value (2: mixed).
  if (ui.check >= 0) wexaCheckMenuItem(e, ui.check);
}

void CMainFrame::OnCommand(UINT id) {
  CClientDoc& doc = *doc_;
  // Commands that reach here while their rule says no (accelerators) do nothing.
  if (std::find(DocumentCommands().begin(), DocumentCommands().end(), id) != DocumentCommands().end() &&
      !UpdateCommand(doc, id, ClipboardHasPanels()).enabled)
    return;
  // Held for this command: a lost service may detach the document while
  // one of its calls runs.
  const std::shared_ptr<IPanelControl> held = Control();
  // Can be null, as ID_FILE_ERASE allows for. The raw pointer is good only as long as held lives,
  // which is until this method returns.
  IPanelControl* const control = held.get();
  _ClientPanelsInfo& wall = doc.m_panels;
  auto after = [&] {
    UpdateAllViews();
    RefreshPages();
  };
  // After a change of the selected panels' records only: just their cells.
  auto afterSelection = [&] {
    UpdateAllViews(doc.SelectionUpdateHint());
    RefreshPages();
  };
  switch (id) {
    case ID_FILE_NEW: NewDocument(); return;
    case ID_FILE_OPEN: {
      wxFileDialog dlg(this, "Open", "", "", "wallconsole Files (*.xml)|*.xml", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
      if (dlg.ShowModal() == wxID_OK) OpenDocument(dlg.GetPath().utf8_string());
      return;
    }
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS: {
      std::string path = doc.GetPathName();
      // A name is asked for with Save As, for a document without a file, and whenever attached: a
      // document opened from a file and then connected doesn't write over that file on a plain
      // Save. The proposed name is the wall's name with .xml added.
      if (id == ID_FILE_SAVE_AS || path.empty() || doc.IsConnected()) {
        wxFileDialog dlg(this, "Save As", "", wexaToWx(CString(doc.m_panels.name.view())) + ".xml",
                         "wallconsole Files (*.xml)|*.xml", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dlg.ShowModal() != wxID_OK) return;
        path = dlg.GetPath().utf8_string();
      }
      doc.OnSaveDocument(path);
      return;
    }
    case ID_FILE_ERASE: {
      LONG cid = -1;
      // The id has to be read and the configuration closed before the disconnect below. Without an
      // id nothing is closed on the server, but the console still disconnects.
      if (control && control->getID(&cid) == S_OK) connection_->CloseConfigurationOnServer(connection_->ServerSetting(), cid);
      connection_->DisconnectFromService(FALSE);
      return after();
    }
    case ID_CONNECT: {
      CString server = connection_->ServerSetting();
      // TRUE allows an upload and also makes ConnectTo store the server name once the connection
      // succeeds; ID_CONNECT_LAST passes FALSE and stores nothing.
      if (RunConnectionDialog(server)) ConnectTo(server, TRUE);
      return;
    }
    case ID_CONNECT_LAST: {
      const CString server = connection_->ServerSetting();
      // With no server known, the Connection dialog is asked for instead. The command is posted,
      // so it runs after this handler has returned.
      if (server.IsEmpty()) return PostCommand(ID_CONNECT);
      return ConnectTo(server, FALSE);
    }
    case ID_DISCONNECT:
      // A power operation works on a lease of the connection, so it is stopped before the
      // connection goes.
      if (power_) power_->Stop();
      connection_->DisconnectFromService(FALSE);
      return after();
    case ID_CONFIG_LIST: return ConnectTo(connection_->ServerSetting(), TRUE);
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
      // The cursor goes to the first cell beforehand, so its old place need not fit the wall that
      // the step brings back.
      view_->Selection().SetCursor({0, 0});
      id == ID_EDIT_UNDO ? UndoCommand(doc) : RedoCommand(doc);
      return after();
    // The flag is renewed at once, so that Paste doesn't wait for the timer's next look at the
    // clipboard.
    case ID_EDIT_CUT: CutPanels(doc, clipboard_); clipboardHas_ = clipboard_.HasPanels(); return afterSelection();
    case ID_EDIT_COPY: CopyPanels(doc, clipboard_); clipboardHas_ = clipboard_.HasPanels(); return;
    case ID_EDIT_PASTE: PastePanels(doc, clipboard_); doc.ModelChanged(false); return after();
    case ID_SELECT_ALL: SelectAll(doc); return after();
    case ID_ROW_ADD:
    case ID_ROW_INSERT:
    case ID_COL_ADD:
    case ID_COL_INSERT: {
      // The cursor stays on its panel when the new row or column comes
      // before it.
      const _PanelSelectionInfo at = wall.selection.front();
      // With the first selected panel in row 1 and the cursor in row 2, both adding (new row 2)
      // and inserting (new row 1) move the cursor to 3. With the cursor in row 1 as well, adding
      // leaves it there and inserting moves it to 2. Columns work alike.
      GridCell cursor = view_->Selection().Cursor();
      if (id == ID_ROW_ADD && LONG(at.row) + 1 <= cursor.row) ++cursor.row;
      if (id == ID_ROW_INSERT && LONG(at.row) <= cursor.row) ++cursor.row;
      if (id == ID_COL_ADD && LONG(at.col) + 1 <= cursor.col) ++cursor.col;
      if (id == ID_COL_INSERT && LONG(at.col) <= cursor.col) ++cursor.col;
      id == ID_ROW_ADD ? RowAdd(doc) : id == ID_ROW_INSERT ? RowInsert(doc) : id == ID_COL_ADD ? ColAdd(doc) : ColInsert(doc);
      // Set only after the wall has grown: a cursor pushed down from the last row lands in a row
      // that did not exist before.
      view_->Selection().SetCursor(cursor);
      return after();
    }
    // The deleted row may have been the cursor's, or the last one, so the cursor is brought back
    // inside the smaller wall.
    case ID_ROW_DELETE: RowDelete(doc); view_->Selection().KeepInside(); return after();
    case ID_COL_DELETE: ColDelete(doc); view_->Selection().KeepInside(); return after();
    case ID_ENABLE: ToggleEnable(doc); return afterSelection();
    // Power runs on the timers as an operation of its own, and starting it stops the one before.
    case ID_POWER: return StartPower(ToggleArgument(wall.selPoweredState()));
    case ID_AUTO_POWER: {
      // The new value is worked out once from the state of the whole selection, so panels in mixed
      // states all get the same value.
      const LONG on = ToggleArgument(wall.selAutoPowerState());
      return RunPanelOperation([&] { return panelops::setAutoPowerSelected(doc, control, on); });
    }
    case ID_TX_ENABLE: {
      const LONG on = ToggleArgument(wall.selTxState());
      return RunPanelOperation([&] { return panelops::setTxSelected(doc, control, on); });
    }
    case ID_APL: {
      const LONG on = ToggleArgument(wall.selAplState());
      return RunPanelOperation([&] { return panelops::setAplSelected(doc, control, on); });
    }
    case ID_STUDIO_MODE: {
      const LONG on = ToggleArgument(wall.selStudioModeState());
      return RunPanelOperation([&] { return panelops::setStudioModeSelected(doc, control, on); });
    }
    case ID_OSD_INFO: return RunPanelOperation([&] { return panelops::osdInfoSelected(doc, control); });
    case ID_SOURCE_DVI:
    case ID_SOURCE_DVD:
    case ID_SOURCE_PC:
    case ID_SOURCE_SVIDEO:
    case ID_SOURCE_DTV:
    case ID_SOURCE_VIDEO: {
      const WORD code = WORD(CommandCode(id));
      return RunPanelOperation([&] { return panelops::makeMultiscaleSelected(doc, control, code); });
    }
    case ID_MODE_VGA:
    case ID_MODE_WVGA:
    case ID_MODE_XGA:
    case ID_MODE_WXGA: {
      const LONG code = CommandCode(id);
      return RunPanelOperation([&] { return panelops::setModeSelected(doc, control, code); });
    }
    case ID_AUTOFILL_HORIZONTAL:
    case ID_AUTOFILL_VERTICAL:
    case ID_AUTOFILL_BY_PORT:
      id == ID_AUTOFILL_HORIZONTAL ? panelops::autofillIdHorizontal(wall)
      : id == ID_AUTOFILL_VERTICAL ? panelops::autofillIdVertical(wall)
                                   : panelops::autofillIdByPort(wall);
      // The fill worked on the wall's records directly, so the document is told of the change
      // before the cells are redrawn.
      doc.SelectionRecordsChanged();
      return afterSelection();
    case ID_CONFIG_PROPERTIES:
    case ID_VIDEOWALL_SIZE:
    case ID_PANEL_PROPERTIES:
    case ID_MULTISCALE:
    case ID_SERVICE_SETTINGS:
    case ID_CLIENT_SETTINGS:
      if (!RunCommandDialog(id, this, doc, *connection_))
        ShowError(CString(u"This window is not part of this build of the console."));
      // Done whether or not the size was changed. The other windows keep the cursor where it is,
      // as long as it lies inside the wall.
      if (id == ID_VIDEOWALL_SIZE) view_->Selection().SetCursor({0, 0});
      view_->Selection().KeepInside();
      if (id == ID_CLIENT_SETTINGS && doc.IsConnected()) {
        // Schemas 1 and 2 differ only in how the settings bar is set up. Offline the frame keeps
        // its schema, as the setting matters here only while attached.
        SetUiSchema(doc.m_settings.autoRequestData ? 1 : 2);
        doc.SetStatusText(IDS_OPERATION_COMPLETED);
      }
      return after();
    case ID_WHITE_BALANCE_WIZARD: {
      WizardHost host = MakeWizardHost();
      RunWhiteBalanceWizard(host);
      return after();
    }
    // No after() here: this wizard reports its end through a callback, which redraws the wall and
    // the pages then.
    case ID_ANTIBURN_WIZARD: return StartAntiBurnWizard();
    case ID_APP_ABOUT: return ShowAbout();
    case ID_APP_EXIT: Close(); return;
    case ID_HELP_INDEX:
    case ID_HELP_FINDER:
    case ID_HELP: {
      const CString help = MachineValue(doc, u"Help");
      if (!help.IsEmpty()) wxLaunchDefaultApplication(wexaToWx(help));
      return;
    }
    case ID_HOME_PAGE: return OpenLink(CString(kHomePageLink));
    case ID_SEND_FEEDBACK: return OpenLink(CString(kFeedbackLink));
    case ID_TIP_OF_THE_DAY: {
      const CString tips = MachineValue(doc, u"Tips");
      ShowTipOfTheDay(tips.GetString(), nullptr);
      return;
    }
    default: return;
  }
}

// Offline the three fields keep their defaults, the not-connected text and two dashes. The values
// are read once, before the modal window opens.
void CMainFrame::ShowAbout() {
  // Server, configuration and its id while attached.
  CString fields[3] = {AppString(IDS_NOT_CONNECTED), CString(u"---"), CString(u"---")};
  if (doc_->IsConnected()) {
    fields[0] = connection_->ServerSetting();
    fields[1] = CString(doc_->m_panels.name.view());
    fields[2].Format(u"%d", int(connection_->AttachedId()));
  }
  wxDialog dlg(this, wxID_ANY, "About Wall Console");
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(&dlg, wxID_ANY, "Wall Console 2.0"), 0, wxALL, 10);
  const char* labels[3] = {"Server:", "Configuration:", "Id:"};
  auto* grid = new wxFlexGridSizer(2, 4, 12);
  for (int i = 0; i < 3; ++i) {
    grid->Add(new wxStaticText(&dlg, wxID_ANY, labels[i]));
    // The value texts get the ids 1161, 1162 and 1163 in the order server, configuration, id, so
    // the order of fields must match that of labels.
    grid->Add(new wxStaticText(&dlg, 1161 + i, wexaToWx(fields[i])));
  }
  box->Add(grid, 0, wxLEFT | wxRIGHT, 10);
  box->Add(dlg.CreateButtonSizer(wxOK), 0, wxALL | wxALIGN_RIGHT, 10);
  dlg.SetSizerAndFit(box);
  dlg.ShowModal();
}
