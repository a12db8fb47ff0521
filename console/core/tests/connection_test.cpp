// The command line, the connection and the batch over a fake service.
#include <gtest/gtest.h>

#include "core_test_util.h"
#include "wallconsole/batch.h"
#include "wallconsole/doc_commands.h"

namespace {

TEST(CommandLine, EveryOptionSetsItsFields) {
  struct Case {
    std::vector<std::pair<const char16_t*, bool>> params;
    LONG connect, disconnect;
    WORD action;
    BYTE power;
    const char16_t* server;
    const char16_t* name;
    const char16_t* plain;
  };
  const std::vector<Case> cases = {
      {{{u"connect", true}}, 1, 0, 0, 0, u"", u"", u""},
      {{{u"connect:wallhost", true}}, 1, 0, 0, 0, u"wallhost", u"", u""},
      {{{u"connect:", true}}, 1, 0, 0, 0, u"", u"", u""},
      {{{u"disconnect", true}}, 0, 1, 0, 0, u"", u"", u""},
      {{{u"get:Name", true}}, 0, 0, 1, 0, u"", u"Name", u""},
      {{{u"get", true}}, 0, 0, 1, 0, u"", u"", u""},
      {{{u"getinsert:Name", true}}, 0, 0, 15, 0, u"", u"Name", u""},
      {{{u"set:Name", true}}, 0, 0, 2, 0, u"", u"Name", u""},
      {{{u"insert:Ignored", true}}, 0, 0, 4, 0, u"", u"", u""},
      {{{u"erase:Old wall", true}}, 0, 0, 8, 0, u"", u"Old wall", u""},
      {{{u"get:a:b", true}}, 0, 0, 1, 0, u"", u"a:b", u""},
      {{{u"power:on", true}}, 0, 0, 0, 1, u"", u"", u""},
      {{{u"power:off", true}}, 0, 0, 0, 2, u"", u"", u""},
      {{{u"Get:Name", true}, {u"POWER:on", true}}, 0, 0, 0, 0, u"", u"", u""},
      {{{u"wall.pdw", false}, {u"connect:h", true}, {u"get:W", true}, {u"power:on", true}},
       1, 0, 1, 1, u"h", u"W", u"wall.pdw"},
      {{{u"get:name", false}}, 0, 0, 0, 0, u"", u"", u"get:name"},
  };
  for (const Case& c : cases) {
    CWallConsoleCommandLineInfo info;
    for (size_t i = 0; i < c.params.size(); ++i)
      info.ParseParam(CString(c.params[i].first), c.params[i].second, i + 1 == c.params.size());
    const std::string what = CString(c.params[0].first).utf8();
    EXPECT_EQ(info.m_connect, c.connect) << what;
    EXPECT_EQ(info.m_disconnect, c.disconnect) << what;
    EXPECT_EQ(info.m_action, c.action) << what;
    EXPECT_EQ(info.m_power, c.power) << what;
    EXPECT_EQ(info.m_server, CString(c.server)) << what;
    EXPECT_EQ(info.m_configName, CString(c.name)) << what;
    EXPECT_EQ(info.m_plainParam, CString(c.plain)) << what;
    const bool pending = c.connect || c.disconnect || c.action || c.power || *c.name;
    EXPECT_EQ(info.BatchPending(), pending) << what;
  }
}

// ---- a service in memory ----

const char16_t kTwoPanels[] =
    u"<map rows=\"1\" cols=\"2\" name=\"Lobby\"><group port=\"COM1\">"
    u"<panel id=\"1\" row=\"0\" col=\"0\"/><panel id=\"2\" row=\"0\" col=\"1\"/></group></map>";

struct FakeConfig : IPanelControl {
  LONG id = 0;
  CString text{kTwoPanels};
  HRESULT loadResult = S_OK;
  HRESULT adviseResult = S_OK;
  int advised = 0;
  std::vector<std::string> calls;
  HRESULT queryComPorts(std::vector<CString>& ports) override {
    ports = {CString(u"COM1")};
    return S_OK;
  }
  HRESULT loadConfiguration(const CString& t) override {
    if (loadResult == S_OK) text = t;
    return loadResult;
  }
  HRESULT saveConfiguration(CString& t) override {
    t = text;
    return S_OK;
  }
  HRESULT setTitle(const CString&) override { return S_OK; }
  HRESULT getTitle(CString& t) override {
    t = u"Lobby";
    return S_OK;
  }
  HRESULT getID(LONG* out) override {
    *out = id;
    return S_OK;
  }
  CControlEventSink* sink = nullptr;
  HRESULT Advise(CControlEventSink* s, DWORD* cookie) override {
    if (adviseResult == S_OK) ++advised, *cookie = 7, sink = s;
    return adviseResult;
  }
  HRESULT Unadvise(DWORD) override {
    --advised;
    return S_OK;
  }
  LONG antiBurnNeeded = 0;
  HRESULT antiBurnResult = S_OK;
  int antiBurnAsked = 0;
  HRESULT isAntiBurnWizNeeded(LONG* needed) override {
    ++antiBurnAsked;
    *needed = antiBurnNeeded;
    return antiBurnResult;
  }
  HRESULT getPanelInfo(LONG, LONG, LONG*, LONG*, LONG* powered, LONG*) override {
    *powered = 0;
    return S_OK;
  }
  HRESULT setPower(LONG g, LONG i, BYTE s) override {
    calls.push_back("setPower " + std::to_string(i) + " " + std::to_string(s));
    return S_OK;
  }
  HRESULT setState(LONG g, LONG i, LONG s) override {
    calls.push_back("setState " + std::to_string(i) + " " + std::to_string(s));
    return S_OK;
  }
  std::function<void()> lost;  // what the end of the connection runs
  void WatchConnection(std::function<void()> l) override { lost = std::move(l); }
};

struct FakeService : IServiceFactory, IConfigManager {
  std::vector<std::pair<CString, std::shared_ptr<FakeConfig>>> configs;
  std::vector<LONG> closed;
  HRESULT countResult = S_OK;
  HRESULT connectResult = S_OK;
  HRESULT createResult = S_OK;
  CString lastMachine;
  LONG nextId = 100;
  std::shared_ptr<FakeConfig> Add(const char16_t* name) {
    auto c = std::make_shared<FakeConfig>();
    c->id = nextId++;
    configs.push_back({CString(name), c});
    return c;
  }
  HRESULT CreateConfigManager(const CString& machine, std::unique_ptr<IConfigManager>& out) override {
    lastMachine = machine;
    if (FAILED(createResult)) return createResult;
    out = std::make_unique<cctest::ManagerRef>(*this);
    return S_OK;
  }
  HRESULT getConfigCount(LONG* n) override {
    *n = LONG(configs.size());
    return countResult;
  }
  HRESULT getConfigDescription(LONG i, CString& name, CString& desc, CString& date, LONG* id) override {
    if (i < 0 || i >= LONG(configs.size())) return E_INVALIDARG;
    name = configs[size_t(i)].first;
    desc = u"...";
    date = u"2026";
    *id = configs[size_t(i)].second->id;
    return S_OK;
  }
  HRESULT connectToConfig(LONG id, std::shared_ptr<IPanelControl>& c) override {
    if (connectResult != S_OK) return connectResult;
    for (auto& [n, cfg] : configs)
      if (cfg->id == id) c = cfg;
    return c ? S_OK : E_INVALIDARG;
  }
  HRESULT newLoadResult = S_OK;  // what a new configuration answers to its upload
  HRESULT addConfig(std::shared_ptr<IPanelControl>& c) override {
    auto made = Add(u"New");
    made->loadResult = newLoadResult;
    c = made;
    return S_OK;
  }
  HRESULT closeResult = S_OK;
  HRESULT closeConfig(LONG id) override {
    if (closeResult == S_OK) closed.push_back(id);
    return closeResult;
  }
};

struct ListUi : IConnectionUi {
  int end = kListGet;
  LONG pick = 0;
  std::vector<UINT> posted;
  std::vector<CString> lost;
  int ShowConfigList(CConfigListDlg& dlg) override {
    dlg.selected = pick;
    return end;
  }
  void PostCommand(UINT id) override { posted.push_back(id); }
  void ConnectionLost(const CString& text) override { lost.push_back(text); }
};

struct Batch : ::testing::Test {
  cctest::RecordingUi ui;
  CClientDoc doc{cctest::Registry(), &ui};
  FakeService service;
  ListUi listUi;
  ServiceConnection connection{doc, service, nullptr, &listUi};
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  int Run(std::vector<std::pair<const char16_t*, bool>> params) {
    CWallConsoleCommandLineInfo info;
    for (auto& [p, flag] : params) info.ParseParam(CString(p), flag, false);
    BatchExecutor batch(connection, timers, info);
    int result = -100;
    const uint64_t start = clock.NowMs();
    batch.Start([&](int r) {
      result = r;
      took = clock.NowMs() - start;
    });
    timers.RunFor(clock, 60000);
    EXPECT_FALSE(batch.Running());
    return result;
  }
  uint64_t took = 0;  // manual-clock milliseconds until the batch ended
};

// The batch's edge cases: what each command line does on the service and to
// the document.
TEST_F(Batch, EdgeCasesOfTheCommandLine) {
  auto lobby = service.Add(u"Lobby");
  const struct Case {
    std::vector<std::pair<const char16_t*, bool>> params;
    int result;
    const char16_t* machine;  // the manager asked of; empty: none
    size_t configs;           // stored on the service afterwards
    bool attached;
  } cases[] = {
      // "connect" without an action does nothing on the service.
      {{{u"connect:h", true}}, 0, u"", 1, false},
      // getinsert of a stored name is get; of another name it needs a file.
      {{{u"connect:h", true}, {u"getinsert:Lobby", true}}, 0, u"h", 1, true},
      {{{u"connect:h", true}, {u"getinsert:Hall", true}}, 1, u"h", 1, false},
      {{{u"wall.pdw", false}, {u"connect:h", true}, {u"getinsert:Hall", true}}, 0, u"h", 2, true},
      // set of a name the service does not have.
      {{{u"connect:h", true}, {u"set:Hall", true}}, 1, u"h", 2, false},
      // "connect:" with nothing after the colon takes the "Server" setting.
      {{{u"connect:", true}, {u"get:Lobby", true}}, 0, u"wallhost", 2, true},
      // power without connect changes only the document.
      {{{u"power:on", true}}, 0, u"", 2, false},
  };
  doc.Registry().SetCUParameter(kSettingsSection, u"Server", CString(u"wallhost"));
  cctest::MakeWall(doc.m_panels, 1, 2);
  for (const Case& c : cases) {
    const std::string what = CString(c.params.back().first).utf8();
    connection.DisconnectFromService(FALSE);
    service.lastMachine = u"";
    EXPECT_EQ(Run(c.params), c.result) << what;
    EXPECT_EQ(service.lastMachine, CString(c.machine)) << what;
    EXPECT_EQ(service.configs.size(), c.configs) << what;
    EXPECT_EQ(doc.IsConnected(), c.attached) << what;
  }
  // Offline, the power part switched the document's panels.
  EXPECT_EQ(doc.m_panels.GetPanel(0, 0)->state, 2);
  // Erase ends after removing, without attaching and without the settle wait.
  connection.DisconnectFromService(FALSE);
  EXPECT_EQ(Run({{u"connect:h", true}, {u"erase:Lobby", true}}), 0);
  EXPECT_LT(took, 2000u);
  EXPECT_FALSE(doc.IsConnected());
  EXPECT_EQ(lobby->advised, 0);
  doc.Registry().SetCUParameter(kSettingsSection, u"Server", CString());
}

TEST_F(Batch, GetThenPowerOnAttachesReloadsAndSwitchesEveryPanel) {
  auto lobby = service.Add(u"Lobby");
  EXPECT_EQ(Run({{u"connect:wallhost", true}, {u"get:Lobby", true}, {u"power:on", true}}), 0);
  EXPECT_EQ(service.lastMachine, CString(u"wallhost"));
  EXPECT_EQ(connection.Control().get(), lobby.get());
  EXPECT_EQ(lobby->advised, 1);
  EXPECT_EQ(doc.m_panels.GetCols(), 2u);
  EXPECT_EQ(lobby->calls,
            (std::vector<std::string>{"setPower 1 1", "setPower 2 1", "setState 1 0", "setState 2 0"}));
  // Names are compared exactly.
  EXPECT_EQ(Run({{u"connect:wallhost", true}, {u"get:lobby", true}}), 1);
}

TEST_F(Batch, FailedUploadAfterSetKeepsTheStoredConfigurationAndTheDocument) {
  auto lobby = service.Add(u"Lobby");
  lobby->loadResult = E_FAIL;
  cctest::MakeWall(doc.m_panels, 3, 3);
  EXPECT_NE(Run({{u"connect:wallhost", true}, {u"set:Lobby", true}}), 0);
  EXPECT_TRUE(service.closed.empty());
  EXPECT_EQ(doc.m_panels.GetRows(), 3u);
  EXPECT_FALSE(doc.IsConnected());
  EXPECT_EQ(lobby->advised, 0);
}

TEST_F(Batch, FailedUploadOfANewConfigurationRemovesOnlyThatOne) {
  cctest::MakeWall(doc.m_panels, 1, 1);
  const HRESULT hr = E_FAIL;
  CWallConsoleCommandLineInfo info;
  info.ParseParam(u"wall.pdw", false, false);
  info.ParseParam(u"connect:h", true, false);
  info.ParseParam(u"getinsert:Hall", true, true);
  struct RefuseNew : FakeService {
    HRESULT addConfig(std::shared_ptr<IPanelControl>& c) override {
      auto cfg = Add(u"Hall");
      cfg->loadResult = E_FAIL;
      c = cfg;
      return S_OK;
    }
  } refuse;
  refuse.Add(u"Lobby");
  ServiceConnection conn(doc, refuse, nullptr, &listUi);
  BatchExecutor batch(conn, timers, info);
  int result = -100;
  batch.Start([&](int r) { result = r; });
  timers.RunFor(clock, 10000);
  EXPECT_EQ(result, hr);
  ASSERT_EQ(refuse.closed.size(), 1u);
  EXPECT_EQ(refuse.closed[0], refuse.configs[1].second->id);
  EXPECT_EQ(doc.m_panels.GetRows(), 1u);
}

TEST_F(Batch, FailuresBeforeAttachingAreFailures) {
  auto lobby = service.Add(u"Lobby");
  service.countResult = E_FAIL;
  EXPECT_NE(Run({{u"connect:h", true}, {u"get:Lobby", true}}), 0);
  service.countResult = S_OK;
  service.connectResult = E_ACCESSDENIED;
  EXPECT_NE(Run({{u"connect:h", true}, {u"get:Lobby", true}}), 0);
  EXPECT_EQ(lobby->advised, 0);
  service.connectResult = S_OK;
  lobby->adviseResult = E_FAIL;
  EXPECT_EQ(Run({{u"connect:h", true}, {u"get:Lobby", true}}), 1);
  EXPECT_FALSE(doc.IsConnected());
  // No machine at all.
  EXPECT_EQ(Run({{u"connect", true}, {u"get:Lobby", true}}), 1);
}

// The service reports during the wait after attaching that it cannot open a
// port: the batch fails and says which; a configuration it added is removed
// again, one it found stays; nothing is switched.
TEST_F(Batch, APortTheServiceCannotOpenFailsTheBatch) {
  cctest::MakeWall(doc.m_panels, 1, 2);
  service.Add(u"Lobby");
  const struct {
    const char16_t* action;
    bool added;
  } cases[] = {{u"set:Lobby", false}, {u"getinsert:Hall", true}};
  for (const auto& c : cases) {
    const std::string what = CString(c.action).utf8();
    connection.DisconnectFromService(FALSE);
    service.closed.clear();
    ui.errors.clear();
    CWallConsoleCommandLineInfo info;
    for (const char16_t* p : {u"connect:h", c.action, u"power:on"}) info.ParseParam(CString(p), true, false);
    info.ParseParam(u"wall.pdw", false, true);
    BatchExecutor batch(connection, timers, info);
    int result = -100;
    batch.Start([&](int r) { result = r; });
    auto* config = static_cast<FakeConfig*>(connection.Control().get());
    ASSERT_TRUE(config && config->sink) << what;
    const LONG id = config->id;
    timers.RunFor(clock, 1000);
    config->sink->onOpenPortFail(u"COM2");
    timers.RunFor(clock, 60000);
    EXPECT_NE(result, 0) << what;
    EXPECT_EQ(service.closed, c.added ? std::vector<LONG>{id} : std::vector<LONG>{}) << what;
    EXPECT_TRUE(config->calls.empty()) << what;
    EXPECT_FALSE(doc.IsConnected()) << what;
    ASSERT_FALSE(ui.errors.empty()) << what;
    EXPECT_NE(ui.errors.back().utf8().find("cannot open port COM2"), std::string::npos) << ui.errors.back().utf8();
  }
}

TEST_F(Batch, EraseRemovesTheNamedConfiguration) {
  service.Add(u"Lobby");
  auto hall = service.Add(u"Hall");
  EXPECT_EQ(Run({{u"connect:h", true}, {u"erase:Hall", true}}), 0);
  EXPECT_EQ(service.closed, (std::vector<LONG>{hall->id}));
  // A service that refuses to close it fails the batch, naming it.
  service.closeResult = E_INVALIDARG;
  ui.errors.clear();
  EXPECT_NE(Run({{u"connect:h", true}, {u"erase:Lobby", true}}), 0);
  ASSERT_FALSE(ui.errors.empty());
  EXPECT_NE(ui.errors.back().utf8().find("configuration 'Lobby'"), std::string::npos) << ui.errors.back().utf8();
}

TEST_F(Batch, ConnectDialogGetAttachesAndALostServerPostsDisconnect) {
  auto lobby = service.Add(u"Lobby");
  EXPECT_EQ(connection.ConnectToService(u"localhost", TRUE), 0);
  EXPECT_EQ(connection.Control().get(), lobby.get());
  EXPECT_EQ(doc.GetTitle(), CString(u"Lobby"));
  EXPECT_TRUE(connection.CheckServiceResult(HRESULT_FROM_WIN32(RPC_S_CALL_FAILED)));
  EXPECT_EQ(listUi.posted, (std::vector<UINT>{ID_DISCONNECT}));
  EXPECT_FALSE(connection.CheckServiceResult(E_FAIL));
  connection.DisconnectFromService(TRUE);
  EXPECT_FALSE(doc.IsConnected());
  EXPECT_EQ(lobby->advised, 0);
  EXPECT_EQ(doc.GetTitle(), CString(u"Untitled"));
  // A machine name longer than the buffer is refused before any call.
  service.lastMachine = u"";
  EXPECT_EQ(connection.ConnectToService(CString(std::u16string(300, u'a')), TRUE), E_INVALIDARG);
  EXPECT_TRUE(service.lastMachine.IsEmpty());
}

// After attaching, the anti-burn reminder is due only with the setting on
// and the service asking for a run; a lost service offers nothing and
// disconnects.
TEST_F(Batch, AntiBurnReminderAfterAttachingFollowsTheSettingAndTheService) {
  auto lobby = service.Add(u"Lobby");
  EXPECT_FALSE(connection.AntiBurnReminderDue());  // offline: nothing asked
  ASSERT_EQ(connection.ConnectToService(u"localhost", TRUE), 0);
  const struct Case {
    DWORD setting;
    LONG needed;
    HRESULT result;
    bool due;
    int asked;
  } cases[] = {
      {1, 1, S_OK, true, 1},
      {1, 0, S_OK, false, 1},
      {0, 1, S_OK, false, 0},
      {1, 1, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), false, 1},
  };
  for (const Case& c : cases) {
    doc.m_settings.antiBurnReminder = c.setting;
    lobby->antiBurnNeeded = c.needed;
    lobby->antiBurnResult = c.result;
    lobby->antiBurnAsked = 0;
    listUi.posted.clear();
    EXPECT_EQ(connection.AntiBurnReminderDue(), c.due) << c.setting << " " << c.needed;
    EXPECT_EQ(lobby->antiBurnAsked, c.asked);
    EXPECT_EQ(listUi.posted.size(), FAILED(c.result) ? 1u : 0u);
  }
}

