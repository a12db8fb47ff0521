// The typed proxies of the main dialog against a fake relay: the bytes each
// one sends, in order, and what it makes of the replies.
#include "palmconsole/remote_console.h"

#include "fake_relay.h"
#include "palmconsole/strings.h"
#include "wallmodel/panel_forms.h"

namespace palmconsole {
namespace {

const Bytes kCreate = Cat({{0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x14}, Wide("wallconsole.Document")});
const Bytes kRelease = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
const Step kCreated{kCreate, {Dword(0)}};
const Step kReleased{kRelease, {Dword(0)}};

// A reply to a call whose one argument is a byte array out.
std::vector<Bytes> ArrayReply(const Bytes& blob, DWORD returned = 0) {
  return Reply(Cat({Dword(returned), {0x01, 0x00, 0x00, 0x60}, Dword(DWORD(blob.size())), blob}), 0);
}
// A reply that echoes the argument kinds of the request and returns `returned`.
std::vector<Bytes> KindsReply(const Bytes& kinds, DWORD returned = 0, DWORD code = 0) {
  return Reply(Cat({Dword(returned), {BYTE(kinds.size() / 2), 0x00}, kinds}), code);
}

// The request of automSetSelection with a selection list of (row, col) pairs.
Bytes SelectionRequest(std::vector<std::pair<DWORD, DWORD>> cells) {
  Bytes list = Dword(DWORD(cells.size()));
  for (auto [r, c] : cells) list = Cat({list, Dword(r), Dword(c)});
  return Cat({{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20}, Dword(DWORD(list.size())), list});
}
const std::vector<Bytes> kSelectionTaken = KindsReply({0x00, 0x20});

// A wall of one row and three columns as the desktop console writes it:
// panels (0, 0) and (0, 2) selected, all on.
Bytes ConsoleDump() {
  _PanelsInfo3 wall;
  wall.Resize(1, 3);
  for (DWORD c = 0; c < 3; ++c) wall.GetPanel(0, c)->state = 2;
  wall.GetPanel(0, 0)->flags |= wallmodel::kFlagSelected;
  wall.GetPanel(0, 2)->flags |= wallmodel::kFlagSelected;
  wall.CollectSelection();
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  wallmodel::WritePanelsDataDump(ar, wall);
  return f.Data();
}

// The configuration list the console answers automGetConfFiles with.
Bytes ConfigurationList() {
  return Cat({Dword(1), {0xFF, 0xFE, 0xFF, 0x0A}, Wide("C:\\w\\a.xml"), {0xFF, 0xFE, 0xFF, 0x04}, Wide("Wall"),
              {0xFF, 0xFE, 0xFF, 0x03}, Wide("Lab")});
}

const Bytes kConfFilesRequest = {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60};
const Bytes kDumpRequest = {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60};
const Bytes kGetInsertRequest = Cat({{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00},
                                     {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x0B}, Wide("\\\\127.0.0.1"),
                                     {0x08, 0x00, 0xFF, 0xFE, 0xFF, 0x0A}, Wide("C:\\w\\a.xml")});
const Step kListed{kConfFilesRequest, ArrayReply(ConfigurationList())};

class Proxies : public ::testing::Test {
 protected:
  void Connect(FakeRelay& relay) {
    console.SetRelayPort(relay.port());
    UINT message = 0;
    ASSERT_EQ(console.ConnectToServer("127.0.0.1", message), S_OK);
    ASSERT_TRUE(console.IsConnected());
  }
  // Connects, lists the configurations and selects the first one.
  void Attach(FakeRelay& relay) {
    Connect(relay);
    ASSERT_EQ(console.RemoteLoadConfigurations(), S_OK);
    ASSERT_EQ(console.RemoteSelectConfiguration(0), S_OK);
  }
  static std::vector<Step> AttachSteps() {
    return {kCreated, kListed, {kGetInsertRequest, KindsReply({0x08, 0x00, 0x08, 0x00})},
            {kDumpRequest, ArrayReply(ConsoleDump())}};
  }

