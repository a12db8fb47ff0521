// Test main: every test process runs on a private machine root in a fresh
// temporary directory, removed at exit, so no test touches the host's files.
#include <gtest/gtest.h>

#include "vwtest.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vwtest::TempMachineRoot root;
  return RUN_ALL_TESTS();
}
