// The panel clipboard's block and the copy, cut and paste operations.
#include "wallconsole/clipboard.h"

#include <algorithm>

#include "wallconsole/strings.h"

// Moves panel records between the wall and a clipboard block made of a record count followed by
// the records. Copying accepts only a fully selected rectangle; cutting copies first and then
// disables the panels, which keep their places in the grid. Pasting checks the whole block before
// it changes the wall, then lays the records out relative to the first selected panel and reports
// the edit to the document.
const char16_t kPanelsClipboardFormat[] = u"Wall Console PanelsInfo clipboard format";

namespace {
constexpr UINT kClipboardGrowBytes = 4096;
}

std::vector<BYTE> RenderSelection(CClientDoc& doc, bool report) {
  _ClientPanelsInfo& m = doc.m_panels;
  const DWORD n = m.GetSelectionCount();
  if (n == 0) return {};
  DWORD top = ~0u, left = ~0u, bottom = 0, right = 0;
  for (DWORD i = 0; i < n; ++i) {
    const _OnePanelInfo3* r = m.SelectedRecord(i);
    if (!r) return {};
    top = std::min<DWORD>(top, r->row);
    left = std::min<DWORD>(left, r->col);
    bottom = std::max<DWORD>(bottom, r->row);
    right = std::max<DWORD>(right, r->col);
  }
  // The bounding box must be selected throughout. With only (0,0) and (1,1) selected, the walk
  // meets (0,1) unselected and gives up, returning an empty block.
  for (DWORD row = top; row <= bottom; ++row)
    for (DWORD col = left; col <= right; ++col) {
      const _OnePanelInfo3* r = m.GetPanel(row, col);
      if (!r || !(r->flags & wallmodel::kFlagSelected)) {
        if (report) doc.ui().ShowError(ConsoleString(IDS_DISJOINT_RANGE));
        return {};
      }
    }
  CMemFile file(kClipboardGrowBytes);
  CArchive ar(&file, CArchive::store);
  ar << n;
  // Records go out in selection order, which makes the first one the anchor that PasteBlock
  // measures its offsets from.
  for (DWORD i = 0; i < n; ++i) wallmodel::StorePanelRecord(ar, *m.SelectedRecord(i));
  return file.Data();
}

std::vector<_OnePanelInfo3> ReadClipboardBlock(const std::vector<BYTE>& block) {
  CMemFile file(block.data(), block.size(), kClipboardGrowBytes);
  CArchive ar(&file, CArchive::load);
  DWORD n;
  ar >> n;
  if (n > wallmodel::kMaxGridSide * wallmodel::kMaxGridSide)
    throw CArchiveException(CArchiveException::badIndex, "clipboard: more records than a wall has panels");
  // Checked before the vector is sized, so that a short block claiming a large count is refused
  // without allocating for it. The sum is done in size_t so that the product does not wrap at 32
  // bits.
  if (size_t(n) * (wallmodel::kPanelRecordFixedBytes + 1) > ar.BytesLeft())
    throw CArchiveException(CArchiveException::endOfFile, "clipboard: fewer bytes than its records need");
  std::vector<_OnePanelInfo3> records(n);
  for (_OnePanelInfo3& r : records) wallmodel::LoadPanelRecord(ar, r);
  return records;
}

BOOL CopyPanels(CClientDoc& doc, IPanelClipboard& clipboard) {
  const std::vector<BYTE> block = RenderSelection(doc, true);
  return !block.empty() && clipboard.SetPanels(block);
}

BOOL MarkCut(CClientDoc& doc) {
  _ClientPanelsInfo& m = doc.m_panels;
  for (DWORD i = 0; i < m.GetSelectionCount(); ++i)
    if (_OnePanelInfo3* r = m.SelectedRecord(i)) r->flags &= ~wallmodel::kFlagEnabled;
  m.RebuildIndexMap();
  return TRUE;
}

BOOL CutPanels(CClientDoc& doc, IPanelClipboard& clipboard) {
  // Nothing is disabled unless the copy reached the clipboard; otherwise a failed cut would lose
  // the panels' settings.
  if (!CopyPanels(doc, clipboard)) return FALSE;
  MarkCut(doc);
  doc.SelectionRecordsChanged();
  return TRUE;
}

BOOL PasteBlock(CClientDoc& doc, const std::vector<BYTE>& block) {
  std::vector<_OnePanelInfo3> records;
  try {
    records = ReadClipboardBlock(block);
  } catch (const CArchiveException&) {
    return FALSE;
  }
  _ClientPanelsInfo& m = doc.m_panels;
  if (records.empty() || m.GetSelectionCount() == 0) return FALSE;
  // Copied by value, because the selection it comes from is cleared before the records are placed.
  const _PanelSelectionInfo origin = *m.GetSelectionItem(0);
  // Offsets are signed, since a paste may move up or left: with the first record from row 5 and
  // the target at row 2 the offset is -3, and a record from row 6 lands on row 3. Records that
  // fall outside the grid are dropped.
  const LONGLONG rowOffset = LONGLONG(origin.row) - records[0].row;
  const LONGLONG colOffset = LONGLONG(origin.col) - records[0].col;
  m.ClearSelection();
  for (const _OnePanelInfo3& r : records) {
    const LONGLONG row = r.row + rowOffset, col = r.col + colOffset;
    if (row < 0 || col < 0 || row >= LONGLONG(m.GetRows()) || col >= LONGLONG(m.GetCols())) continue;
    _OnePanelInfo3* target = m.GetPanel(DWORD(row), DWORD(col));
    // The pasted record overwrites everything, so the target's position and multiscale fields,
    // which belong to its place in the wall, are put back from this copy.
    const _OnePanelInfo3 kept = *target;
    *target = r;
    target->row = kept.row;
    target->col = kept.col;
    target->multiscaleCols = kept.multiscaleCols;
    target->multiscaleRows = kept.multiscaleRows;
    target->multiscaleIndex = kept.multiscaleIndex;
    target->multiscaleGroup = kept.multiscaleGroup;
  }
  m.RebuildIndexMap();
  // Needed here because ModelChanged is called without refresh and so does not collect the
  // selection itself.
  m.CollectSelection();
  CString port;
  BYTE id = 0;
  // A clash is only reported; the pasted records stay in the wall.
  if (m.FindDuplicateAddress(port, id) == 0) {
    CString text;
    text.Format(ConsoleString(IDS_DUPLICATE_ID).GetString(), port.GetString(), int(id));
    doc.ui().ShowError(text);
  }
  doc.ModelChanged(false);
  return TRUE;
}

BOOL PastePanels(CClientDoc& doc, IPanelClipboard& clipboard) {
  std::vector<BYTE> block;
  if (!clipboard.HasPanels() || !clipboard.GetPanels(block)) return FALSE;
  return PasteBlock(doc, block);
}
