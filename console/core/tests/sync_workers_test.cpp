// The synchronisation workers over a fake service: the calls of the full
// synchronisation stage by stage, the partial one reading panels back, the
// refusals, and how a worker stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core_test_util.h"
#include "wallconsole/connection.h"
#include "wallconsole/doc_commands.h"

namespace {

using wallmodel::kFlagSelected;

// The control object a worker gets: it logs every call ("name group index
// value...") and answers through `answer` (call number -> result), which may
// hold the worker.
struct WorkerControl : IPanelControl {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::thread::id thread;
  std::function<HRESULT(size_t)> answer;
  std::map<LONG, std::vector<BYTE>> blocks;  // index -> getFullPanelInfo's block

  HRESULT Call(std::string text) {
    size_t n;
    {
      std::lock_guard lock(mutex);
      n = calls.size();
      calls.push_back(std::move(text));
      thread = std::this_thread::get_id();
    }
    return answer ? answer(n) : S_OK;
  }
  static std::string Text(const char* name, std::initializer_list<LONG> values) {
    std::string s = name;
    for (LONG v : values) s += " " + std::to_string(v);
    return s;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }

  HRESULT setMultiScaleSync(LONG g, LONG i, BYTE w, BYTE h, BYTE p, BYTE m, LONG s) override {
    return Call(Text("multiScale", {g, i, w, h, p, m, s}));
  }
  HRESULT TestPattern(LONG g, LONG i, LONG p) override { return Call(Text("pattern", {g, i, p})); }
  HRESULT setTrackingManual(LONG g, LONG i, LONG c, signed char d) override {
    return Call(Text("tracking", {g, i, c, d}));
  }
  HRESULT setPictureControlGraphicsRGBYUV(LONG g, LONG i, LONG c, BYTE d) override {
    return Call(Text("rgbYuv", {g, i, c, d}));
  }
  HRESULT setPictureControlGraphicsUserMode(LONG g, LONG i, LONG c, BYTE d) override {
    return Call(Text("userMode", {g, i, c, d}));
  }
  HRESULT setPictureControlGraphicsWhiteBalance(LONG g, LONG i, LONG c, BYTE d) override {
    return Call(Text("whiteBalance", {g, i, c, d}));
  }
  HRESULT setPictureControlVideoUserMode(LONG g, LONG i, LONG c, BYTE d) override {
    return Call(Text("videoUserMode", {g, i, c, d}));
  }
  HRESULT setPictureControlVideoWhiteBalance(LONG g, LONG i, LONG c, BYTE d) override {
    return Call(Text("videoWhiteBalance", {g, i, c, d}));
  }
  HRESULT setPictureControlVideoComponentCompositeData(LONG g, LONG i, LONG c, BYTE d) override {
    return Call(Text("component", {g, i, c, d}));
  }
  HRESULT setModeSync(LONG g, LONG i, LONG m) override { return Call(Text("mode", {g, i, m})); }
  HRESULT setAutoPower(LONG g, LONG i, BYTE s) override { return Call(Text("autoPower", {g, i, s})); }
  HRESULT setGlobalOffset(LONG g, LONG i, BYTE s) override { return Call(Text("globalOffset", {g, i, s})); }
  HRESULT setVideoWindowSize(LONG g, LONG i, BYTE s) override { return Call(Text("windowSize", {g, i, s})); }
  HRESULT setAPL(LONG g, LONG i, BYTE s) override { return Call(Text("apl", {g, i, s})); }
  HRESULT setStudioMode(LONG g, LONG i, BYTE s) override { return Call(Text("studio", {g, i, s})); }
  HRESULT getFullPanelInfo(LONG g, LONG i, VARIANT* v) override {
    const HRESULT hr = Call(Text("fullInfo", {g, i}));
    auto it = blocks.find(i);
    if (hr != S_OK || it == blocks.end()) return hr == S_OK ? E_FAIL : hr;
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(it->second.size()));
    std::memcpy(sa->pvData, it->second.data(), it->second.size());
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = sa;
    return S_OK;
  }
};

