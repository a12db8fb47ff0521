// The largest data dump the console can give travels whole from the real
// console through the real relay to the handheld's core: a 256 x 256 wall
// whose ports have the longest name a panel record carries (127
// characters), with every panel selected.  In the dump each record takes
// 278 bytes and its port 3 + 1 + 254, and the selection list 8 bytes a
// panel: about 34 MiB, twice what the relay carried before.
//
// No service is registered: the console opens the file and then cannot
// attach to a service, and its document stays as read.
#include <fstream>

#include "child_process.h"
#include "palmconsole/remote_console.h"
#include "platform/com/objbase.h"
#include "platform/text.h"
#include "relay_process.h"
#include "vcore/regman.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace palmconsole {
namespace {

using relaytestutil::WaitFor;
using wallsvc::testsupport::FindProgramPids;
using wallsvc::testsupport::ProgramPath;

constexpr DWORD kSide = 256;
constexpr size_t kLines = 512;  // 128 panels a line: every address at most 128
constexpr size_t kLongestPort = 127;

// Line names of exactly the longest length, told apart by their ends.
std::vector<std::string> LongPortNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < kLines; ++i) {
    const std::string number = std::to_string(i);
    const std::string head = "/dev/ttyWALL";
    names.push_back(head + std::string(kLongestPort - head.size() - number.size(), '_') + number);
  }
  return names;
}

TEST(LargestDump, TravelsFromTheConsoleThroughTheRelayToTheHandheld) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ASSERT_EQ(vwtest::run_program(ProgramPath("wallconsole"), {"/Regserver"}), 0);
  const std::string dir = vwtest::make_temp_dir("pocket");
  const CCLRegMan settings(u"Velmora", u"Tarnview", u"2.0", u"WallConsole");
  settings.SetCUParameter(u"Settings", u"Pocket configs directory", CString(platform::utf8_to_utf16(dir)));
  const std::vector<std::string> ports = LongPortNames();
  std::ofstream(dir + "/largest.xml") << CString(wallsvc::testsupport::WallXml(kSide, kSide, ports).view()).utf8();

  relaytestutil::RelayProcess relay;
  ASSERT_TRUE(relay.Start());
  CRemoteConsole handheld;
  handheld.SetRelayPort(relay.port());
  UINT message = 0;
  ASSERT_EQ(handheld.ConnectToServer("127.0.0.1", message), S_OK);
  ASSERT_EQ(handheld.RemoteLoadConfigurations(), S_OK);
  ASSERT_EQ(handheld.Configurations().size(), 1u);
  // The console opens the file; without a service it cannot attach, which
  // its method tells by its value: the selection fails with that value and
  // loads nothing, and the wall the console opened comes with a refresh.
  const HRESULT selected = handheld.RemoteSelectConfiguration(0);
  ASSERT_TRUE(FAILED(selected)) << std::hex << selected;
  ASSERT_TRUE(handheld.IsConnected());
  ASSERT_EQ(handheld.RemoteRefreshModel(), S_OK);
  CHandheldWallModel& wall = handheld.Model();
  ASSERT_EQ(wall.GetRows(), kSide);
  ASSERT_EQ(wall.GetCols(), kSide);

  // Every panel selected, on the console too: the dump at its largest.
  for (_OnePanelInfo3& r : wall.panels.items()) r.flags |= wallmodel::kFlagSelected;
  wall.CollectSelection();
  ASSERT_EQ(wall.GetSelectionCount(), kSide * kSide);
  ASSERT_EQ(handheld.RemoteSendSelection(), S_OK);
  wall.Clear();
  ASSERT_EQ(handheld.RemoteRefreshModel(), S_OK);

  ASSERT_EQ(wall.GetRows(), kSide);
  ASSERT_EQ(wall.GetCols(), kSide);
  ASSERT_EQ(wall.GetSelectionCount(), kSide * kSide);
  size_t wrong = 0;
  for (DWORD row = 0; row < kSide; ++row)
    for (DWORD col = 0; col < kSide; ++col) {
      const DWORD cell = row * kSide + col;
      const _OnePanelInfo3* p = wall.GetPanel(row, col);
      const _PanelSelectionInfo* s = wall.GetSelectionItem(cell);
      if (!p || !s || p->port != CString(platform::utf8_to_utf16(ports[cell % kLines])) ||
          p->index != cell / kLines + 1 || p->row != row || p->col != col ||
          p->flags != (wallmodel::kFlagEnabled | wallmodel::kFlagSelected) || s->row != row || s->col != col)
        ++wrong;
    }
  EXPECT_EQ(wrong, 0u);

  handheld.DisconnectFromServer();
  relay.Stop();
  EXPECT_TRUE(WaitFor([] { return FindProgramPids("wallconsole").empty(); }));
  std::filesystem::remove_all(dir);
  CoUninitialize();
}

}  // namespace
}  // namespace palmconsole
