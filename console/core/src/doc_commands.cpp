// Update rules and wall-changing handlers of the document's commands.
#include "wallconsole/doc_commands.h"

#include <algorithm>

#include "wallconsole/strings.h"

namespace {

using wallmodel::kMaxGridSide;

// Decides which of the document's commands are available and carries out those that change the
// wall, its properties, the settings or the history. UpdateCommand reads the selection's states
// and answers with an enabled flag and, for toggles and choices, a check value. The handlers don't
// rely on that answer: those that can refuse test their conditions again and return FALSE. Row and
// column edits need a detached document with exactly one panel selected, and end in
// AfterMatrixEdit.
struct Selection {
  DWORD count;
  bool offline;
};

// Enabled unless nothing is selected, every selected panel is disabled or
// every one is switched off.
bool ReachesPanels(_ClientPanelsInfo& m) {
  const LONG enabled = m.selEnabledState();
  return enabled != -1 && enabled != 0 && m.selPoweredState() != 0;
}

// A tri of -1 gives disabled and unchecked whatever enabled says. Other values pass through as the
// check value, so 2 with enabled false gives {false, 2}.
CommandUi Toggle(_ClientPanelsInfo& m, LONG tri, bool enabled) {
  if (tri == -1) return {false, 0};
  return {enabled, int(tri)};
}

// The one selected panel's place, for the row and column commands.
const _PanelSelectionInfo* OnlySelected(CClientDoc& doc) {
  // Null while connected too, so the row and column handlers refuse then by their null test alone.
  // The panel lookup rejects a selection entry whose place holds no panel.
  if (doc.IsConnected() || doc.m_panels.GetSelectionCount() != 1) return nullptr;
  const _PanelSelectionInfo* s = doc.m_panels.GetSelectionItem(0);
  return s && doc.m_panels.GetPanel(s->row, s->col) ? s : nullptr;
}

// After a row or column was inserted or deleted: the selection anew, the
// common ending.
BOOL AfterMatrixEdit(CClientDoc& doc, HRESULT hr) {
  // Success codes other than S_OK, such as S_FALSE, count as no edit here.
  if (hr != S_OK) return FALSE;
  doc.ModelChanged(true);
  return TRUE;
}

// Moves the selection to (row, col) after a deletion.
void SelectOnly(_ClientPanelsInfo& m, DWORD row, DWORD col) {
  m.ClearSelection();
  // Sets the record's flag only; AfterMatrixEdit has to follow, so that the selection is taken
  // anew.
  if (_OnePanelInfo3* r = m.GetPanel(row, col)) r->flags |= wallmodel::kFlagSelected;
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. Each id
// here has a case in UpdateCommand; one without would fall to its default.
const std::vector<UINT>& DocumentCommands() {
  static const std::vector<UINT> ids = {
      ID_FILE_NEW, ID_FILE_ERASE, ID_CONNECT, ID_CONNECT_LAST, ID_DISCONNECT, ID_CONFIG_LIST, ID_CONFIG_PROPERTIES,
      ID_EDIT_UNDO, ID_EDIT_REDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_SELECT_ALL, ID_VIDEOWALL_SIZE,
      ID_ROW_ADD, ID_ROW_INSERT, ID_ROW_DELETE, ID_COL_ADD, ID_COL_INSERT, ID_COL_DELETE, ID_ENABLE, ID_POWER,
      ID_AUTO_POWER, ID_TX_ENABLE, ID_APL, ID_STUDIO_MODE, ID_OSD_INFO, ID_SOURCE_DVI, ID_SOURCE_DVD, ID_SOURCE_PC,
      ID_SOURCE_SVIDEO, ID_SOURCE_DTV, ID_SOURCE_VIDEO, ID_MODE_VGA, ID_MODE_WVGA, ID_MODE_XGA, ID_MODE_WXGA,
      ID_MULTISCALE, ID_AUTOFILL_HORIZONTAL, ID_AUTOFILL_VERTICAL, ID_AUTOFILL_BY_PORT, ID_PANEL_PROPERTIES,
      ID_SERVICE_SETTINGS, ID_CLIENT_SETTINGS, ID_WHITE_BALANCE_WIZARD, ID_ANTIBURN_WIZARD};
  return ids;
}

// The value a record's source or mode holds for the command. Sources take 24 to 29 and modes 15 to
// 18, not in the order of the menu; 0 stands for an id that is neither.
LONG CommandCode(UINT id) {
  switch (id) {
    case ID_SOURCE_DVI: return 24;
    case ID_SOURCE_DVD: return 27;
    case ID_SOURCE_PC: return 25;
    case ID_SOURCE_SVIDEO: return 28;
    case ID_SOURCE_DTV: return 26;
    case ID_SOURCE_VIDEO: return 29;
    case ID_MODE_VGA: return 15;
    case ID_MODE_WVGA: return 16;
    case ID_MODE_XGA: return 17;
    case ID_MODE_WXGA: return 18;
    default: return 0;
  }
}

CommandUi UpdateCommand(CClientDoc& doc, UINT id, bool clipboardHasPanels) {
  _ClientPanelsInfo& m = doc.m_panels;
  const bool offline = !doc.IsConnected();
  const bool connected = !offline;
  const DWORD count = m.GetSelectionCount();
  // One selected panel while detached, the same condition OnlySelected tests for the handlers.
  const bool one = offline && count == 1;
  switch (id) {
    case ID_FILE_NEW:
    case ID_CONNECT:
    case ID_CONNECT_LAST:
    case ID_VIDEOWALL_SIZE: return {offline};
    case ID_FILE_ERASE:
    case ID_DISCONNECT:
    case ID_CONFIG_LIST:
    case ID_SERVICE_SETTINGS:
    case ID_WHITE_BALANCE_WIZARD:
    case ID_ANTIBURN_WIZARD: return {connected};
    case ID_CONFIG_PROPERTIES:
    case ID_SELECT_ALL:
    case ID_MULTISCALE:
    case ID_CLIENT_SETTINGS: return {true};
    case ID_EDIT_UNDO: return {bool(doc.CanUndo())};
    case ID_EDIT_REDO: return {bool(doc.CanRedo())};
    case ID_EDIT_CUT: return {offline && count >= 1};
    case ID_EDIT_COPY:
    case ID_PANEL_PROPERTIES: return {count >= 1};
    case ID_EDIT_PASTE: return {offline && count >= 1 && clipboardHasPanels};
    // Add and Insert stop at the largest wall.
    case ID_ROW_ADD:
    case ID_ROW_INSERT: return {one && m.GetRows() < kMaxGridSide};
    case ID_COL_ADD:
    case ID_COL_INSERT: return {one && m.GetCols() < kMaxGridSide};
    case ID_ROW_DELETE: return {one && m.GetRows() > 1};
    case ID_COL_DELETE: return {one && m.GetCols() > 1};
    case ID_ENABLE: {
      const LONG tri = m.selEnabledState();
      // Refused for 2 and while connected, as in ToggleEnable; the two tests must stay in step.
      return Toggle(m, tri, offline && tri != 2);
    }
    case ID_POWER: {
      const LONG tri = m.selPoweredState();
      // Unlike enabling, power stays available while connected. It is refused when the selected
      // panels are all disabled, which is state 0.
      return Toggle(m, tri, tri != 2 && m.selEnabledState() != 0);
    }
    case ID_AUTO_POWER: return Toggle(m, m.selAutoPowerState(), ReachesPanels(m));
    case ID_TX_ENABLE: return Toggle(m, m.selTxState(), ReachesPanels(m));
    case ID_APL: return Toggle(m, m.selAplState(), ReachesPanels(m));
    case ID_STUDIO_MODE: return Toggle(m, m.selStudioModeState(), ReachesPanels(m));
    case ID_OSD_INFO: return {ReachesPanels(m)};
    case ID_SOURCE_DVI:
    case ID_SOURCE_DVD:
    case ID_SOURCE_PC:
    case ID_SOURCE_SVIDEO:
    case ID_SOURCE_DTV:
    // The check mark doesn't depend on the panels being reachable: with a common source of 25,
    // ID_SOURCE_PC is checked even when greyed.
    case ID_SOURCE_VIDEO: return {ReachesPanels(m), m.selCommonSource() == CommandCode(id) ? 1 : 0};
    case ID_MODE_VGA:
    case ID_MODE_WVGA:
    case ID_MODE_XGA:
    case ID_MODE_WXGA: return {ReachesPanels(m), m.selCommonMode() == CommandCode(id) ? 1 : 0};
    case ID_AUTOFILL_HORIZONTAL:
    case ID_AUTOFILL_VERTICAL:
    case ID_AUTOFILL_BY_PORT: return {offline && count >= 1};
    default: return {};
  }
}

BOOL SelectAll(CClientDoc& doc) {
  _ClientPanelsInfo& m = doc.m_panels;
  // The flags have to be set before CollectSelection, which takes the selection from them.
  for (_OnePanelInfo3& r : m.panels.items()) r.flags |= wallmodel::kFlagSelected;
  m.CollectSelection();
  doc.ui().UpdateAllViews();
  doc.ui().RefreshFrame();
  return TRUE;
}

BOOL ResizeWall(CClientDoc& doc, DWORD rows, DWORD cols) {
  if (doc.IsConnected() || rows == 0 || cols == 0) return FALSE;
  if (doc.m_panels.Resize(rows, cols) != S_OK) return FALSE;
  doc.ui().ResetScroll();
  doc.ModelChanged(true);
  return TRUE;
}

BOOL RowAdd(CClientDoc& doc) {
  const _PanelSelectionInfo* s = OnlySelected(doc);
  if (!s || doc.m_panels.GetRows() >= kMaxGridSide) return FALSE;
  _ClientPanelsInfo& m = doc.m_panels;
  // With 4 rows and row 3 selected, after is 4, past the end, so the row is appended; with row 1
  // selected it is inserted at 2.
  const DWORD after = s->row + 1;
  return AfterMatrixEdit(doc, after >= m.GetRows() ? m.AddRow() : m.InsertRow(after));
}

BOOL RowInsert(CClientDoc& doc) {
  const _PanelSelectionInfo* s = OnlySelected(doc);
  if (!s || doc.m_panels.GetRows() >= kMaxGridSide) return FALSE;
  // Takes the selected row's own number where RowAdd takes the next one, so there is no end case.
  return AfterMatrixEdit(doc, doc.m_panels.InsertRow(s->row));
}

BOOL RowDelete(CClientDoc& doc) {
  const _PanelSelectionInfo* s = OnlySelected(doc);
  _ClientPanelsInfo& m = doc.m_panels;
  if (!s || m.GetRows() <= 1) return FALSE;
  // Copied first, because s points into the selection, which may change with the deletion.
  const DWORD row = s->row, col = s->col;
  if (m.DeleteRow(row) != S_OK) return FALSE;
  // The row count is read after the deletion. Deleting row 4 of 5 leaves 4 rows and selects min(4,
  // 3) = 3; deleting row 1 selects row 1 again, now the following row.
  SelectOnly(m, std::min(row, m.GetRows() - 1), col);
  return AfterMatrixEdit(doc, S_OK);
}

BOOL ColAdd(CClientDoc& doc) {
  const _PanelSelectionInfo* s = OnlySelected(doc);
  if (!s || doc.m_panels.GetCols() >= kMaxGridSide) return FALSE;
  _ClientPanelsInfo& m = doc.m_panels;
  const DWORD after = s->col + 1;
  return AfterMatrixEdit(doc, after >= m.GetCols() ? m.AddColumn() : m.InsertColumn(after));
}

BOOL ColInsert(CClientDoc& doc) {
  const _PanelSelectionInfo* s = OnlySelected(doc);
  if (!s || doc.m_panels.GetCols() >= kMaxGridSide) return FALSE;
  return AfterMatrixEdit(doc, doc.m_panels.InsertColumn(s->col));
}

BOOL ColDelete(CClientDoc& doc) {
  const _PanelSelectionInfo* s = OnlySelected(doc);
  _ClientPanelsInfo& m = doc.m_panels;
  if (!s || m.GetCols() <= 1) return FALSE;
  const DWORD row = s->row, col = s->col;
  if (m.DeleteColumn(col) != S_OK) return FALSE;
  // The same rule for columns: the number is kept unless the last column went, and then the one
  // before it is selected.
  SelectOnly(m, row, std::min(col, m.GetCols() - 1));
  return AfterMatrixEdit(doc, S_OK);
}

BOOL ToggleEnable(CClientDoc& doc) {
  _ClientPanelsInfo& m = doc.m_panels;
  const LONG tri = m.selEnabledState();
  if (doc.IsConnected() || tri == -1 || tri == 2) return FALSE;
  // Taken before the loop, whose changes to the flags would alter what selEnabledState answers.
  const bool enable = ToggleArgument(tri) != 0;
  const LONG hr = doc.WrapOperation(
      [&]() -> LONG {
        for (DWORD i = 0; i < m.GetSelectionCount(); ++i)
          if (_OnePanelInfo3* r = m.SelectedRecord(i))
            r->flags = enable ? SHORT(r->flags | wallmodel::kFlagEnabled) : SHORT(r->flags & ~wallmodel::kFlagEnabled);
        m.RebuildIndexMap();
        return S_OK;
      },
      true);
  return SUCCEEDED(hr);
}

BOOL SetConfigProperties(CClientDoc& doc, const CString& name, const CString& description) {
  if (doc.IsConnected()) return FALSE;  // read-only while attached
  doc.m_panels.name = CComBSTR(name.str());
  doc.m_panels.description = CComBSTR(description.str());
  // False, unlike after the matrix edits: neither the panels nor the selection has changed.
  doc.ModelChanged(false);
  return TRUE;
}

BOOL SetPanelProperties(CClientDoc& doc, const CString& port, BYTE id) {
  _ClientPanelsInfo& m = doc.m_panels;
  const DWORD n = m.GetSelectionCount();
  if (doc.IsConnected() || n == 0) return FALSE;
  for (DWORD i = 0; i < n; ++i)
    if (_OnePanelInfo3* r = m.SelectedRecord(i)) {
      r->port = port;
      // With several panels selected id is ignored, since writing it to each would give them all
      // the same address; the port is still written.
      if (n == 1) r->index = id;
    }
  // The records' port and index have just changed, so the map is built again before the change is
  // announced.
  m.RebuildIndexMap();
  doc.ModelChanged(true);
  return TRUE;
}

void ApplyClientSettings(CClientDoc& doc, const ClientSettings& settings) {
  doc.m_settings = settings;
  // The whole-port addressing of the panel operations reads m_broadcast and not the settings, so
  // this copy must follow them.
  doc.m_broadcast = settings.broadcast ? TRUE : FALSE;
  settings.Save(doc.Registry());
  if (doc.IsConnected()) doc.SetStatusText(IDS_OPERATION_COMPLETED);
  doc.ui().RefreshFrame();
}

BOOL UndoCommand(CClientDoc& doc) {
  // FALSE tells the caller that there was nothing to undo and that the document was left alone.
  if (!doc.CanUndo()) return FALSE;
  doc.Undo();
  return TRUE;
}

BOOL RedoCommand(CClientDoc& doc) {
  if (!doc.CanRedo()) return FALSE;
  doc.Redo();
  return TRUE;
}