// The document's own control object (the UI thread's), and a service whose
// manager hands each worker a control object of its own.
struct UiControl : IPanelControl {
  HRESULT getID(LONG* id) override {
    *id = 42;
    return S_OK;
  }
  HRESULT Advise(CControlEventSink*, DWORD* cookie) override {
    *cookie = 1;
    return S_OK;
  }
  HRESULT Unadvise(DWORD) override { return S_OK; }
};

struct SyncService : IServiceFactory, IConfigManager {
  std::mutex mutex;
  HRESULT createResult = S_OK;
  HRESULT connectResult = S_OK;
  std::vector<std::string> reached;  // "machine id"
  CString machine;
  std::shared_ptr<WorkerControl> next = std::make_shared<WorkerControl>();
  std::weak_ptr<WorkerControl> handed;

  HRESULT CreateConfigManager(const CString& m, std::unique_ptr<IConfigManager>& out) override {
    machine = m;
    if (FAILED(createResult)) return createResult;
    out = std::make_unique<cctest::ManagerRef>(*this);
    return S_OK;
  }
  HRESULT getConfigCount(LONG*) override { return E_NOTIMPL; }
  HRESULT getConfigDescription(LONG, CString&, CString&, CString&, LONG*) override { return E_NOTIMPL; }
  HRESULT connectToConfig(LONG id, std::shared_ptr<IPanelControl>& c) override {
    std::lock_guard lock(mutex);
    reached.push_back(machine.utf8() + " " + std::to_string(id));
    if (connectResult != S_OK) return connectResult;
    handed = next;
    c = std::move(next);  // the service keeps no reference
    return S_OK;
  }
  HRESULT addConfig(std::shared_ptr<IPanelControl>&) override { return E_NOTIMPL; }
  HRESULT closeConfig(LONG) override { return E_NOTIMPL; }
};

struct ProgressUi : IConnectionUi {
  std::vector<std::pair<UINT, LONG>> progress;
  std::vector<UINT> posted;
  void SyncProgress(UINT code, LONG count) override { progress.push_back({code, count}); }
  void PostCommand(UINT id) override { posted.push_back(id); }
};

struct Sync : ::testing::Test {
  cctest::RecordingUi ui;
  CClientDoc doc{cctest::Registry(), &ui};
  SyncService service;
  ProgressUi frame;
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  std::unique_ptr<ServiceConnection> connection =
      std::make_unique<ServiceConnection>(doc, service, nullptr, &frame, &timers);
  std::shared_ptr<WorkerControl> worker = service.next;

  // A wall of three panels on group 2: ids 1 (PC source, on), 2 (DVI
  // source, busy) and 3 (off: not live).
  void SetUp() override {
    cctest::MakeWall(doc.m_panels, 1, 3);
    for (DWORD c = 0; c < 3; ++c) doc.m_panels.GetPanel(0, c)->group = 2;
    _OnePanelInfo3& a = *doc.m_panels.GetPanel(0, 0);
    _OnePanelInfo3& b = *doc.m_panels.GetPanel(0, 1);
    a.source = 25, a.state = 2, a.mode = 16, a.pattern = 9, a.extByte = 3;
    a.flags |= kFlagAutoPower | kFlagApl;
    a.multiscaleCols = 2, a.multiscaleRows = 1, a.multiscaleIndex = 1, a.multiscaleGroup = 4;
    const signed char tracking[] = {3, 4, 5, -6};
    std::copy(std::begin(tracking), std::end(tracking), a.tracking);
    b.source = 24, b.state = 3, b.mode = 15, b.pattern = 8;
    b.flags |= kFlagGlobalOffset | kFlagStudioMode;
    doc.m_panels.RebuildIndexMap();
    connection->SetSyncPauseMs(0);
    ASSERT_EQ(connection->Attach(std::make_shared<UiControl>(), 42, u"wallhost"), 0);
  }
  void TearDown() override { connection.reset(); }

