#pragma once
// The panel clipboard: a filled rectangle of selected panels travels as the
// console's own format, a DWORD count and that many panel records; pasting
// lays the block out again from the first selected panel.
#include <vector>

#include "wallconsole/client_doc.h"

extern const char16_t kPanelsClipboardFormat[];

// The system clipboard under the console's format; the frame supplies it.
class IPanelClipboard {
 public:
  virtual ~IPanelClipboard() = default;
  virtual bool HasPanels() = 0;
  virtual bool SetPanels(const std::vector<BYTE>& block) = 0;
  virtual bool GetPanels(std::vector<BYTE>& block) = 0;
};

// The clipboard block of the selection; empty when nothing is selected or
// the selection is not a filled rectangle (reported when `report`).
std::vector<BYTE> RenderSelection(CClientDoc& doc, bool report);
// The records of a clipboard block; throws CArchiveException for a block that
// ends early, is damaged or counts more records than its bytes can hold.
std::vector<_OnePanelInfo3> ReadClipboardBlock(const std::vector<BYTE>& block);

BOOL CopyPanels(CClientDoc& doc, IPanelClipboard& clipboard);
// Copies, and only when that worked disables the selected panels.
BOOL CutPanels(CClientDoc& doc, IPanelClipboard& clipboard);
BOOL MarkCut(CClientDoc& doc);
// Lays a block onto the wall; FALSE when nothing was pasted (no selection,
// empty or damaged block).  Records that fall outside the wall are dropped;
// two enabled panels left with one address are reported.
BOOL PasteBlock(CClientDoc& doc, const std::vector<BYTE>& block);
BOOL PastePanels(CClientDoc& doc, IPanelClipboard& clipboard);