  CRemoteConsole console;
};

TEST_F(Proxies, ConnectListSelectPowerAndDisconnect) {
  std::vector<Step> steps = AttachSteps();
  steps.push_back({SelectionRequest({{0, 0}, {0, 2}}), kSelectionTaken});
  steps.push_back({{0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00},
                   KindsReply({0x03, 0x00})});
  steps.push_back(kReleased);
  FakeRelay relay(steps);
  Connect(relay);
  ASSERT_EQ(console.RemoteLoadConfigurations(), S_OK);
  ASSERT_EQ(console.Configurations().size(), 1u);
  EXPECT_EQ(console.Configurations()[0].path, CString(u"C:\\w\\a.xml"));
  EXPECT_EQ(console.Configurations()[0].name, CString(u"Wall"));
  EXPECT_EQ(console.Configurations()[0].description, CString(u"Lab"));
  ASSERT_EQ(console.RemoteSelectConfiguration(0), S_OK);
  EXPECT_TRUE(console.PanelCommandsEnabled());
  EXPECT_EQ(console.Model().GetCols(), 3u);
  ASSERT_EQ(console.Model().selection.size(), 2u);
  EXPECT_EQ(console.RemoteSetPower(1), S_OK);
  console.DisconnectFromServer();
  EXPECT_FALSE(console.IsConnected());
  EXPECT_FALSE(console.PanelCommandsEnabled());
  EXPECT_EQ(console.Model().GetRows(), 0u);
  EXPECT_TRUE(console.Model().selection.empty());
  const auto& got = relay.Finish();
  ASSERT_EQ(got.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(got[i], steps[i].expect) << "exchange " << i;
}

// Every exchange runs through the waiter, named by the command it serves (the
// selection a command sends first is the command's), one at a time: a proxy
// called while an exchange runs, as a window event handled during the wait
// might, sends nothing and answers E_PENDING.
TEST_F(Proxies, ExchangesRunOneAtATimeThroughTheWaiter) {
  std::vector<Step> steps = AttachSteps();
  steps.push_back({SelectionRequest({{0, 0}, {0, 2}}), kSelectionTaken});
  steps.push_back({{0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00},
                   KindsReply({0x03, 0x00})});
  FakeRelay relay(steps);
  Attach(relay);
  std::vector<std::u16string> named;
  std::vector<HRESULT> meanwhile;
  console.SetCallWaiter([&](const char16_t* command, const std::function<void()>& exchange) {
    named.push_back(command);
    meanwhile.push_back(console.RemoteSetPower(1));
    exchange();
  });
  EXPECT_EQ(console.RemoteSetPower(0), S_OK);
  EXPECT_EQ(named, (std::vector<std::u16string>{u"Power Off", u"Power Off"}));
  EXPECT_EQ(meanwhile, (std::vector<HRESULT>{E_PENDING, E_PENDING}));
  EXPECT_TRUE(console.IsConnected());
  const auto& got = relay.Finish();
  ASSERT_EQ(got.size(), steps.size());
  EXPECT_EQ(got.back(), steps.back().expect);
}

// Each command proxy: the request it sends and whether the selection goes first.
struct Command {
  const char* name;
  std::function<HRESULT(CRemoteConsole&)> call;
  bool selectionFirst;
  Bytes request;
};

class CommandProxies : public Proxies, public ::testing::WithParamInterface<Command> {};

TEST_P(CommandProxies, SendTheirRequest) {
  const Command& c = GetParam();
  std::vector<Step> steps = AttachSteps();
  if (c.selectionFirst) steps.push_back({SelectionRequest({{0, 0}, {0, 2}}), kSelectionTaken});
  // The reply's kinds: the request's argument kinds, read from its bytes.
  Bytes kinds;
  for (size_t at = 8; at + 1 < c.request.size();) {
    kinds.insert(kinds.end(), {c.request[at], c.request[at + 1]});
    const WORD vt = WORD(c.request[at] | c.request[at + 1] << 8);
    at += 2 + (vt == VT_UI1 ? 1 : 4);
  }
  steps.push_back({c.request, KindsReply(kinds)});
  FakeRelay relay(steps);
  Attach(relay);
  EXPECT_EQ(c.call(console), S_OK);
  const auto& got = relay.Finish();
  ASSERT_EQ(got.size(), steps.size());
  for (size_t i = 4; i < steps.size(); ++i) EXPECT_EQ(got[i], steps[i].expect) << "exchange " << i;
}

Bytes Head(BYTE dispid, BYTE count) { return {0x01, 0x00, dispid, 0x00, 0x00, 0x00, count, 0x00}; }

INSTANTIATE_TEST_SUITE_P(
    Table, CommandProxies,
    ::testing::Values(
        Command{"PowerOff", [](CRemoteConsole& c) { return c.RemoteSetPower(0); }, true,
                Cat({Head(6, 1), {0x03, 0x00}, Dword(0)})},
        Command{"SourceDvi", [](CRemoteConsole& c) { return c.RemoteSetSource(24); }, true,
                Cat({Head(8, 1), {0x13, 0x00}, Dword(24)})},
        Command{"Ungroup", [](CRemoteConsole& c) { return c.RemoteSetSource(0); }, true,
                Cat({Head(8, 1), {0x13, 0x00}, Dword(0)})},
        Command{"ModeWxga", [](CRemoteConsole& c) { return c.RemoteSetMode(18); }, true,
                Cat({Head(9, 1), {0x13, 0x00}, Dword(18)})},
        Command{"Reset", [](CRemoteConsole& c) { return c.RemoteReset(); }, true, Head(10, 0)},
        Command{"PatternRed", [](CRemoteConsole& c) { return c.RemoteTestPattern(4); }, true,
                Cat({Head(11, 1), {0x13, 0x00}, Dword(4)})},
        Command{"Brightness", [](CRemoteConsole& c) { return c.RemoteSetPictureControl(0, 40); }, false,
                Cat({Head(12, 2), {0x03, 0x00}, Dword(0), {0x11, 0x00, 40}})},
        Command{"FrequencyMinus50", [](CRemoteConsole& c) { return c.RemoteSetTrackingControl(0, BYTE(-50)); }, false,
                Cat({Head(13, 2), {0x03, 0x00}, Dword(0), {0x11, 0x00, 206}})},
        Command{"WindowSize", [](CRemoteConsole& c) { return c.RemoteSetWindowSize(10); }, false,
                Cat({Head(14, 1), {0x11, 0x00, 10}})},
        Command{"AutoTracking", [](CRemoteConsole& c) { return c.RemoteAutoTracking(); }, false, Head(15, 0)},
        Command{"GlobalOffset", [](CRemoteConsole& c) { return c.RemoteSetGlobalOffset(1); }, false,
                Cat({Head(16, 1), {0x11, 0x00, 1}})},
        Command{"MoveCentre", [](CRemoteConsole& c) { return c.RemoteMovePosition(4); }, false,
                Cat({Head(17, 1), {0x13, 0x00}, Dword(4)})},
        Command{"Synchronize", [](CRemoteConsole& c) { return c.RemoteSynchronize(); }, false, Head(18, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Proxies, EveryProxyReturnsOneWhileDisconnected) {
  CString s;
  EXPECT_EQ(console.RemoteSelectConfiguration(0), S_FALSE);
  EXPECT_EQ(console.RemoteLoadConfigurations(), S_FALSE);
  EXPECT_EQ(console.RemoteRefreshModel(), S_FALSE);
  EXPECT_EQ(console.RemoteSendSelection(), S_FALSE);
  EXPECT_EQ(console.RemoteSetPower(1), S_FALSE);
  EXPECT_EQ(console.RemoteGetPanelInfo(s, s, s, s, s, s, s), S_FALSE);
  EXPECT_EQ(console.RemoteSetSource(24), S_FALSE);
  EXPECT_EQ(console.RemoteSetMode(15), S_FALSE);
  EXPECT_EQ(console.RemoteReset(), S_FALSE);
  EXPECT_EQ(console.RemoteTestPattern(4), S_FALSE);
  EXPECT_EQ(console.RemoteSetPictureControl(0, 1), S_FALSE);
  EXPECT_EQ(console.RemoteSetTrackingControl(0, 1), S_FALSE);
  EXPECT_EQ(console.RemoteSetWindowSize(1), S_FALSE);
  EXPECT_EQ(console.RemoteAutoTracking(), S_FALSE);
  EXPECT_EQ(console.RemoteSetGlobalOffset(1), S_FALSE);
  EXPECT_EQ(console.RemoteMovePosition(0), S_FALSE);
  EXPECT_EQ(console.RemoteSynchronize(), S_FALSE);
}

TEST_F(Proxies, ConnectFailuresNameTheirMessage) {
  console.SetRelayPort(ClosedPort());
  UINT message = 0;
  EXPECT_EQ(console.ConnectToServer("127.0.0.1", message), E_FAIL);
  EXPECT_EQ(message, UINT(IDS_CONNECT_FAILED));
  // The relay cannot create the document.
  FakeRelay relay({{kCreate, {Dword(0x80040154)}}});
  console.SetRelayPort(relay.port());
  EXPECT_EQ(console.ConnectToServer("127.0.0.1", message), E_FAIL);
  EXPECT_EQ(message, UINT(IDS_AUTOMATION_FAILED));
  EXPECT_FALSE(console.IsConnected());
}

// The message boxes' texts, as the string table has them.  The window test
// shows 119, 120, 123 and 124 in their boxes; 121 needs a socket that cannot be
// made, and 103 a socket layer that cannot start (there is none to start).
TEST(HandheldMessages, StringTableTexts) {
  const std::pair<UINT, std::u16string_view> table[] = {
      {IDS_SOCKETS_INIT_FAILED, u"Windows sockets initialization failed."},
      {IDS_ADDRESS_NOT_VALID, u"Server address is not valid"},
      {IDS_CONNECT_FAILED, u"Fail to connect to server"},
      {IDS_SOCKET_FAILED, u"Fail to create socket"},
      {IDS_AUTOMATION_FAILED, u"Fail to start automation server"},
      {IDS_CONSOLE_LOST, u"Connection to the console was lost"},
      {122, u""},  // no entry
  };
  for (const auto& [id, text] : table) EXPECT_EQ(std::u16string_view(LoadHandheldString(id)), text) << id;
}

TEST_F(Proxies, SelectingPastTheListSendsNothing) {
  FakeRelay relay({kCreated, kListed, kReleased});
  Connect(relay);
  ASSERT_EQ(console.RemoteLoadConfigurations(), S_OK);
  EXPECT_EQ(console.RemoteSelectConfiguration(1), E_INVALIDARG);
  EXPECT_EQ(console.RemoteSelectConfiguration(-1), E_INVALIDARG);
  console.DisconnectFromServer();
  EXPECT_EQ(relay.Finish()[2], kRelease);
}

TEST_F(Proxies, GetInsertReturningOneLoadsTheWall) {
  // A first session ends with a disconnect, which disables the panel
  // commands until a configuration is selected again.
  {
    FakeRelay first({kCreated, kReleased});
    Connect(first);
    console.DisconnectFromServer();
    EXPECT_FALSE(console.PanelCommandsEnabled());
  }
  // The console answers 1 (it could not receive the service's events): the
  // call completed, and the wall is loaded all the same.
  FakeRelay relay({kCreated, kListed, {kGetInsertRequest, KindsReply({0x08, 0x00, 0x08, 0x00}, 1)},
                   {kDumpRequest, ArrayReply(ConsoleDump())}});
  Connect(relay);
  ASSERT_EQ(console.RemoteLoadConfigurations(), S_OK);
  EXPECT_EQ(console.RemoteSelectConfiguration(0), S_OK);
  EXPECT_TRUE(console.PanelCommandsEnabled());
  EXPECT_EQ(console.Model().GetCols(), 3u);
}

// The console could not open the chosen file (E_FAIL) or refused it
// (E_ACCESSDENIED): its method says so by its value, and the selection has
// failed with that value.  The exchange completed: still connected, no wall
// asked for, the model as it was.
TEST_F(Proxies, ANegativeGetInsertValueFailsTheSelection) {
  for (const DWORD value : {0x80004005u, 0x80070005u}) {
    FakeRelay relay({kCreated, kListed, {kGetInsertRequest, KindsReply({0x08, 0x00, 0x08, 0x00}, value)}, kReleased});
    Connect(relay);
    ASSERT_EQ(console.RemoteLoadConfigurations(), S_OK);
    EXPECT_EQ(console.RemoteSelectConfiguration(0), HRESULT(value));
    EXPECT_TRUE(console.IsConnected());
    EXPECT_EQ(console.Model().GetRows(), 0u);
    console.DisconnectFromServer();
    const auto& got = relay.Finish();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], kRelease);  // the release came next: no dump was asked for
  }
}

TEST_F(Proxies, AFailingGetInsertEndsTheConnection) {
  std::vector<HRESULT> lost;
  console.SetConnectionLostHandler([&](HRESULT hr) { lost.push_back(hr); });
  FakeRelay relay({kCreated, kListed, {kGetInsertRequest, KindsReply({0x08, 0x00, 0x08, 0x00}, 0, 0x80004005)}});
  Connect(relay);
  ASSERT_EQ(console.RemoteLoadConfigurations(), S_OK);
  EXPECT_EQ(console.RemoteSelectConfiguration(0), E_FAIL);
  EXPECT_FALSE(console.IsConnected());
  EXPECT_EQ(lost, std::vector<HRESULT>{E_FAIL});
  EXPECT_EQ(relay.Finish().size(), 3u);  // no dump was asked for
}

TEST_F(Proxies, ASelectionWhoseRefreshIsLostLeavesTheCommandsDisabled) {
  {
    FakeRelay first({kCreated, kReleased});
    Connect(first);
    console.DisconnectFromServer();
  }
  FakeRelay relay({kCreated, kListed, {kGetInsertRequest, KindsReply({0x08, 0x00, 0x08, 0x00})},
                   {kDumpRequest, {}, true}});
  Connect(relay);
  ASSERT_EQ(console.RemoteLoadConfigurations(), S_OK);
  EXPECT_EQ(console.RemoteSelectConfiguration(0), E_FAIL);
  EXPECT_FALSE(console.IsConnected());
  EXPECT_FALSE(console.PanelCommandsEnabled());
}

TEST_F(Proxies, PanelInfoFillsTheTextsAndBoundsTheState) {
  const Bytes request = Cat({Head(7, 7), {0x08, 0x40, 0x08, 0x40, 0x08, 0x40, 0x08, 0x40, 0x08, 0x40, 0x08, 0x40},
                             {0x03, 0x40}});
  auto infoReply = [](LONG state) {
    Bytes body = Cat({Dword(0), {0x07, 0x00}});
    for (const char* t : {"COM2", "3", "1.2", "5.4.2020", "PC", "XGA"})
      body = Cat({body, {0x08, 0x40, 0xFF, 0xFE, 0xFF, BYTE(std::string(t).size())}, Wide(t)});
    return Reply(Cat({body, {0x03, 0x40}, Dword(DWORD(state))}), 0);
  };
  std::vector<Step> steps = AttachSteps();
  for (LONG state : {2, -1, 7}) {
    steps.push_back({SelectionRequest({{0, 0}, {0, 2}}), kSelectionTaken});
    steps.push_back({request, infoReply(state)});
  }
  FakeRelay relay(steps);
  Attach(relay);
  CString port, id, firmware, date, source, mode, state;
  ASSERT_EQ(console.RemoteGetPanelInfo(port, id, firmware, date, source, mode, state), S_OK);
  EXPECT_EQ(port, CString(u"COM2"));
  EXPECT_EQ(id, CString(u"3"));
  EXPECT_EQ(firmware, CString(u"1.2"));
  EXPECT_EQ(date, CString(u"5.4.2020"));
  EXPECT_EQ(source, CString(u"PC"));
  EXPECT_EQ(mode, CString(u"XGA"));
  EXPECT_EQ(state, CString(u"On"));
  ASSERT_EQ(console.RemoteGetPanelInfo(port, id, firmware, date, source, mode, state), S_OK);
  EXPECT_EQ(state, CString());
  // A state past the table names none of its other entries.
  ASSERT_EQ(console.RemoteGetPanelInfo(port, id, firmware, date, source, mode, state), S_OK);
  EXPECT_EQ(state, CString());
}

TEST_F(Proxies, ANegativeReturnValueIsTheMethodsValue) {
  std::vector<Step> steps = AttachSteps();
  steps.push_back({SelectionRequest({{0, 0}, {0, 2}}), kSelectionTaken});
  steps.push_back({Cat({Head(9, 1), {0x13, 0x00}, Dword(0)}), KindsReply({0x13, 0x00}, 0x80070057)});
  FakeRelay relay(steps);
  Attach(relay);
  EXPECT_EQ(console.RemoteSetMode(0), S_OK);
  EXPECT_TRUE(console.IsConnected());
}

// A failing result code, as the relay gives when the console's document
// failed or its program is gone: the connection ends, the wall stays but is
// out of date, the panel commands wait for a new selection, and later calls
// send nothing.
TEST_F(Proxies, AFailingRemoteCodeEndsTheConnection) {
  std::vector<HRESULT> lost;
  console.SetConnectionLostHandler([&](HRESULT hr) { lost.push_back(hr); });
  std::vector<Step> steps = AttachSteps();
  steps.push_back({SelectionRequest({{0, 0}, {0, 2}}), kSelectionTaken});
  steps.push_back({Cat({Head(9, 1), {0x13, 0x00}, Dword(15)}), KindsReply({0x13, 0x00}, 0, 0x80010108), false, true});
  FakeRelay relay(steps);
  Attach(relay);
  EXPECT_FALSE(console.WallOutdated());
  EXPECT_EQ(console.RemoteSetMode(15), HRESULT(0x80010108));
  EXPECT_FALSE(console.IsConnected());
  EXPECT_EQ(lost, std::vector<HRESULT>{HRESULT(0x80010108)});
  EXPECT_TRUE(console.WallOutdated());
  EXPECT_EQ(console.Model().GetCols(), 3u);
  EXPECT_FALSE(console.PanelCommandsEnabled());
  EXPECT_EQ(console.RemoteSetPower(1), S_FALSE);
  EXPECT_EQ(lost.size(), 1u);
  relay.Finish();
  EXPECT_TRUE(relay.Ended());
}

TEST_F(Proxies, ADamagedDumpLeavesTheModel) {
  Bytes dump = ConsoleDump();
  dump.resize(dump.size() - 20);  // cut inside the selection list
  std::vector<Step> steps = AttachSteps();
  steps.push_back({kDumpRequest, ArrayReply(dump)});
  steps.push_back({kDumpRequest, ArrayReply(ConsoleDump())});
  FakeRelay relay(steps);
  Attach(relay);
  EXPECT_EQ(console.RemoteRefreshModel(), E_FAIL);
  EXPECT_EQ(console.Model().GetCols(), 3u);
  EXPECT_EQ(console.Model().selection.size(), 2u);
  // The exchange itself completed: still connected, the wall out of date
  // until a refresh succeeds.
  EXPECT_TRUE(console.IsConnected());
  EXPECT_TRUE(console.WallOutdated());
  EXPECT_EQ(console.RemoteRefreshModel(), S_OK);
  EXPECT_FALSE(console.WallOutdated());
}

TEST_F(Proxies, AConfigurationCountPastTheBytesListsNothing) {
  Bytes list = ConfigurationList();
  list[0] = 0x40;  // 64 entries claimed, one present
  FakeRelay relay({kCreated, {kConfFilesRequest, ArrayReply(list)}});
  Connect(relay);
  EXPECT_EQ(console.RemoteLoadConfigurations(), E_FAIL);
  EXPECT_TRUE(console.Configurations().empty());
}

TEST_F(Proxies, ALostConnectionIsNoLongerConnected) {
  // The relay closes in the middle of the reply to the selection.
  std::vector<Step> steps = AttachSteps();
  steps.push_back({SelectionRequest({{0, 0}, {0, 2}}), {Bytes{0x0A, 0x00}}, true});
  FakeRelay relay(steps);
  Attach(relay);
  std::vector<HRESULT> lost;
  console.SetConnectionLostHandler([&](HRESULT hr) { lost.push_back(hr); });
  EXPECT_EQ(console.RemoteSetPower(1), E_FAIL);
  EXPECT_FALSE(console.IsConnected());
  EXPECT_EQ(lost, std::vector<HRESULT>{E_FAIL});
  EXPECT_TRUE(console.WallOutdated());
  EXPECT_EQ(console.RemoteSetPower(1), S_FALSE);
  console.DisconnectFromServer();  // nothing left to release
  EXPECT_FALSE(console.WallOutdated());
  EXPECT_EQ(lost.size(), 1u);
}

}  // namespace
}  // namespace palmconsole