  // Delivers the worker's reports until it has finished and nothing is left.
  void RunToEnd() {
    for (int i = 0; i < 20000; ++i) {
      const bool running = connection && connection->SyncRunning();
      timers.Pump();
      if (!running && timers.NextDueIn() != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the worker did not end";
  }
  // Holds the worker in its first call until `release` is set or the sync
  // flag is cleared.
  std::atomic<bool> release{false};
  void HoldFirstCall() {
    worker->answer = [this](size_t n) {
      if (n == 0)
        for (int i = 0; i < 20000 && !release && doc.m_syncRunning; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return S_OK;
    };
  }
  size_t Steps() const {
    size_t n = 0;
    for (auto& [code, count] : frame.progress) n += code == kSyncStep;
    return n;
  }
};

TEST_F(Sync, FullSendsTheDocumentsSettingsStageByStage) {
  ASSERT_EQ(connection->SyncPanels(kSyncFull), S_OK);
  RunToEnd();

  // The expected calls, from the stages' table: panel 1 has a PC source
  // (25), panel 2 a DVI source (24); tracking goes to PC sources, RGB/YUV
  // to PC and DTV, the graphics pages to DVI, PC and DTV, the video pages
  // to none of them.
  const _OnePanelInfo3& a = *doc.m_panels.GetPanel(0, 0);
  const _OnePanelInfo3& b = *doc.m_panels.GetPanel(0, 1);
  auto value = [](const _OnePanelInfo3& r, LONG command) {
    BYTE v = 0;
    EXPECT_EQ(r.GetSetting(command, v), S_OK);
    return LONG(v);
  };
  std::vector<std::string> want = {"multiScale 2 1 2 1 1 4 25", "multiScale 2 2 1 1 1 0 24", "pattern 2 1 9",
                                   "pattern 2 2 8"};
  for (LONG c : {0x4A, 0x4B, 0x4C, 0x4D})
    want.push_back(WorkerControl::Text("tracking", {2, 1, c, a.tracking[c - 0x4A]}));
  for (LONG c : {0x2D, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32})
    want.push_back(WorkerControl::Text("rgbYuv", {2, 1, c, value(a, c)}));
  for (LONG c = 0x1E; c <= 0x22; ++c)
    for (auto* r : {&a, &b}) want.push_back(WorkerControl::Text("userMode", {2, r->index, c, value(*r, c)}));
  for (LONG c = 0x23; c <= 0x2C; ++c)
    for (auto* r : {&a, &b}) want.push_back(WorkerControl::Text("whiteBalance", {2, r->index, c, value(*r, c)}));
  for (const char* tail : {"mode 2 1 16", "mode 2 2 15", "autoPower 2 1 4", "autoPower 2 2 0", "globalOffset 2 1 0",
                           "globalOffset 2 2 16", "windowSize 2 1 3", "windowSize 2 2 0", "apl 2 1 64", "apl 2 2 0",
                           "studio 2 1 0", "studio 2 2 32"})
    want.push_back(tail);
  EXPECT_EQ(worker->Calls(), want);
  EXPECT_NE(worker->thread, std::this_thread::get_id());
  EXPECT_EQ(service.reached, std::vector<std::string>{"wallhost 42"});

  // Progress: the start with 57 steps a panel, one step per panel and call
  // of stages 1, 2 and 10 to 15 and per panel and round of stages 3 to 9
  // (4 + 44 rounds), the end.
  ASSERT_FALSE(frame.progress.empty());
  EXPECT_EQ(frame.progress.front(), (std::pair<UINT, LONG>{kSyncFullStart, 2 * 57}));
  EXPECT_EQ(frame.progress.back(), (std::pair<UINT, LONG>{kSyncFinished, 0}));
  EXPECT_EQ(Steps(), size_t(2 * (2 + 4 + 44 + 6)));
  EXPECT_FALSE(connection->SyncRunning());
}

TEST_F(Sync, PartialReadsLivePanelsBackKeepingTheirSelection) {
  _OnePanelInfo3 fresh = *doc.m_panels.GetPanel(0, 0);
  fresh.mode = 17;
  fresh.pattern = 12;
  fresh.flags = SHORT(fresh.flags & ~kFlagSelected);
  ASSERT_EQ(fresh.WritePanelBlob(worker->blocks[1]), S_OK);
  doc.m_panels.GetPanel(0, 0)->flags |= kFlagSelected;
  doc.SetModifiedFlag(false);
  // Panel 2's read fails: it keeps its record and the worker goes on.

  ASSERT_EQ(connection->SyncPanels(kSyncPartial), S_OK);
  RunToEnd();

  EXPECT_EQ(worker->Calls(), (std::vector<std::string>{"fullInfo 2 1", "fullInfo 2 2"}));
  const _OnePanelInfo3& a = *doc.m_panels.GetPanel(0, 0);
  EXPECT_EQ(a.mode, 17);
  EXPECT_EQ(a.pattern, 12);
  EXPECT_TRUE(a.flags & kFlagSelected);
  EXPECT_EQ(doc.m_panels.GetPanel(0, 1)->mode, 15);
  EXPECT_TRUE(doc.IsModified());
  const std::vector<std::pair<UINT, LONG>> want = {
      {kSyncPartialStart, 2}, {kSyncStep, 1}, {kSyncStep, 1}, {kSyncFinished, 0}};
  EXPECT_EQ(frame.progress, want);
}

TEST_F(Sync, NoLivePanelStartsAndEndsAtOnce) {
  for (DWORD c = 0; c < 3; ++c) doc.m_panels.GetPanel(0, c)->state = 0;
  ASSERT_EQ(connection->SyncPanels(kSyncPartial), S_OK);
  RunToEnd();
  EXPECT_TRUE(worker->Calls().empty());
  EXPECT_EQ(frame.progress, (std::vector<std::pair<UINT, LONG>>{{kSyncPartialStart, 0}, {kSyncFinished, 0}}));
}

// A worker runs until its end has been delivered on the UI thread: a second
// one started before would have its reports come before the first one's end.
TEST_F(Sync, AWorkerRunsUntilItsEndIsDelivered) {
  for (DWORD c = 0; c < 3; ++c) doc.m_panels.GetPanel(0, c)->state = 0;
  auto posts = std::make_shared<std::atomic<int>>(0);
  timers.SetWakeup([posts] { ++*posts; });  // the worker posts its start, then its end
  ASSERT_EQ(connection->SyncPanels(kSyncPartial), S_OK);
  for (int i = 0; i < 20000 && *posts < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(*posts, 2);
  EXPECT_TRUE(connection->SyncRunning());
  EXPECT_EQ(connection->SyncPanels(kSyncPartial), HRESULT_FROM_WIN32(ERROR_BUSY));
  timers.Pump();
  EXPECT_FALSE(connection->SyncRunning());
  EXPECT_EQ(frame.progress, (std::vector<std::pair<UINT, LONG>>{{kSyncPartialStart, 0}, {kSyncFinished, 0}}));
  EXPECT_EQ(connection->SyncPanels(kSyncPartial), S_OK);
  RunToEnd();
  EXPECT_EQ(frame.progress.back(), (std::pair<UINT, LONG>{kSyncFinished, 0}));
}

TEST_F(Sync, RefusedWithoutAWorker) {
  // Another mode: refused, the flag as the caller left it.
  EXPECT_EQ(connection->SyncPanels(2), E_INVALIDARG);
  EXPECT_EQ(doc.m_syncRunning, 1);
  // Offline: no configuration to synchronise.
  connection->DisconnectFromService(FALSE);
  EXPECT_EQ(connection->SyncPanels(kSyncFull), E_FAIL);
  EXPECT_FALSE(connection->SyncRunning());
  EXPECT_TRUE(service.reached.empty());
}

TEST_F(Sync, AtMostOneWorkerAndItWorksOnItsOwnCopy) {
  HoldFirstCall();
  ASSERT_EQ(connection->SyncPanels(kSyncFull), S_OK);
  EXPECT_EQ(connection->SyncPanels(kSyncPartial), HRESULT_FROM_WIN32(ERROR_BUSY));
  // The operator changes the wall meanwhile: the worker keeps what it took.
  doc.m_panels.GetPanel(0, 0)->mode = 18;
  doc.m_panels.Resize(0, 0);
  release = true;
  RunToEnd();
  const auto calls = worker->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "mode 2 1 16"), 1);
  EXPECT_EQ(service.reached.size(), 1u);
  // Once it has finished, the next one may start.
  service.next = std::make_shared<WorkerControl>();
  EXPECT_EQ(connection->SyncPanels(kSyncPartial), S_OK);
  RunToEnd();
  EXPECT_EQ(service.reached.size(), 2u);
}

TEST_F(Sync, AFailingStartIsReportedAtOnce) {
  const struct {
    HRESULT create, connect;
    size_t errors;
    std::vector<UINT> posted;
  } cases[] = {
      {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), S_OK, 0, {ID_DISCONNECT}},
      {S_OK, E_INVALIDARG, 1, {}},
      {S_OK, E_ACCESSDENIED, 1, {}},
  };
  for (const auto& c : cases) {
    service.createResult = c.create;
    service.connectResult = c.connect;
    ui.errors.clear();
    frame.posted.clear();
    frame.progress.clear();
    ASSERT_EQ(connection->SyncPanels(kSyncFull), S_OK);
    RunToEnd();
    EXPECT_EQ(ui.errors.size(), c.errors) << std::hex << c.create << " " << c.connect;
    EXPECT_EQ(frame.posted, c.posted) << std::hex << c.create << " " << c.connect;
    EXPECT_TRUE(frame.progress.empty()) << "nothing to show or hide";
  }
}

TEST_F(Sync, ALostServerOrAccessDeniedStopsTheWorkerOnce) {
  for (HRESULT stop : {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), E_ACCESSDENIED}) {
    auto w = std::make_shared<WorkerControl>();
    service.next = w;
    w->answer = [stop](size_t n) { return n == 2 ? stop : (n == 1 ? E_FAIL : S_OK); };
    frame.posted.clear();
    frame.progress.clear();
    ui.errors.clear();
    ASSERT_EQ(connection->SyncPanels(kSyncFull), S_OK);
    RunToEnd();
    // A call that fails otherwise counts as done; the third one ends it.
    EXPECT_EQ(w->Calls().size(), 3u);
    EXPECT_EQ(frame.progress.back(), (std::pair<UINT, LONG>{kSyncFinished, 0}));
    if (stop == E_ACCESSDENIED) {
      EXPECT_EQ(ui.errors.size(), 1u);
      EXPECT_TRUE(frame.posted.empty());
    } else {
      EXPECT_EQ(frame.posted, std::vector<UINT>{ID_DISCONNECT});
    }
  }
}

