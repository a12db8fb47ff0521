// Test main: every test runs on a private machine root in a fresh temporary
// directory, removed when the test ends (with any server still running on
// it), so no test touches the host's files and no test sees what an earlier
// test in the same process stored or started.  Run one test per process, as
// ctest does, or the whole binary: each test starts from a clean machine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "child_process.h"
#include "fresh_process.h"
#include "vwtest.h"

namespace {

// Given to a process of this binary that runs one test again on its own.
constexpr const char* kFreshProcessFlag = "--vwtest_fresh_process";
bool g_fresh_process = false;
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
  if (g_tests_started <= 1 || g_fresh_process) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  EXPECT_EQ(run_program("/proc/self/exe", {"--gtest_filter=" + name, kFreshProcessFlag}), 0)
      << name << " failed in a process of its own";
  return true;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], kFreshProcessFlag) == 0) g_fresh_process = true;
  // The process's own root holds what outlives a single test (a suite's or
  // the environment's set-up); each test nests one of its own inside it.
  vwtest::TempMachineRoot root;
  ::testing::UnitTest::GetInstance()->listeners().Append(new MachineRootPerTest);
  return RUN_ALL_TESTS();
}
