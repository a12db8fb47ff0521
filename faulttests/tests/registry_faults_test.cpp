// One registry hive written by two processes at once: every write of both
// succeeds (the store waits for the other writer instead of failing) and
// every value reads back afterwards.  Another account cannot take the folder
// of an account's current-user hive.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/winerror.h"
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

namespace {

// Another account cannot take the folder of an account's current-user hive:
// what it took while the users folder was open to everyone is moved aside
// when root makes the account's folder, and it can make or move nothing
// there since; the account's settings are kept.
TEST(RegistryFaults, AHiveFolderSquattedByAnotherAccountIsTakenBackAndKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other accounts";
  constexpr unsigned kSquatter = 65533;
  const std::string users = platform::machine_path("registry/users");
  ASSERT_TRUE(platform::make_directories(users, 0755));
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(platform::machine_path("registry").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(users.c_str(), 01777), 0);  // the old, open users folder
  auto as = [](unsigned uid, const std::function<std::string()>& body) {
    return vwtest::in_child([&] {
      if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) return std::string("no uid");
      ::setenv("HOME", "/nonexistent", 1);  // no home to fall back on
      return body();
    });
  };
  // The squatter takes every name the account might use.
  EXPECT_EQ(as(kSquatter, [&] {
              std::string out;
              for (int n = 0; n < 64; ++n) {
                const std::string dir = users + "/65534" + (n ? "." + std::to_string(n) : "");
                if (::mkdir(dir.c_str(), 0777) != 0) out += "cannot squat " + dir + "; ";
              }
              return out;
            }),
            "");
  // Without a folder of its own nor a home, the account is told.
  EXPECT_EQ(as(vwtest::kUnprivilegedId, [] {
              std::string out;
              HKEY h = nullptr;
              CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, &h, nullptr),
                              LONG(ERROR_ACCESS_DENIED));
              const std::string told = platform::reg_hive_problem(HKEY_CURRENT_USER);
              CHILD_EXPECT_EQ(out, told.rfind("Your settings cannot be kept: the registry hive ", 0), 0u);
              return out;
            }),
            "");

  ASSERT_EQ(platform::reg_make_user_hive(vwtest::kUnprivilegedId), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::lstat(users.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "the users folder is root's alone now";
  ASSERT_EQ(::lstat((users + "/65534").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, vwtest::kUnprivilegedId);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat((users + "/65534.left-by-uid-65533").c_str(), &st), 0);  // kept, never used
  EXPECT_EQ(st.st_uid, kSquatter);

  EXPECT_EQ(as(kSquatter, [&] {
              std::string out;
              const std::string taken = users + "/65534";
              CHILD_EXPECT_EQ(out, ::rename(taken.c_str(), (users + "/mine").c_str()), -1);
              CHILD_EXPECT_EQ(out, ::mkdir((users + "/65535").c_str(), 0777), -1);
              CHILD_EXPECT_EQ(out, ::mkdir((taken + "/x").c_str(), 0777), -1);
              return out;
            }),
            "");
  EXPECT_EQ(as(vwtest::kUnprivilegedId, [&] {
              std::string out;
              HKEY h = nullptr;
              CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Mine", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &h, nullptr),
                              0);
              const DWORD nine = 9;
              DWORD back = 0, size = sizeof back;
              CHILD_EXPECT_EQ(out, RegSetValueExW(h, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&nine), 4), 0);
              CHILD_EXPECT_EQ(out, RegQueryValueExW(h, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size),
                              0);
              CHILD_EXPECT_EQ(out, back, 9u);
              RegCloseKey(h);
              CHILD_EXPECT_EQ(out, platform::reg_hive_path(HKEY_CURRENT_USER), users + "/65534/HKCU.db");
              CHILD_EXPECT_EQ(out, platform::reg_hive_problem(HKEY_CURRENT_USER), "");
              return out;
            }),
            "");
}

}  // namespace
