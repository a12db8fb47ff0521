// One registry hive written by two processes at once: every write of both
// succeeds (the store waits for the other writer instead of failing) and
// every value reads back afterwards.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/text.h"
#include "vwtest.h"

namespace {

constexpr int kValuesPerWriter = 60;
const char16_t* const kKey = u"Software\\FaultTests\\Shared";

std::u16string valueName(int writer, int i) {
  return platform::utf8_to_utf16("w" + std::to_string(writer) + "_" + std::to_string(i));
}

// The writer process: its own values, a subkey each, and one value both
// writers overwrite.  Exit status 0 when every call succeeded.
int writeAll(int writer, int startFd) {
  char go = 0;
  if (::read(startFd, &go, 1) != 1) return 2;
  for (int i = 0; i < kValuesPerWriter; ++i) {
    HKEY k = nullptr;
    WCHAR noClass[] = u"";
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition) != 0)
      return 3;
    const DWORD data = DWORD(writer * 100000 + i);
    const std::u16string name = valueName(writer, i);
    LSTATUS rc = RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    if (rc == 0)
      rc = RegSetValueExW(k, u"last", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    HKEY sub = nullptr;
    if (rc == 0) rc = RegCreateKeyExW(k, name.c_str(), 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &sub, &disposition);
    if (sub) RegCloseKey(sub);
    RegCloseKey(k);
    if (rc != 0) return 4;
  }
  return 0;
}

}  // namespace

TEST(RegistryFaults, TwoProcessesWritingOneHiveLoseNothing) {
  vwtest::TempMachineRoot root;  // a hive this process has never opened
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      ::close(start[1]);
      ::_exit(writeAll(w + 1, start[0]));
    }
  }
  ::close(start[0]);
  ASSERT_EQ(::write(start[1], "go", 2), 2);  // both start together
  ::close(start[1]);
  for (pid_t pid : writers) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a write failed in writer " << pid;
  }

  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &k), 0);
  for (int w = 1; w <= 2; ++w)
    for (int i = 0; i < kValuesPerWriter; ++i) {
      DWORD data = 0, size = sizeof data, type = 0;
      const std::u16string name = valueName(w, i);
      ASSERT_EQ(RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size), 0);
      EXPECT_EQ(data, DWORD(w * 100000 + i));
      HKEY sub = nullptr;
      ASSERT_EQ(RegOpenKeyExW(k, name.c_str(), 0, KEY_READ, &sub), 0);
      RegCloseKey(sub);
    }
  DWORD last = 0, size = sizeof last;
  ASSERT_EQ(RegQueryValueExW(k, u"last", nullptr, nullptr, reinterpret_cast<BYTE*>(&last), &size), 0);
  EXPECT_TRUE(last == 100000 + kValuesPerWriter - 1 || last == 200000 + kValuesPerWriter - 1) << last;
  RegCloseKey(k);
}
