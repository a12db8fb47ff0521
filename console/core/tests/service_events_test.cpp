// Service events: records made by the sink, the frame's delays, and every
// kind applied to a wall.
#include <gtest/gtest.h>

#include <functional>

#include "core_test_util.h"
#include "platform/bstr.h"
#include "wallconsole/doc_commands.h"
#include "wallconsole/service_refresh.h"
#include "wallconsole/strings.h"

namespace {

struct Collector : IServiceEventPoster {
  std::vector<ServiceEventPtr> records;
  bool PostServiceEvent(ServiceEventPtr r) override {
    records.push_back(std::move(r));
    return true;
  }
};

VARIANT L(LONG x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4, v.lVal = x;
  return v;
}
VARIANT B(BYTE x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI1, v.bVal = x;
  return v;
}

HRESULT Fire(CControlEventSink& sink, DISPID id, std::vector<VARIANT> args) {
  // DISPPARAMS holds its arguments last first, so the tests can list them in natural order. The
  // vector is a copy, but a shallow one: a BSTR inside it still belongs to the caller, who clears
  // it.
  std::reverse(args.begin(), args.end());
  DISPPARAMS dp{args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
  return sink.Invoke(id, &dp);
}

TEST(ControlEventSink, EachEventBecomesItsRecord) {
  // Expected fields of the record. Where an event carries no command or value the record has -1; a
  // missing group, index or byte is 0.
  struct Case {
    DISPID id;
    std::vector<VARIANT> args;
    LONG kind, group, index, command, value;
    BYTE byte0;
  };
  // Id 12 splits by its byte: 1 and 255 give kind 12 with the byte kept, 0 gives kind 13. The
  // later ids listed here are therefore one below their kind, for example 13 becomes 14 and 33
  // becomes 34. Ids 4, 20 and 21 have tests of their own.
  const std::vector<Case> cases = {
      {1, {L(2), L(3)}, 0, 2, 3, -1, -1, 0},
      {2, {L(2), L(3), L(20)}, 1, 2, 3, 20, -1, 0},
      {3, {L(2), L(3), L(17)}, 2, 2, 3, 17, -1, 0},
      {5, {L(1), L(4), L(31), B(77)}, 5, 1, 4, 31, -1, 77},
      {10, {L(1), L(4), L(70), B(9)}, 10, 1, 4, 70, -1, 9},
      {11, {L(1), L(4), L(75), B(0xF0)}, 11, 1, 4, 75, -1, 0xF0},
      {12, {L(0), L(1), B(1)}, 12, 0, 1, -1, -1, 1},
      {12, {L(0), L(1), B(255)}, 12, 0, 1, -1, -1, 255},
      {12, {L(0), L(1), B(0)}, 13, 0, 1, -1, -1, 0},
      {13, {L(0), L(254), L(4)}, 14, 0, 254, 4, -1, 0},
      {14, {L(0), L(1)}, 15, 0, 1, -1, -1, 0},
      {15, {L(0), L(1)}, 16, 0, 1, -1, -1, 0},
      {16, {L(0), L(1)}, 17, 0, 1, -1, -1, 0},
      {17, {L(0), L(1)}, 18, 0, 1, -1, -1, 0},
      {18, {}, 19, 0, 0, -1, -1, 0},
      {19, {}, 20, 0, 0, -1, -1, 0},
      {22, {L(0), L(1)}, 23, 0, 1, -1, -1, 0},
      {23, {}, 24, 0, 0, -1, -1, 0},
      {24, {L(0), L(1)}, 25, 0, 1, -1, -1, 0},
      {25, {L(0), L(1), B(1)}, 26, 0, 1, -1, -1, 1},
      {26, {L(0), L(1), B(1)}, 27, 0, 1, -1, -1, 1},
      {27, {L(0), L(1), B(0)}, 28, 0, 1, -1, -1, 0},
      {28, {L(0), L(1), B(7)}, 29, 0, 1, -1, -1, 7},
      {29, {L(0), L(1), L(90)}, 30, 0, 1, 90, -1, 0},
      {30, {L(0), L(1), L(0x123456)}, 31, 0, 1, 0x123456, -1, 0},
      {31, {L(0), L(1), B(1)}, 32, 0, 1, -1, -1, 1},
      {32, {L(0), L(1), B(1)}, 33, 0, 1, -1, -1, 1},
      {33, {L(0), L(1), B(1)}, 34, 0, 1, -1, -1, 1},
  };
  for (const Case& c : cases) {
    Collector out;
    CControlEventSink sink(&out);
    EXPECT_EQ(Fire(sink, c.id, c.args), S_OK) << c.id;
    // Must stop the test on failure, since the next line takes the first record.
    ASSERT_EQ(out.records.size(), 1u) << c.id;
    const ServiceEventRecord& r = *out.records[0];
    EXPECT_EQ(r.kind, c.kind) << c.id;
    EXPECT_EQ(r.group, c.group) << c.id;
    EXPECT_EQ(r.index, c.index) << c.id;
    EXPECT_EQ(r.command, c.command) << c.id;
    EXPECT_EQ(r.value, c.value) << c.id;
    EXPECT_EQ(r.bytes[0], c.byte0) << c.id;
  }
}

TEST(ControlEventSink, MultiScaleGivesTwoRecordsAndServerModeNone) {
  Collector out;
  CControlEventSink sink(&out);
  // The four bytes land in bytes[0] to bytes[3] in argument order and the last argument, 26, in
  // value. The second record, kind 4, is the follow-up that may read the panel again once the
  // first has been applied.
  EXPECT_EQ(Fire(sink, 4, {L(1), L(2), B(3), B(2), B(5), B(4), L(26)}), S_OK);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0]->kind, 3);
  EXPECT_EQ(out.records[0]->value, 26);
  EXPECT_EQ(out.records[0]->bytes[0], 3);
  EXPECT_EQ(out.records[0]->bytes[1], 2);
  EXPECT_EQ(out.records[0]->bytes[2], 5);
  EXPECT_EQ(out.records[0]->bytes[3], 4);
  EXPECT_EQ(out.records[1]->kind, 4);
  EXPECT_EQ(out.records[1]->group, 1);
  // The event is accepted with S_OK but makes no record, so the count stays at two.
  EXPECT_EQ(Fire(sink, 21, {L(1)}), S_OK);
  EXPECT_EQ(out.records.size(), 2u);
}

