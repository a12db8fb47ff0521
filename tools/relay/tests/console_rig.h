#pragma once
// The desktop console behind the relay, as the end-to-end tests of the
// relay and of the handheld drive it: a running wallsvc, two simulated
// lines of generation 3 with one panel each (address 1), the console
// registered and offering the wall "lobby.xml" of both panels from its
// Pocket configs directory, and the relay on a free loopback port.  The
// relay, and every console it starts, run without a display.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "platform/com/objbase.h"
#include "platform/text.h"
#include "relay_process.h"
#include "vcore/regman.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace relaytestutil {

class ConsoleBehindRelay : public ::testing::Test {
 protected:
  // A fixture that adds its own steps runs them only when this one neither
  // failed nor skipped (no pseudo-terminal).
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(wallsvc::testsupport::RegisterWallService(), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
    // The program registers itself, as an installer runs it.
    ASSERT_EQ(vwtest::run_program(wallsvc::testsupport::ProgramPath("wallconsole"), {"/Regserver"}), 0);
    // The console's own settings: no pause before the second power pass,
    // and the directory the handheld chooses its wall from.
    console.SetCUParameter(u"Settings", u"PowerOn interval", DWORD(0));
    console.SetCUParameter(u"Settings", u"Pocket configs directory", CString(platform::utf8_to_utf16(dir)));
    std::ofstream(dir + "/lobby.xml") << CString(wallsvc::testsupport::WallXml(1, 2, lines.devices()).view()).utf8();
    const char* display = std::getenv("DISPLAY");
    const std::string shown = display ? display : "";
    ::unsetenv("DISPLAY");
    const bool started = relay.Start();
    if (display) ::setenv("DISPLAY", shown.c_str(), 1);
    ASSERT_TRUE(started);
  }
  void TearDown() override {
    relay.Stop();
    // Every console the relay started ends with its client.
    EXPECT_TRUE(WaitFor([] { return wallsvc::testsupport::FindProgramPids("wallconsole").empty(); }));
    std::filesystem::remove_all(dir);
    CoUninitialize();
  }
  // Both panels powered as `on` says.
  bool Powered(bool on) { return lines.sim(0).panel(1).power == on && lines.sim(1).panel(1).power == on; }

  std::string dir = vwtest::make_temp_dir("pocket");
  const CCLRegMan console{u"Velmora", u"Tarnview", u"2.0", u"WallConsole"};
  wallsvc::testsupport::SimulatedLines lines{2, 3, 1};
  RelayProcess relay;
};

}  // namespace relaytestutil
