// The program's string table.
#include "wallconsole/app/app_strings.h"

#include <map>

#include "wallconsole/strings.h"

namespace {

// Ids of the core's table that the windows show as well.
constexpr UINT kCoreIds[] = {101, 165, 166, 167, 168, 169, 170, 171, 175, 176, 177, 180, 181,
                             203, 204, 210, 213, 214, 215, 216};

// Joins two sources into one table: first the rows written out here, then one row for each id in
// kCoreIds, whose text ConsoleString supplies, so that a core text is kept in one place only. The
// order decides what happens when an id occurs twice: AppString's map keeps the first row it
// meets, so a row written here wins over the core's.
std::vector<std::pair<UINT, CString>> Build() {
  // Blanks and breaks inside a text count. The main frame's text packs seven fields separated by
  // \n; the second is empty, and without its break the later fields would move up by one. The
  // quick bar appends the port and the index directly to "Port: " and "ID: ", so the trailing
  // blank is the only gap between label and value.
  std::vector<std::pair<UINT, CString>> t = {
      {IDS_OLE_INIT_FAILED, u"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
      {IDR_MAINFRAME, u"wallconsole\n\nwallconsole\nwallconsole Files (*.xml)\n.xml\nwallconsole.Document\nwallconsole.Document"},
      {IDS_BAR_STANDARD, u"Standard"},
      {IDS_BAR_PROPERTIES, u"Properties"},
      {IDS_BAR_MODES, u"Modes"},
      {IDS_QUICK_PORT, u"Port: "},
      {IDS_QUICK_ID, u"ID: "},
      {IDS_QUICK_STATE_ON, u"State: on"},
      {IDS_QUICK_STATE_INIT, u"State: initializing..."},
      {IDS_QUICK_STATE_OFF, u"State: off"},
      {IDS_QUICK_STATE_NOT_RESPONDING, u"State: not responding"},
      {IDS_QUICK_STATE_REQUERING, u"State: requering..."},
      {IDS_QUICK_DISABLED, u"Disabled"},
      {IDS_QUICK_EMPTY, u"Empty"},
      {IDS_NOT_CONNECTED, u"not connected to server"},
      // Status panes: the texts set the panes' widths.
      {59142, u"      "},
      {59143, u"XXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
      {59144, u" Succeded: 00000000"},
      {59145, u" Failed: 00000 (000.0%)          "},
      {59146, u" Size: 00000x00000 "},
      {59147, u" Selection: 00000"},
      {ID_PANE_STATUS_TEXT, u" Waiting for response... "},
      // Quick-command bar: tool tips and status prompts.
      {1101, u"Sets DVI source to the selected panels\nDVI"},
      {1102, u"Sets DVD source to the selected panels\nDVD"},
      {1103, u"Sets PC source to the selected panels\nPC"},
      {1104, u"Sets S-VIDEO source to the selected panels\nS-VIDEO"},
      {1105, u"Sets DTV-YUV source to the selected panels\nDTV-YUV"},
      {1106, u"Sets VIDEO source to the selected panels\nVIDEO"},
      {1113, u"Sets VGA mode to the selected panels\nVGA"},
      {1114, u"Sets WVGA mode to the selected panels\nWVGA"},
      {1115, u"Sets XGA mode to the selected panels\nXGA"},
      {1116, u"Sets WXGA mode to the selected panels\nWXGA"},
      {1137, u"Switches the selected panels on or off\nPower"},
      {1138, u"Enables the selected panels\nEnable"},
      // Commands of the toolbars and menus: status prompt, then tool tip.
      {57600, u"Create a new wall configuration\nNew"},
      {57601, u"Open a wall configuration file\nOpen"},
      {57603, u"Save the wall configuration\nSave"},
      {57634, u"Copy the selected panels to the clipboard\nCopy"},
      {57635, u"Cut the selected panels to the clipboard\nCut"},
      {57637, u"Paste panels onto the selection\nPaste"},
      {57643, u"Undo the last change\nUndo"},
      {57644, u"Redo the change undone last\nRedo"},
      {32830, u"Connect to a PDP server\nConnect"},
      {32909, u"Connects to the last PDP server\nConnect last"},
      {32831, u"Disconnect from the PDP server\nDisconnect"},
      {32832, u"Select all panels\nSelect All"},
      {32856, u"Properties of the selected panels\nProperties"},
      {32857, u"Enable or disable the selected panels\nEnable"},
      {32858, u"Switch the selected panels on or off\nPower"},
      {32910, u"Group the selected panels into a multiscale picture\nMultiscale"},
      {32914, u"Settings of the service\nService Settings"},
      {32913, u"Settings of this console\nClient Settings"},
      {57664, u"Program information\nAbout"},
  };
  for (UINT id : kCoreIds) t.emplace_back(id, ConsoleString(id));
  return t;
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. C++ runs
// this initialisation once even if several threads arrive together.
const std::vector<std::pair<UINT, CString>>& AppStringTable() {
  static const std::vector<std::pair<UINT, CString>> table = Build();
  return table;
}

// An id without a row yields an empty string, so a forgotten row shows as a blank text and not as
// a failure.
CString AppString(UINT id) {
  // A copy of the table sorted by id, made once at the first lookup; later lookups no longer walk
  // the rows.
  static const std::map<UINT, CString> byId(AppStringTable().begin(), AppStringTable().end());
  const auto it = byId.find(id);
  return it == byId.end() ? CString() : it->second;
}