TEST(ControlEventSink, OpenPortFailCarriesThePortEvenEmpty) {
  Collector out;
  CControlEventSink sink(&out);
  for (const char16_t* port : {u"COM7", u""}) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR, v.bstrVal = SysAllocString(port);
    EXPECT_EQ(Fire(sink, 20, {v}), S_OK);
    // Freed before the records are examined, so the text compared below has to be the record's own
    // copy.
    VariantClear(&v);
  }
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0]->kind, 21);
  EXPECT_EQ(out.records[0]->text, CString(u"COM7"));
  EXPECT_TRUE(out.records[1]->text.IsEmpty());
}

TEST(ControlEventSink, MalformedArgumentsPostNothing) {
  Collector out;
  CControlEventSink sink(&out);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR, text.bstrVal = SysAllocString(u"x");
  // One argument short. The two calls after it have the right count but a wrong type: text where a
  // byte belongs, and a number where the port name belongs.
  EXPECT_EQ(Fire(sink, 12, {L(0), L(1)}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Fire(sink, 12, {L(0), L(1), text}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Fire(sink, 20, {L(3)}), DISP_E_TYPEMISMATCH);
  VariantClear(&text);
  EXPECT_TRUE(out.records.empty());
  // Without a main window the event is dropped.
  CControlEventSink orphan(nullptr);
  // Calls the handler directly, past the argument checks, with no poster to give the record to.
  orphan.onSetPower(0, 1, 1);
}

// ---- the frame's queue ----

struct QueueHost : ServiceEventQueue::Host {
  bool document = true;
  std::vector<std::pair<LONG, uint64_t>> applied;  // kind, time
  std::vector<bool> waitWindow;
  // Must be set before a record is applied, because the time is read from it.
  const ManualConsoleClock* clock = nullptr;
  bool HasDocument() override { return document; }
  // Takes the record by value, so it is freed on return; only its kind and the time are kept.
  void ApplyServiceEvent(ServiceEventPtr r) override { applied.push_back({r->kind, clock->NowMs()}); }
  void ShowWaitWindow(bool show) override { waitWindow.push_back(show); }
};

// The queue tests set the kind alone and leave the other fields at their defaults.
ServiceEventPtr Record(LONG kind) {
  auto r = std::make_unique<ServiceEventRecord>();
  r->kind = kind;
  return r;
}

TEST(ServiceEventQueue, DelaysByKindAndKeepsTheWaitWindowUp) {
  ManualConsoleClock clock;
  ConsoleTimerQueue timers(clock);
  QueueHost host;
  host.clock = &clock;
  ServiceEventQueue queue(timers, host);
  queue.PostServiceEvent(Record(kEvPowerOn));
  // Power on has no delay: it is applied inside the post call, before the timers are run.
  ASSERT_EQ(host.applied.size(), 1u);
  EXPECT_EQ(host.applied[0].second, 0u);
  EXPECT_FALSE(queue.WaitWindowShown());

  queue.PostServiceEvent(Record(kEvPowerOff));
  EXPECT_TRUE(queue.WaitWindowShown());
  // The window outlasts the record: 1000 ms until the power off is applied and 1000 ms more before
  // it is hidden.
  EXPECT_EQ(queue.WaitCounter(), 2000);
  // Running 999 ms and then 1 ms pins the delay to the exact millisecond.
  timers.RunFor(clock, 999);
  EXPECT_EQ(host.applied.size(), 1u);
  timers.RunFor(clock, 1);
  ASSERT_EQ(host.applied.size(), 2u);
  EXPECT_EQ(host.applied[1], std::make_pair(LONG(kEvPowerOff), uint64_t(1000)));
  EXPECT_TRUE(queue.WaitWindowShown());
  timers.RunFor(clock, 1000);
  EXPECT_FALSE(queue.WaitWindowShown());
  // One show and one hide: the window is not shown again when the record is applied.
  EXPECT_EQ(host.waitWindow, (std::vector<bool>{true, false}));

  queue.PostServiceEvent(Record(kEvTrackingAuto));
  // Posted at 2000 ms, tracking gets a delay of 8000 ms, so it is applied at 10000 ms and the
  // window goes at 11000 ms.
  timers.RunFor(clock, 7999);
  EXPECT_EQ(host.applied.size(), 2u);
  EXPECT_TRUE(queue.WaitWindowShown());
  timers.RunFor(clock, 1);
  EXPECT_EQ(host.applied.size(), 3u);
  timers.RunFor(clock, 1000);
  EXPECT_FALSE(queue.WaitWindowShown());
  EXPECT_EQ(timers.Pending(), 0u);
}

TEST(ServiceEventQueue, WaitingRecordsAreFreedNotAppliedWhenTheQueueGoes) {
  ManualConsoleClock clock;
  ConsoleTimerQueue timers(clock);
  QueueHost host;
  host.clock = &clock;
  {
    ServiceEventQueue queue(timers, host);
    queue.PostServiceEvent(Record(kEvReset));
    queue.PostServiceEvent(Record(kEvSetMode));
    EXPECT_EQ(queue.Waiting(), 2u);
  }
  // The queue takes its timers with it. One left behind would fire into a destroyed queue.
  EXPECT_EQ(timers.Pending(), 0u);
  timers.RunFor(clock, 10000);
  EXPECT_TRUE(host.applied.empty());
  // Without a document a record is freed at once.
  host.document = false;
  ServiceEventQueue queue(timers, host);
  // Power on would be applied at once if there were a document, so an empty list shows that it was
  // dropped. The post still reports success.
  EXPECT_TRUE(queue.PostServiceEvent(Record(kEvPowerOn)));
  EXPECT_EQ(queue.Waiting(), 0u);
  EXPECT_TRUE(host.applied.empty());
}

// ---- applying records ----

struct FakeControl : IPanelControl {
  // Eleven bytes, one more than a panel stores, so a test can see that the first ten are taken and
  // the rest ignored.
  std::vector<BYTE> serial{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  int fullInfoCalls = 0;
  HRESULT saveResult = S_OK;
  HRESULT saveConfiguration(CString& text) override {
    // The text is filled in whatever result is returned, so the result alone decides whether a
    // caller uses it.
    text = u"<map rows=\"1\" cols=\"1\"><group port=\"COM1\"><panel id=\"1\" row=\"0\" col=\"0\"/></group></map>";
    return saveResult;
  }
  HRESULT getSerialNumber(LONG, LONG, VARIANT* out) override {
    // A new array for each call; it passes to the caller inside the VARIANT, and the caller has to
    // clear it.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(serial.size()));
    std::memcpy(sa->pvData, serial.data(), serial.size());
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = sa;
    return S_OK;
  }
  HRESULT getFullPanelInfo(LONG, LONG, VARIANT*) override {
    // The read is counted and then fails, so it shows that a reread was tried without changing the
    // wall.
    ++fullInfoCalls;
    return E_FAIL;
  }
};

// Requests are only noted, never carried out, so the document stays attached after a disconnect
// has been posted.
struct PageHost : IServiceEventHost {
  int refreshes = 0;
  int closes = 0;
  std::vector<UINT> commands;
  void RefreshAdjustmentPages() override { ++refreshes; }
  void PostCommand(UINT id) override { commands.push_back(id); }
  void CloseAttachedConfiguration() override { ++closes; }
};

// A 2x2 wall: group 0 holds ids 1 and 2 (row 0), group 3 ids 1 and 2 (row 1).
struct ApplyFixture : ::testing::Test {
  cctest::RecordingUi ui;
  CClientDoc doc{cctest::Registry(), &ui};
  FakeControl control;
  PageHost host;
  void SetUp() override {
    cctest::MakeWall(doc.m_panels, 2, 2);
    for (DWORD c = 0; c < 2; ++c) {
      // Both rows use ids 1 and 2, so an id says nothing without its group, and a lookup that
      // ignored the group would reach the wrong row.
      doc.m_panels.GetPanel(0, c)->index = BYTE(c + 1);
      doc.m_panels.GetPanel(1, c)->index = BYTE(c + 1);
      doc.m_panels.GetPanel(1, c)->group = 3;
      doc.m_panels.GetPanel(1, c)->port = u"COM4";
    }
    // Ids and groups were changed after MakeWall built its map, so lookups need a new one.
    doc.m_panels.RebuildIndexMap();
    // Cleared once the wall is built, so that a set flag later comes from the event under test.
    doc.SetModifiedFlag(false);
    doc.SetControl(cctest::Unowned(control));
  }
  // The control is destroyed before the document, so the document must let go of it first.
  void TearDown() override { doc.SetControl(nullptr); }
  // The defaults match what the sink puts in a record for an event without a command or value.
  void Apply(LONG kind, LONG group, LONG index, LONG command = -1, LONG value = -1, BYTE b0 = 0) {
    auto r = std::make_unique<ServiceEventRecord>();
    r->kind = kind, r->group = group, r->index = index, r->command = command, r->value = value, r->bytes[0] = b0;
    ApplyServiceEvent(doc, &control, host, std::move(r));
  }
  _OnePanelInfo3& P(DWORD row, DWORD col) { return *doc.m_panels.GetPanel(row, col); }
};

TEST_F(ApplyFixture, EveryPanelKindChangesItsField) {
  struct Case {
    LONG kind, command, value;
    BYTE b0;
    std::function<bool(const _OnePanelInfo3&)> changed;
    bool modified;
  };
  // Some kinds do more than copy a value. Tracking command 75 writes tracking[1] and reads the
  // byte as signed, so 0xFE becomes -2. Global offset sets flag 0x10 and also clears bit 0x800 of
  // the source mask. A custom pattern stores its colour and selects pattern 95. The last two kinds
  // leave the document unmodified.
  const std::vector<Case> cases = {
      {kEvSetMode, 17, -1, 0, [](auto& r) { return r.mode == 17; }, true},
      {kEvMultiScale, -1, 27, 2, [](auto& r) { return r.source == 27 && r.multiscaleCols == 2; }, true},
      {kEvGraphicsUserMode, 31, -1, 99, [](auto& r) { BYTE v; return r.GetSetting(31, v) == S_OK && v == 99; }, true},
      {kEvTrackingManual, 75, -1, 0xFE, [](auto& r) { return r.tracking[1] == -2; }, true},
      {kEvPowerOn, -1, -1, 5, [](auto& r) { return r.state == 2; }, true},
      {kEvPowerOff, -1, -1, 0, [](auto& r) { return r.state == 0; }, true},
      {kEvTestPattern, 6, -1, 0, [](auto& r) { return r.pattern == 6; }, true},
      {kEvBusy, -1, -1, 0, [](auto& r) { return r.state == 3; }, true},
      {kEvInit, -1, -1, 0, [](auto& r) { return r.state == 1; }, true},
      {kEvUnknown, -1, -1, 0, [](auto& r) { return r.state == 4; }, true},
      {kEvSerialNumber, -1, -1, 0, [](auto& r) { return r.ext10[0] == 1 && r.ext10[9] == 10; }, true},
      {kEvAutoPower, -1, -1, 1, [](auto& r) { return (r.flags & 0x04) != 0; }, true},
      {kEvGlobalOffset, -1, -1, 1, [](auto& r) { return (r.flags & 0x10) && !(r.sourceMask & 0x800); }, true},
      {kEvVideoWindowSize, -1, -1, 7, [](auto& r) { return r.extByte == 7; }, true},
      {kEvCustomPattern, 0x123456, -1, 0, [](auto& r) { return r.extColor == 0x123456 && r.pattern == 95; }, true},
      {kEvTx, -1, -1, 1, [](auto& r) { return (r.flags & 0x80) != 0; }, true},
      {kEvApl, -1, -1, 1, [](auto& r) { return (r.flags & 0x40) != 0; }, true},
      {kEvStudioMode, -1, -1, 1, [](auto& r) { return (r.flags & 0x20) != 0; }, true},
      {kEvAlwaysPower, -1, -1, 1, [](auto&) { return true; }, false},
      {kEvPositionMove, 90, -1, 0, [](auto&) { return true; }, false},
  };
  for (const Case& c : cases) {
    // Run again for each case, mainly to clear the modified flag the case before may have left.
    SetUp();
    // A powered panel, so that power off, busy, init and unknown each have to move it to another
    // state. The mask bit is set so that global offset has something to clear.
    P(0, 1).state = 2;
    P(0, 1).sourceMask = 0x800;
    const _OnePanelInfo3 before = P(0, 1);
    Apply(c.kind, 0, 2, c.command, c.value, c.b0);
    EXPECT_TRUE(c.changed(P(0, 1))) << c.kind;
    EXPECT_EQ(doc.IsModified(), c.modified) << c.kind;
    // The neighbour has id 1 in the same group and must not be touched by an event for id 2.
    EXPECT_EQ(P(0, 0).state, 0) << c.kind;
    EXPECT_EQ(doc.StatusText(), ConsoleString(IDS_OPERATION_COMPLETED)) << c.kind;
    (void)before;
  }
}

TEST_F(ApplyFixture, Index254AppliesToTheWholeGroupOnly) {
  Apply(kEvPowerOn, 3, 254, -1, -1, 1);
  EXPECT_EQ(P(1, 0).state, 2);
  EXPECT_EQ(P(1, 1).state, 2);
  // Group 0 holds the same ids, so this shows that 254 is limited to the group named in the event.
  EXPECT_EQ(P(0, 0).state, 0);
  EXPECT_EQ(P(0, 1).state, 0);
  Apply(kEvTx, 3, 254, -1, -1, 1);
  EXPECT_TRUE(P(1, 0).flags & 0x80);
  EXPECT_TRUE(P(1, 1).flags & 0x80);
  EXPECT_FALSE(P(0, 0).flags & 0x80);
}

// The views are told which cells changed: the panel an event names, every
// panel of the group for index 254; nothing for a change the grid does not
// show; everything for a reloaded wall.
TEST_F(ApplyFixture, TheViewsRedrawTheCellsOfThePanelsAnEventChanged) {
  // Collects the cells of all hints so far and then forgets them, so each check sees only the
  // events since the one before.
  auto places = [&] {
    std::vector<std::pair<DWORD, DWORD>> got;
    for (const PanelUpdateHint& h : ui.hintedUpdates)
      for (const _PanelSelectionInfo& p : h.positions) got.push_back({p.row, p.col});
    ui.hintedUpdates.clear();
    return got;
  };
  using Places = std::vector<std::pair<DWORD, DWORD>>;
  Apply(kEvPowerOn, 0, 2, -1, -1, 1);
  EXPECT_EQ(places(), (Places{{0, 1}}));
  Apply(kEvInit, 3, 254);
  EXPECT_EQ(places(), (Places{{1, 0}, {1, 1}}));
  Apply(kEvTestPattern, 3, 1, 6);  // the pattern is not on the grid
  Apply(kEvPowerOn, 0, 9, -1, -1, 1);  // no such panel
  EXPECT_EQ(places(), Places{});
  EXPECT_EQ(ui.fullUpdates, 0);
  control.saveResult = S_OK;
  Apply(kEvLoadConfiguration, 0, 0);
  EXPECT_EQ(places(), Places{});
  // The reload replaces the wall, so old cell positions mean nothing; the views get one full
  // update and no hints.
  EXPECT_EQ(ui.fullUpdates, 1);
}

TEST_F(ApplyFixture, ValuesOutOfRangeChangeNothing) {
  struct Case {
    LONG kind, group, index, command, value;
    BYTE b0;
  };
  // Several values would look valid if they were cut down to their field's size: group 256 would
  // become 0, index 0x101 would become 1 and source 0x10018 would become 0x18. Each would then
  // reach panel (0, 0), so the range must be checked before narrowing.
  const std::vector<Case> cases = {
      {kEvSetMode, 0, 1, 99, -1, 0},            // no such mode
      {kEvMultiScale, 0, 1, -1, 0x10018, 2},    // source beyond 16 bits
      {kEvGraphicsUserMode, 0, 1, 56, -1, 9},   // a video command in a graphics event
      {kEvTrackingManual, 0, 1, 73, -1, 9},     // no tracking command
      {kEvTestPattern, 0, 1, 200, -1, 0},
      {kEvVideoWindowSize, 0, 1, -1, -1, 11},
      {kEvCustomPattern, 0, 1, -5, -1, 0},
      {kEvPowerOn, 256, 1, -1, -1, 1},          // group beyond 8 bits
      {kEvPowerOn, 0, 255, -1, -1, 1},          // index beyond 254
      {kEvPowerOn, 0, 0x101, -1, -1, 1},
      {kEvPowerOn, 0, 9, -1, -1, 1},            // no such panel
      {40, 0, 1, -1, -1, 1},                    // no such kind
      {-1, 0, 1, -1, -1, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<BYTE> before;
    // Comparing the written form covers many fields at once; the state is checked separately
    // below.
    doc.m_panels.GetPanel(0, 0)->WritePanelBlob(before);
    Apply(c.kind, c.group, c.index, c.command, c.value, c.b0);
    std::vector<BYTE> after;
    doc.m_panels.GetPanel(0, 0)->WritePanelBlob(after);
    EXPECT_EQ(before, after) << c.kind;
    EXPECT_EQ(P(0, 0).state, 0) << c.kind;
    EXPECT_FALSE(doc.IsModified()) << c.kind;
  }
  // A serial number array shorter than ten bytes is refused too.
  control.serial.resize(9);
  Apply(kEvSerialNumber, 0, 1);
  // The control's first byte is 1, so a 0 here shows that nothing was copied from the short array.
  EXPECT_EQ(P(0, 0).ext10[0], 0);
}

TEST_F(ApplyFixture, PictureValueOfAnUnselectedPanelOnlyMarksModified) {
  Apply(kEvGraphicsWhiteBalance, 0, 1, 36, -1, 12);
  EXPECT_TRUE(doc.IsModified());
  // Nothing is selected yet, so the adjustment pages do not show this panel and need no refresh.
  EXPECT_EQ(host.refreshes, 0);
  cctest::Select(doc.m_panels, {{0, 0}});
  Apply(kEvGraphicsWhiteBalance, 0, 1, 36, -1, 13);
  EXPECT_EQ(host.refreshes, 1);
}

TEST_F(ApplyFixture, FollowUpRereadsOnlyWithAutoRequestData) {
  doc.m_settings.autoRequestData = 0;
  Apply(kEvMultiScaleFollowUp, 0, 1);
  EXPECT_EQ(control.fullInfoCalls, 0);
  doc.m_settings.autoRequestData = 1;
  Apply(kEvMultiScaleFollowUp, 0, 1);
  // One read for the event sent with the setting on; the earlier event with it off added none.
  EXPECT_EQ(control.fullInfoCalls, 1);
}

// A configuration closed by another console is told first, then let go and
// the list offered again; a port the service cannot open is told, then the
// configuration is closed on the service.  Both act after the handler.
TEST_F(ApplyFixture, ClosedConfigurationAndPortFailureAreToldThenActedOnAfterTheHandler) {
  doc.m_panels.name = CComBSTR(u"Lobby wall");
  Apply(kEvCloseConfiguration, 0, 0);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], CString(u"The configuration 'Lobby wall' was closed on the server."));
  // The order matters: the old configuration has to be let go before the list is offered.
  EXPECT_EQ(host.commands, (std::vector<UINT>{ID_DISCONNECT, ID_CONNECT_LAST}));
  // Still attached, because the disconnect is only posted. The handler was given the control and
  // must be able to return before it goes.
  EXPECT_TRUE(doc.IsConnected());
  host.commands.clear();
  // Built by hand, since Apply has no parameter for the text.
  auto r = std::make_unique<ServiceEventRecord>();
  r->kind = kEvOpenPortFail;
  r->text = u"COM9";
  ApplyServiceEvent(doc, &control, host, std::move(r));
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_EQ(ui.errors[1], CString(u"Cannot open port COM9.\nClosing configuration."));
  EXPECT_EQ(host.closes, 1);
  EXPECT_TRUE(host.commands.empty());
  // Offline there is nothing to close.
  doc.SetControl(nullptr);
  // The earlier record was moved away, so a new one is needed.
  r = std::make_unique<ServiceEventRecord>();
  r->kind = kEvOpenPortFail;
  r->text = u"COM9";
  ApplyServiceEvent(doc, nullptr, host, std::move(r));
  EXPECT_EQ(host.closes, 1);
}

// The service's configuration text replaces the wall only with S_OK: S_FALSE
// is no success.
TEST_F(ApplyFixture, AReloadTakesTheTextOnlyWithSOk) {
  // S_FALSE passes the SUCCEEDED test, so the result has to be compared with S_OK itself. The
  // control supplies its 1 x 1 text here too, yet the wall keeps its two rows.
  control.saveResult = S_FALSE;
  Apply(kEvLoadConfiguration, 0, 0);
  EXPECT_EQ(doc.m_panels.GetRows(), 2u);
  EXPECT_FALSE(doc.IsModified());
  control.saveResult = S_OK;
  Apply(kEvLoadConfiguration, 0, 0);
  EXPECT_EQ(doc.m_panels.GetRows(), 1u);
  // A wall taken from the service counts as a change to the document, as a panel event does.
  EXPECT_TRUE(doc.IsModified());
}

}  // namespace
