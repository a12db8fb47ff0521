// rightsedit's command line and its refusal of objects it cannot load; both
// are decided before any window is shown.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
  int exit;
  std::string err;
};

Outcome RightsEdit(const std::string& args) {
  const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "rightsedit").string();
  // No display: the cases below must end before the editor would need one.
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" + exe + "' " + args + " 2>&1 >/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string err;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) err.append(buf, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST(RightsEdit, RefusesBadCommandLinesAndObjectsWithoutPermissions) {
  struct Case {
    const char* args;
    int exit;
    const char* says;
  } cases[] = {
      {"", 2, "usage: rightsedit"},
      {"A B C", 2, "usage: rightsedit"},
      {"A '' C D", 2, "usage: rightsedit"},
      {"--key", 2, "usage: rightsedit"},
      {"Vw 'No Such' 2.0 Thing", 1, "SOFTWARE\\Vw\\No Such\\2.0\\Thing\\RegLibs"},
      {"--key 'Vw\\Nothing'", 1, "no readable permissions"},
  };
  for (const Case& c : cases) {
    const Outcome r = RightsEdit(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
}

}  // namespace