TEST_F(Sync, CancelDisconnectAndTheDocumentGoingStopTheWorker) {
  enum How { kCancel, kDisconnect, kDestroy };
  for (How how : {kCancel, kDisconnect, kDestroy}) {
    if (!connection) {
      connection = std::make_unique<ServiceConnection>(doc, service, nullptr, &frame, &timers);
      connection->SetSyncPauseMs(0);
    }
    if (!connection->Control()) {
      ASSERT_EQ(connection->Attach(std::make_shared<UiControl>(), 42, u"wallhost"), 0);
    }
    worker = std::make_shared<WorkerControl>();
    service.next = worker;
    HoldFirstCall();
    frame.progress.clear();
    ASSERT_EQ(connection->SyncPanels(kSyncFull), S_OK);
    for (int i = 0; i < 20000 && worker->Calls().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (how == kCancel) {
      connection->CancelSync();
      RunToEnd();
    } else if (how == kDisconnect) {
      connection->DisconnectFromService(FALSE);
      EXPECT_FALSE(connection->SyncRunning()) << "joined";
      RunToEnd();
    } else {
      connection.reset();
      timers.Pump();  // reports still queued find no receiver
    }
    EXPECT_EQ(worker->Calls().size(), 1u) << how;
    EXPECT_EQ(doc.m_syncRunning, 0) << how;
    if (how != kDestroy) {
      EXPECT_EQ(frame.progress.back(), (std::pair<UINT, LONG>{kSyncFinished, 0})) << how;
    } else {
      EXPECT_EQ(frame.progress.size(), 0u) << how;
    }
    worker.reset();
    EXPECT_TRUE(service.handed.expired()) << how;
  }
}

}  // namespace
