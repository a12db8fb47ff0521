#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/thread_queue.h"
#include "platform/timers.h"
#include "vcore/undoredo.h"

namespace {

// A document whose whole state is the stream's text from position 0.
struct Document {
  VLMemoryStream stream;

  void set(const std::u16string& text) {
    stream.SetSize(0);
    stream.Seek(0, STREAM_SEEK_SET, nullptr);
    stream.Write(text.data(), static_cast<ULONG>(text.size() * 2), nullptr);
    stream.Seek(0, STREAM_SEEK_SET, nullptr);
  }
  std::u16string text() const {
    const auto& b = stream.bytes();
    return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
  }
};

// Undo tests drive deferred check points in virtual time.
class UndoRedo : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::TimerService timers{clock};
  Document doc;

  void SetUp() override { platform::ThreadQueue(); }

  // Moves time on and lets the timer thread finish what fell due.
  void advance(std::uint64_t ms) {
    clock.advance(ms);
    ASSERT_TRUE(clock.wait_for_blocked(1));
  }
  // Hands the next timer message (waiting up to 10 s) to the undo objects.
  bool pump() {
    platform::ThreadMessage msg;
    return platform::GetThreadMessage(msg, 10000) && CVLUndoRedo::DispatchTimerMessage(msg);
  }
  // The document starts as `text`, which is the undo list's first state.
  void start(CVLUndoRedo& undo, const std::u16string& text) {
    doc.set(text);
    undo.Init();
  }
  static bool queue_empty() {
    platform::ThreadMessage msg;
    return !platform::PeekThreadMessage(msg, false);
  }
};

}  // namespace

TEST_F(UndoRedo, InitLevelsAndCounts) {
  CVLUndoRedo undo(&doc.stream, 2, timers);
  doc.set(u"v0");
  EXPECT_EQ(undo.Init(), 1);
  EXPECT_FALSE(undo.CanUndo());
  EXPECT_FALSE(undo.CanRedo());
  EXPECT_EQ(undo.GetUndoCount(), 1);

  for (int i = 1; i <= 5; ++i) {
    doc.set(u"v" + std::u16string(1, u'0' + i));
    EXPECT_EQ(undo.CheckPoint(1), 1);
  }
  EXPECT_EQ(undo.GetUndoCount(), 3);  // the current state and two older ones
  EXPECT_TRUE(undo.CanUndo());

  undo.SetUndoLevels(0);
  EXPECT_EQ(undo.GetUndoLevels(), 1);
  undo.SetUndoLevels(7);
  EXPECT_EQ(undo.GetUndoLevels(), 7);
  undo.Clear();
  EXPECT_EQ(undo.GetUndoCount(), 0);
}

TEST_F(UndoRedo, UndoAndRedoRestoreTheTextExactly) {
  CVLUndoRedo undo(&doc.stream, 10, timers);
  start(undo, u"a much longer first state");
  doc.set(u"short");
  undo.CheckPoint(1);
  doc.set(u"Третье состояние");
  undo.CheckPoint(1);

  struct Step {
    bool undo;
    std::u16string text;
    LONG undo_count, redo_count;
  };
  const Step steps[] = {
      {true, u"short", 2, 1},
      {true, u"a much longer first state", 1, 2},
      {true, u"a much longer first state", 1, 2},  // nothing left to undo
      {false, u"short", 2, 1},
      {false, u"Третье состояние", 3, 0},
      {false, u"Третье состояние", 3, 0},  // nothing left to redo
  };
  for (const Step& s : steps) {
    s.undo ? undo.Undo() : undo.Redo();
    EXPECT_EQ(doc.text(), s.text);
    EXPECT_EQ(undo.GetUndoCount(), s.undo_count);
    EXPECT_EQ(undo.GetRedoCount(), s.redo_count);
  }
  ULONGLONG position = 1;
  doc.stream.Seek(0, STREAM_SEEK_CUR, &position);
  EXPECT_EQ(position, 0u);  // the owner's position is kept

  // A check point after an undo empties the redo list.
  undo.Undo();
  EXPECT_TRUE(undo.CanRedo());
  doc.set(u"edited");
  undo.CheckPoint(1);
  EXPECT_FALSE(undo.CanRedo());
  undo.Undo();
  EXPECT_EQ(doc.text(), u"short");
}

TEST_F(UndoRedo, SnapshotStopsAtTheFirstNul) {
  CVLUndoRedo undo(&doc.stream, 5, timers);
  start(undo, std::u16string(u"abc\0def", 7));
  doc.set(u"x");
  undo.CheckPoint(1);
  undo.Undo();
  EXPECT_EQ(doc.text(), u"abc");
}

TEST_F(UndoRedo, DeferredCheckPointsMergeIntoOneStep) {
  CVLUndoRedo undo(&doc.stream, 5, timers);
  start(undo, u"start");
  for (const char16_t* text : {u"e1", u"e2", u"e3"}) {
    doc.set(text);
    undo.CheckPoint(0);
    advance(500);
  }
  advance(1499);  // 1999 ms after the last call
  EXPECT_TRUE(queue_empty());
  EXPECT_EQ(undo.GetUndoCount(), 1);
  advance(1);
  ASSERT_TRUE(pump());
  EXPECT_EQ(undo.GetUndoCount(), 2);
  undo.Undo();
  EXPECT_EQ(doc.text(), u"start");
}

TEST_F(UndoRedo, CancelledTimersAndCopiesTakeNoCheckPoint) {
  CVLUndoRedo undo(&doc.stream, 5, timers);
  start(undo, u"start");
  doc.set(u"edit");
  undo.CheckPoint(0);
  CVLUndoRedo copy(undo);
  advance(2000);
  ASSERT_TRUE(pump());
  EXPECT_EQ(undo.GetUndoCount(), 2);
  EXPECT_EQ(copy.GetUndoCount(), 1);  // the copy had no timer of its own
  advance(2000);
  EXPECT_TRUE(queue_empty());

  // A timer whose message is under way when the check point is taken at once
  // is ignored when its message comes.
  undo.CheckPoint(0);
  advance(2000);
  platform::ThreadMessage msg;
  ASSERT_TRUE(platform::GetThreadMessage(msg, 10000));
  undo.CheckPoint(1);
  EXPECT_EQ(undo.GetUndoCount(), 3);
  EXPECT_FALSE(CVLUndoRedo::DispatchTimerMessage(msg));
  EXPECT_EQ(undo.GetUndoCount(), 3);
}

TEST(VLMemoryStream, ReadWriteSeekAndSize) {
  VLMemoryStream s;
  ULONG n = 0;
  EXPECT_EQ(s.Write("abcdef", 6, &n), S_OK);
  EXPECT_EQ(n, 6u);
  ULONGLONG pos = 0;
  EXPECT_EQ(s.Seek(-2, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 4u);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "ef");
  EXPECT_EQ(s.Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s.SetSize(3), S_OK);
  ULONGLONG size = 0;
  s.GetSize(&size);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(s.Read(buf, 8, &n), S_OK);  // past the end
  EXPECT_EQ(n, 0u);
}