// A port the service cannot open: the attached configuration is closed on
// the machine the document is attached on, whatever the "Server" setting
// names; a service that cannot be reached is told with message 176.  The
// document goes offline either way.
TEST_F(Batch, TheAttachedConfigurationIsClosedOnItsServiceAfterAPortFailure) {
  auto lobby = service.Add(u"Lobby");
  doc.Registry().SetCUParameter(kSettingsSection, u"Server", CString(u"elsewhere"));
  struct Case {
    HRESULT reach;  // of the configuration manager
    std::vector<LONG> closed;
    std::vector<CString> errors;
  };
  const Case cases[] = {
      {S_OK, {lobby->id}, {}},
      {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE),
       {},
       {CString(u"The RPC server is unavailable."), CString(u"Cannot close configuration.")}},
  };
  for (const Case& c : cases) {
    service.createResult = S_OK;
    ASSERT_EQ(connection.ConnectToService(u"wallhost", TRUE), 0);
    service.closed.clear();
    service.lastMachine = u"";
    ui.errors.clear();
    service.createResult = c.reach;
    connection.CloseAttachedConfiguration();
    EXPECT_EQ(service.lastMachine, CString(u"wallhost"));
    EXPECT_EQ(service.closed, c.closed);
    EXPECT_EQ(ui.errors, c.errors);
    EXPECT_FALSE(doc.IsConnected());
    if (!c.closed.empty()) {
      EXPECT_TRUE(connection.ClosedOnServer(lobby->id));
    }
  }
}

