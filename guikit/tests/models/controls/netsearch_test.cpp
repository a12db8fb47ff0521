// The network computer list from Avahi's browse tool: its parsable output,
// and the tool run as a child process (a stand-in script here).
#include "wexa/netsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(AvahiBrowse, ResolvedLinesGiveEachHostOnce) {
  const std::string output =
      "+;eth0;IPv4;wallpc;_workstation._tcp;local\n"          // announced, not resolved: no host
      "=;eth0;IPv4;wallpc [00:11:22:33:44:55];_workstation._tcp;local;wallpc.local;192.168.1.20;9;\n"
      "=;eth0;IPv6;wallpc;_ssh._tcp;local;wallpc.local;fe80::1;22;\n"  // the same host again
      "=;eth0;IPv4;Studio;_smb._tcp;local;studio-console.local;192.168.1.31;445;\"a=b\"\n"
      "=;eth0;IPv4;broken;_smb._tcp\n"                             // too few fields
      "=;eth0;IPv4;noname;_smb._tcp;local;;192.168.1.9;445;\n"     // no host name
      "garbage without fields\n";
  EXPECT_EQ(wexaParseAvahiBrowse(output), (std::vector<CString>{u"wallpc", u"studio-console"}));
  EXPECT_TRUE(wexaParseAvahiBrowse("").empty());
}

TEST(AvahiBrowse, RunsTheToolAndListsItsHosts) {
  const auto dir = std::filesystem::temp_directory_path() / ("wexa-avahi-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string tool = (dir / "browse").string();
  {
    std::ofstream script(tool);
    script << "#!/bin/sh\n"
              "[ \"$1 $2 $3 $4\" = \"-a -t -r -p\" ] || exit 2\n"
              "echo '=;lo;IPv4;panel-host;_workstation._tcp;local;panel-host.local;127.0.0.1;9;'\n";
  }
  chmod(tool.c_str(), 0755);
  std::atomic<bool> stop{false};
  std::vector<CString> names{u"stale"};
  CWEXAAvahiEnumerator found(tool);
  EXPECT_TRUE(found.Enumerate(names, stop));
  EXPECT_EQ(names, std::vector<CString>{u"panel-host"});

  // Without the tool: nothing found, and no failure (names are typed).
  CWEXAAvahiEnumerator missing((dir / "no-such-tool").string());
  EXPECT_TRUE(missing.Enumerate(names, stop));
  EXPECT_TRUE(names.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
