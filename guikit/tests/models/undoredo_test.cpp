// Document undo and redo with a manual clock.
#include <gtest/gtest.h>

#include "wexa/undoredo.h"

namespace {

// A document of one text; counts the snapshots loaded back.
class TextDoc : public IWEXAUndoDocument {
 public:
  void Serialize(CArchive& ar) override {
    if (failNext) {
      failNext = false;
      throw CArchiveException(CArchiveException::endOfFile, "test failure");
    }
    if (ar.IsStoring())
      ar << text;
    else
      ar >> text;
  }
  void OnSnapshotLoaded() override { ++reloads; }
  CString text = u"v0";
  int reloads = 0;
  bool failNext = false;
};

// Exposes the list length for the checks.
class History : public CWEXAUndoRedo {
 public:
  using CWEXAUndoRedo::CWEXAUndoRedo;
  using CWEXAUndoRedo::GetUndoCount;
};

struct UndoRedo : ::testing::Test {
  CWEXAManualClock clock{1000};
  TextDoc doc;
};

TEST_F(UndoRedo, ForcedCheckpointsAlwaysSnapUnforcedOnesMergeWithinTheInterval) {
  History u(&doc, 1024, 32767, clock);
  u.Init();
  clock.Advance(100);
  EXPECT_TRUE(u.CheckPoint(TRUE));
  clock.Advance(100);
  EXPECT_TRUE(u.CheckPoint(TRUE));
  EXPECT_EQ(u.GetUndoCount(), 3);

  clock.Advance(100);
  doc.text = u"burst";
  EXPECT_FALSE(u.CheckPoint(FALSE));  // within 2000 ms of the last snapshot: deferred
  EXPECT_FALSE(u.CheckPoint(FALSE));
  EXPECT_EQ(u.GetUndoCount(), 3);
  EXPECT_EQ(clock.PendingTimers(), 1u);
  clock.Advance(1999);
  EXPECT_EQ(u.GetUndoCount(), 3);
  clock.Advance(1);  // the timer fires 2000 ms after arming and takes the snapshot
  EXPECT_EQ(u.GetUndoCount(), 4);
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST_F(UndoRedo, ACheckpointExactlyAtTheIntervalIsDeferred) {
  History u(&doc, 1024, 256, clock);
  u.Init();
  clock.Advance(2000);
  EXPECT_FALSE(u.CheckPoint(FALSE));
  clock.Advance(1);
  EXPECT_EQ(u.GetUndoCount(), 1);  // still pending: armed at 2000 ms, fires at 4000 ms
  clock.Advance(1999);
  EXPECT_EQ(u.GetUndoCount(), 2);
}

TEST_F(UndoRedo, TheTimeTestAloneMovesTheTickOnlyWhenItPasses) {
  History u(&doc, 1024, 256, clock);
  EXPECT_FALSE(u.UpdateTickCount(FALSE));  // the first call only sets the tick
  clock.Advance(2000);
  EXPECT_FALSE(u.UpdateTickCount(FALSE));
  clock.Advance(1);
  EXPECT_TRUE(u.UpdateTickCount(FALSE));
  EXPECT_FALSE(u.UpdateTickCount(FALSE));  // the tick moved with it
  EXPECT_TRUE(u.UpdateTickCount(TRUE));
}

TEST_F(UndoRedo, TheTickWrapIsHarmless) {
  CWEXAManualClock wrap(0xFFFFFF00u);
  History u(&doc, 1024, 256, wrap);
  u.Init();
  wrap.Advance(0x200);  // the counter wraps past zero
  EXPECT_FALSE(u.CheckPoint(FALSE));
  wrap.Advance(2001);
  EXPECT_EQ(u.GetUndoCount(), 2);
}

TEST_F(UndoRedo, LevelsBoundTheHistory) {
  History u(&doc, 1, 256, clock);
  u.Init();
  u.CheckPoint(TRUE);
  u.CheckPoint(TRUE);
  EXPECT_EQ(u.GetUndoCount(), 2);
  u.Undo();
  EXPECT_FALSE(u.CanUndo());
  for (LONG n : {0, -5}) {
    u.SetUndoLevels(n);
    EXPECT_EQ(u.GetUndoLevels(), 1);
  }
}

TEST_F(UndoRedo, UndoThenRedoRestoresEditsMadeAfterTheLastCheckpoint) {
  History u(&doc, 1024, 256, clock);
  u.Init();
  doc.text = u"v1";
  u.CheckPoint(TRUE);
  doc.text = u"v1 and more";  // not checkpointed
  u.Undo();
  EXPECT_EQ(doc.text, CString(u"v0"));
  EXPECT_EQ(doc.reloads, 1);
  EXPECT_TRUE(u.CanRedo());
  u.Redo();
  EXPECT_EQ(doc.text, CString(u"v1 and more"));
  EXPECT_FALSE(u.CanRedo());
  u.Undo();
  doc.text = u"v2";
  u.CheckPoint(TRUE);  // a new snapshot drops what could be redone
  EXPECT_FALSE(u.CanRedo());
  EXPECT_EQ(u.GetRedoCount(), 0);
}

TEST_F(UndoRedo, AFailingSerialisationLosesNoSnapshot) {
  History u(&doc, 1024, 256, clock);
  u.Init();
  doc.text = u"v1";
  u.CheckPoint(TRUE);
  doc.failNext = true;
  EXPECT_THROW(u.Undo(), CArchiveException);
  EXPECT_EQ(u.GetUndoCount(), 2);
  EXPECT_FALSE(u.CanRedo());
  u.Undo();
  EXPECT_EQ(doc.text, CString(u"v0"));
}

TEST_F(UndoRedo, ClearAndDestructionLeaveNoTimer) {
  {
    History u(&doc, 1024, 256, clock);
    u.Init();
    u.CheckPoint(FALSE);
    EXPECT_EQ(clock.PendingTimers(), 1u);
    u.Clear();
    EXPECT_EQ(clock.PendingTimers(), 0u);
    EXPECT_FALSE(u.CanUndo());
    u.CheckPoint(TRUE);
    u.CheckPoint(TRUE);
    EXPECT_TRUE(u.CanUndo());  // two checkpoints after Clear
    u.CheckPoint(FALSE);
  }
  EXPECT_EQ(clock.PendingTimers(), 0u);
  clock.Advance(5000);  // nothing fires into a destroyed object
}

}  // namespace
