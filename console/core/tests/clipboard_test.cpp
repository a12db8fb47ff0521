// The panel clipboard: copy of a filled rectangle, paste from the first
// selected panel, cut, and blocks that must change nothing.
#include <gtest/gtest.h>

#include "core_test_util.h"
#include "wallconsole/clipboard.h"

using namespace cctest;

namespace {

// Exercises copy, cut and paste on small walls built in a document, checking which panels change
// and what the user is told. Each test makes a new document, lays out a wall, selects panels and
// then acts, since the selection is both the source of a copy and the anchor of a paste.
// CopyPanels, CutPanels and PastePanels go through a clipboard object, while RenderSelection and
// PasteBlock handle the bytes directly, so a block can be altered in between.
TEST(PanelClipboard, FormatName) { EXPECT_EQ(std::u16string(kPanelsClipboardFormat), u"Wall Console PanelsInfo clipboard format"); }

TEST(PanelClipboard, CopyTwoByThreeAndPasteAtTheSelectedPanel) {
  MemoryClipboard clip;
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 4, 4);
  // Gives each source panel its own mode, 100 to 105 row by row, so a pasted value tells which
  // cell it came from.
  for (DWORD r = 0; r < 2; ++r)
    for (DWORD c = 0; c < 3; ++c) doc.m_panels.GetPanel(r, c)->mode = LONG(100 + r * 3 + c);
  doc.m_panels.GetPanel(3, 3)->multiscaleGroup = 9;
  Select(doc.m_panels, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}});
  ASSERT_TRUE(CopyPanels(doc, clip));
  const std::vector<BYTE>& block = clip.block;
  ASSERT_GE(block.size(), 4u);
  EXPECT_EQ(block[0], 6);  // the count first

  Select(doc.m_panels, {{2, 2}});
  ASSERT_TRUE(PastePanels(doc, clip));
  EXPECT_EQ(doc.m_panels.GetPanel(2, 2)->mode, 100);
  // The paste moves cells by the distance from (0, 0) to (2, 2): source (1, 1), mode 100 + 1 * 3 +
  // 1 = 104, lands here. Source column 2 would need column 4 and is dropped.
  EXPECT_EQ(doc.m_panels.GetPanel(3, 3)->mode, 104);
  EXPECT_EQ(doc.m_panels.GetPanel(3, 3)->row, 3);
  EXPECT_EQ(doc.m_panels.GetPanel(3, 3)->multiscaleGroup, 9);  // the group fields stay
  EXPECT_EQ(doc.m_panels.GetSelectionCount(), 4u);  // the rest fell beyond the wall
  EXPECT_TRUE(doc.IsModified());
}

TEST(PanelClipboard, DisjointSelectionIsNotCopied) {
  MemoryClipboard clip;
  RecordingUi ui;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 2, 2);
  // Two opposite corners: the enclosing 2 x 2 rectangle has cells that are not selected.
  Select(doc.m_panels, {{0, 0}, {1, 1}});
  EXPECT_FALSE(CopyPanels(doc, clip));
  EXPECT_FALSE(clip.present);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], CString(u"Could not copy disjoint range!"));
}

TEST(PanelClipboard, CutDisablesOnlyWhenTheCopyWorked) {
  MemoryClipboard clip;
  RecordingUi ui;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 1, 2);
  Select(doc.m_panels, {{0, 0}});
  clip.refuse = true;
  EXPECT_FALSE(CutPanels(doc, clip));
  // Bit 0 of flags is the enabled state; a refused clipboard must leave it set, or the panel would
  // be lost from both places.
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->flags & 1, 1);
  clip.refuse = false;
  ui.fullUpdates = 0;
  EXPECT_TRUE(CutPanels(doc, clip));
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->flags & 1, 0);
  EXPECT_EQ(doc.m_panels.GetCols(), 2u);
  // Only the cut panel's cell is redrawn.
  EXPECT_EQ(ui.fullUpdates, 0);
  // This list is not reset above, so a size of one also shows that the refused cut sent no hinted
  // update.
  ASSERT_EQ(ui.hintedUpdates.size(), 1u);
  ASSERT_EQ(ui.hintedUpdates[0].positions.size(), 1u);
  EXPECT_EQ(ui.hintedUpdates[0].positions[0].col, 0u);
}

TEST(PanelClipboard, DamagedBlocksPasteNothing) {
  CClientDoc doc(Registry());
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 2, 2);
  Select(doc.m_panels, {{0, 0}});
  const std::vector<BYTE> good = RenderSelection(doc, false);
  const std::vector<std::vector<BYTE>> bad = {
      {},
      {0, 0, 0, 0},                                     // no records
      {0xFF, 0xFF, 0xFF, 0xFF},                         // a count no block can hold
      std::vector<BYTE>(good.begin(), good.end() - 1),  // cut short
  };
  // Marks the neighbour of the paste target, which a paste running past one record would
  // overwrite.
  doc.m_panels.GetPanel(0, 1)->mode = 77;
  for (const auto& b : bad) {
    EXPECT_FALSE(PasteBlock(doc, b)) << b.size();
    EXPECT_EQ(doc.m_panels.GetPanel(0, 1)->mode, 77) << b.size();
    EXPECT_EQ(doc.m_panels.GetSelectionCount(), 1u) << b.size();
  }
}

TEST(PanelClipboard, PasteThatDuplicatesAnAddressIsReported) {
  RecordingUi ui;
  CClientDoc doc(Registry(), &ui);
  doc.OnNewDocument();
  MakeWall(doc.m_panels, 1, 2);
  Select(doc.m_panels, {{0, 0}});
  const std::vector<BYTE> block = RenderSelection(doc, false);
  Select(doc.m_panels, {{0, 1}});
  // The paste brings port and ID along and still succeeds; the clash is only reported.
  ASSERT_TRUE(PasteBlock(doc, block));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], CString(u"There are two or more panels with the same ID on one port.\n\nPort: COM1.\nID: 1."));
}

}  // namespace
