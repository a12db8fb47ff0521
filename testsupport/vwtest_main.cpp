// Test main: every test runs on a private machine root in a fresh temporary
// directory, removed when the test ends (with any server still running on
// it), so no test touches the host's files and no test sees what an earlier
// test in the same process stored or started.  Run one test per process, as
// ctest does, or the whole binary: each test starts from a clean machine.
#include <gtest/gtest.h>

#include <memory>

#include "vwtest.h"

namespace {

class MachineRootPerTest final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { root_ = std::make_unique<vwtest::TempMachineRoot>(); }
  void OnTestEnd(const ::testing::TestInfo&) override { root_.reset(); }
  std::unique_ptr<vwtest::TempMachineRoot> root_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The process's own root holds what outlives a single test (a suite's or
  // the environment's set-up); each test nests one of its own inside it.
  vwtest::TempMachineRoot root;
  ::testing::UnitTest::GetInstance()->listeners().Append(new MachineRootPerTest);
  return RUN_ALL_TESTS();
}
