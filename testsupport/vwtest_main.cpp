// Test main: every test runs on a private machine root in a fresh temporary
// directory, removed when the test ends (with any server still running on
// it), so no test touches the host's files and no test sees what an earlier
// test in the same process stored or started.  Run one test per process, as
// ctest does, or the whole binary: each test starts from a clean machine.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "vwtest.h"

extern char** environ;

namespace {

constexpr const char* kFreshVariable = "VWTEST_FRESH_PROCESS";
int g_tests_started = 0;

class MachineRootPerTest final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    ++g_tests_started;
    root_ = std::make_unique<vwtest::TempMachineRoot>();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { root_.reset(); }
  std::unique_ptr<vwtest::TempMachineRoot> root_;
};

}  // namespace

bool vwtest::RanInFreshProcess() {
  if (g_tests_started <= 1 || std::getenv(kFreshVariable)) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> env{std::string(kFreshVariable) + "=1"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  std::vector<char*> argv{self, const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = -1;
  int status = 0;
  const bool ran = ::posix_spawn(&pid, self, nullptr, nullptr, argv.data(), envp.data()) == 0 &&
                   ::waitpid(pid, &status, 0) == pid;
  EXPECT_TRUE(ran && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << test->test_suite_name() << "." << test->name() << " failed in a process of its own";
  return true;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The process's own root holds what outlives a single test (a suite's or
  // the environment's set-up); each test nests one of its own inside it.
  vwtest::TempMachineRoot root;
  ::testing::UnitTest::GetInstance()->listeners().Append(new MachineRootPerTest);
  return RUN_ALL_TESTS();
}