// The end of the connection to the service while attached: the console
// goes offline, the wall is marked out of date and the operator is told
// once, also when calls then fail for the same reason; the next attach
// clears the mark.
TEST(LostService, TheConnectionsEndIsToldOnceAndTheWallMarkedOutOfDate) {
  cctest::RecordingUi ui;
  CClientDoc doc{cctest::Registry(), &ui};
  FakeService service;
  ListUi listUi;
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  ServiceConnection connection{doc, service, nullptr, &listUi, &timers};
  auto lobby = service.Add(u"Lobby");
  ASSERT_EQ(connection.ConnectToService(u"wallhost", TRUE), 0);
  ASSERT_TRUE(lobby->lost);
  EXPECT_FALSE(doc.WallOutdated());
  lobby->lost();  // the remoting thread's report
  EXPECT_TRUE(listUi.posted.empty());
  timers.Pump();
  EXPECT_EQ(listUi.posted, std::vector<UINT>{ID_DISCONNECT});
  EXPECT_EQ(listUi.lost, std::vector<CString>{CString(u"The connection to the server 'wallhost' was lost.\n"
                                                        u"The wall shown is out of date.")});
  EXPECT_TRUE(doc.WallOutdated());
  EXPECT_TRUE(connection.CheckServiceResult(HRESULT_FROM_WIN32(RPC_S_CALL_FAILED)));
  EXPECT_EQ(listUi.lost.size(), 1u);
  connection.DisconnectFromService(FALSE);
  EXPECT_TRUE(doc.WallOutdated());  // the wall stays as it was last seen
  // A report of a connection let go of is dropped.
  lobby->lost();
  timers.Pump();
  EXPECT_EQ(listUi.lost.size(), 1u);
  ASSERT_EQ(connection.ConnectToService(u"wallhost", TRUE), 0);
  EXPECT_FALSE(doc.WallOutdated());
  // A call that finds the service gone tells it as well.
  listUi.posted.clear();
  EXPECT_TRUE(connection.CheckServiceResult(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)));
  EXPECT_EQ(listUi.posted, std::vector<UINT>{ID_DISCONNECT});
  EXPECT_EQ(listUi.lost.size(), 2u);
  EXPECT_TRUE(doc.WallOutdated());
}

