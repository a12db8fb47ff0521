/*
 * Checks that error codes keep their Windows values, that message lookup works for plain and
 * HRESULT-wrapped codes, and that a temporary machine root hides the outer one only for its own
 * scope.
 */
#include <gtest/gtest.h>

#include "platform/machine_root.h"
#include "platform/winerror.h"
#include "vwtest.h"

TEST(WinError, ValuesKeepTheirWindowsMeaning) {
  EXPECT_LT(E_FAIL, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  // RPC_S_SERVER_UNAVAILABLE is 1722 = 0x6BA, and wrapping puts 0x8007 above it. Zero is the
  // exception: it stays S_OK.
  EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)), 0x800706BAu);
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(WinError, MessagesComeFromOneTable) {
  EXPECT_EQ(win_error_message(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
  EXPECT_EQ(win_error_message(static_cast<std::uint32_t>(E_FAIL)), "Unspecified error");
  // A Win32 HRESULT falls back to the code's own text.
  EXPECT_EQ(win_error_message(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_MORE_DATA))),
            "More data is available.");
  EXPECT_EQ(win_error_message(0x12345678u), "");
  // Messages can be added at run time, and a code without one gives an empty text.
  win_register_message(0x12345678u, "Added later.");
  EXPECT_EQ(win_error_message(0x12345678u), "Added later.");
}

TEST(MachineRoot, TestsRunOnAPrivateRoot) {
  const std::string outer = platform::machine_root();
  EXPECT_NE(outer, platform::kDefaultMachineRoot);
  {
    vwtest::TempMachineRoot inner;
    EXPECT_EQ(platform::machine_root(), inner.path());
    EXPECT_EQ(platform::machine_path("logs/a.log"), inner.path() + "/logs/a.log");
    EXPECT_TRUE(platform::make_directories(platform::machine_path("x/y/z")));
    // The second call finds the directories in place, and that counts as success.
    EXPECT_TRUE(platform::make_directories(platform::machine_path("x/y/z")));
  }
  // The end of the block destroyed inner, which must bring the former root back.
  EXPECT_EQ(platform::machine_root(), outer);
}