// What a window, timer or wizard borrows for later reaches only the
// attachment it began on: once the document lets go of it (a new attach, a
// disconnect) the lease gives nothing and its holder is told once, and a
// walk still holding the control for its action stops at its next call.
TEST_F(Batch, ABorrowerReachesOnlyTheAttachmentItBeganOn) {
  auto lobby = service.Add(u"Lobby");
  auto hall = service.Add(u"Hall");
  ASSERT_EQ(connection.ConnectToService(u"h", TRUE), 0);
  ControlLease lease = connection.Lease();
  int told = 0;
  lease.WhenEnded([&] { ++told; });
  EXPECT_EQ(lease.Get().get(), lobby.get());
  const std::shared_ptr<IPanelControl> held = connection.Control();
  EXPECT_TRUE(held->CheckServiceResult(S_OK));
  listUi.pick = 1;  // Hall in place of Lobby
  ASSERT_EQ(connection.ConnectToService(u"h", TRUE), 0);
  EXPECT_EQ(lease.Get(), nullptr);
  EXPECT_TRUE(lease.Ended());
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(held->CheckServiceResult(S_OK));  // let go of: stop
  ControlLease now = connection.Lease();
  EXPECT_EQ(now.Get().get(), hall.get());
  connection.DisconnectFromService(FALSE);
  EXPECT_EQ(now.Get(), nullptr);
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(ControlLease().Ended());  // offline: nothing, and nothing ends
}

// Connect, then Insert of a wall whose ports the service lacks: the
// operator's No to loading it anyway needs no message; a refusal by the
// service is told.  Either way the configuration made for it goes from the
// service, an empty document takes the wall's place, and the connection
// tells the frame that the service was reached (so that no "path" was
// missing); a service that cannot be reached is not.
TEST_F(Batch, AnInsertThatFailsLeavesAnEmptyDocumentAndNoConfiguration) {
  service.Add(u"Lobby");
  listUi.end = kListInsert;
  struct Case {
    int answer;          // to "Unavailable ports"
    HRESULT load;        // the service's answer to the upload
    bool insertMessage;  // "Cannot insert current configuration." shown
  };
  for (const Case& c : {Case{kAnswerNo, S_OK, false}, Case{kAnswerYes, E_INVALIDARG, true}}) {
    FakeService refusing;
    refusing.newLoadResult = c.load;
    refusing.Add(u"Lobby");
    ServiceConnection conn(doc, refusing, nullptr, &listUi);
    cctest::MakeWall(doc.m_panels, 2, 2);
    doc.m_panels.GetPanel(1, 1)->port = u"COM2";  // the service has COM1 only
    ui.answer = c.answer;
    ui.errors.clear();
    EXPECT_EQ(conn.ConnectToService(u"h", TRUE), E_FAIL);
    EXPECT_TRUE(conn.ReachedServer());
    EXPECT_FALSE(doc.IsConnected());
    ASSERT_EQ(refusing.configs.size(), 2u);
    EXPECT_EQ(refusing.closed, std::vector<LONG>{refusing.configs[1].second->id});
    EXPECT_EQ(doc.m_panels.GetRows(), 1u);
    EXPECT_EQ(doc.m_panels.GetCols(), 1u);
    EXPECT_EQ(doc.GetTitle(), CString(u"Untitled"));
    ASSERT_EQ(ui.errors.size(), c.insertMessage ? 1u : 0u);
    if (c.insertMessage) {
      EXPECT_EQ(ui.errors[0].Left(37), CString(u"Cannot insert current configuration.\n"));
    }
  }
  service.createResult = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
  EXPECT_NE(connection.ConnectToService(u"h", TRUE), 0);
  EXPECT_FALSE(connection.ReachedServer());
}

TEST_F(Batch, ConfigListButtonsAndErase) {
  CConfigListDlg dlg(connection, u"h", true, 100);
  EXPECT_EQ(dlg.Caption(), CString(u"Connection to server h"));
  dlg.entries = {{100, u"Lobby", u"", u""}, {101, u"Hall", u"", u""}};
  EXPECT_FALSE(dlg.GetEnabled());
  EXPECT_FALSE(dlg.InsertEnabled());
  dlg.selected = 0;
  EXPECT_TRUE(dlg.GetEnabled());
  EXPECT_FALSE(dlg.SetEnabled());
  EXPECT_TRUE(dlg.Erase());  // the attached one, read-only: the dialog ends
  EXPECT_EQ(dlg.entries.size(), 1u);
  EXPECT_EQ(service.closed, (std::vector<LONG>{100}));
  CConnectDlg connect;
  EXPECT_FALSE(connect.OkAllowed());
  connect.Local();
  EXPECT_EQ(connect.server, CString(u"localhost"));
  EXPECT_TRUE(connect.OkAllowed());
}

}  // namespace
