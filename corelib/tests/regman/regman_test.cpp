/*
 * Checks the SysParameter functions, which read, write, check and delete registry values below
 * SOFTWARE, and CCLRegMan, which puts a company, product, version and component path in front of a
 * section name. Every fixture test starts with its own machine root, so values never carry over
 * between tests. Many cases write through one route and read through another: raw registry calls
 * plant odd types and lengths for the reads, or show exactly what a write stored. The later tests
 * cover access by another user and reads on several threads.
 */
#include "vcore/regman.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vwtest.h"

namespace {

class RegMan : public ::testing::Test {
 protected:
  vwtest::TempMachineRoot root_;  // a clean machine for every test
};

constexpr const char16_t* kKey = u"Velmora\\Test";
// The same key as kKey, spelled in full for the raw registry calls, which do not add SOFTWARE
// themselves. The two must be changed together.
constexpr const char16_t* kFullKey = u"SOFTWARE\\Velmora\\Test";

// Writes raw bytes of any type below SOFTWARE\<kKey> of the current user.
void put_raw(const char16_t* name, DWORD type, std::string_view bytes) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kFullKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  // The size is passed exactly as given, with no terminator added, so a case can store an empty,
  // odd-length or unterminated value. A failed ASSERT leaves only this helper, not the calling
  // test.
  ASSERT_EQ(RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())), 0);
  RegCloseKey(k);
}

// The stored type and bytes of a value, or its error code.
struct Raw {
  // Check this first: type and bytes describe a stored value only when it is 0.
  LONG rc;
  DWORD type;
  std::string bytes;
};
Raw get_raw(HKEY root, const char16_t* path, const char16_t* name) {
  // The buffer is larger than the biggest value stored in these tests (32768 bytes), and it is cut
  // to the real size after the query.
  Raw r{0, 0, std::string(40000, '\0')};
  HKEY k = nullptr;
  if ((r.rc = RegOpenKeyExW(root, path, 0, KEY_READ, &k)) != 0) return r;
  DWORD size = DWORD(r.bytes.size());
  r.rc = RegQueryValueExW(k, name, nullptr, &r.type, reinterpret_cast<BYTE*>(r.bytes.data()), &size);
  // On failure the bytes become empty, so the zero filler never passes for stored data.
  r.bytes.resize(r.rc == 0 ? size : 0);
  RegCloseKey(k);
  return r;
}

std::string utf16_bytes(std::u16string_view s) {
  // Two bytes per character in memory order and no terminator: u"abc" gives 6 bytes.
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

std::string dword_bytes(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

CString read_text(const char16_t* name) {
  // The marker separates a read that leaves the string alone from one that stores an empty text.
  CString s(u"<unchanged>");
  GetSysParameter(HKEY_CURRENT_USER, kKey, name, s);
  return s;
}

}  // namespace

TEST_F(RegMan, MissingKey) {
  CString s(u"preset");
  GetSysParameter(HKEY_CURRENT_USER, u"No\\Key", u"v", s);
  EXPECT_EQ(s, u"preset");
  // The DWORD cast picks the numeric overload, whose last argument is the default to return.
  EXPECT_EQ(GetSysParameter(HKEY_CURRENT_USER, u"No\\Key", u"v", DWORD(77)), 77u);
  char buf[8];
  DWORD size = sizeof buf;
  // A missing key gives ERROR_BADKEY; a missing value in an existing key gives
  // ERROR_FILE_NOT_FOUND, as ByteBlockReads shows.
  EXPECT_EQ(GetSysParameter(HKEY_CURRENT_USER, u"No\\Key", u"v", buf, size), LONG(ERROR_BADKEY));
  // A read never creates the key; check and delete do, and find nothing.
  HKEY k = nullptr;
  // This must come before the check and delete calls below, because those create the keys they are
  // given.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\No\\Key", 0, KEY_READ, &k), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, u"No\\Key", u"v"), 0);
  EXPECT_EQ(DelSysParameter(HKEY_CURRENT_USER, u"No\\Other", u"v"), 0);
  for (const char16_t* path : {u"SOFTWARE\\No\\Key", u"SOFTWARE\\No\\Other"}) {
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_SUCCESS);
    // Starts at 9 so that a 0 can only have come from the query.
    DWORD values = 9;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    EXPECT_EQ(values, 0u);
    RegCloseKey(k);
  }
}

TEST_F(RegMan, WritesStoreTheirTypeAndBytes) {
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"text", CString(u"abc"));
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"empty", CString());
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"num", DWORD(0x12345678));
  // The length is explicit because the data contains a zero byte; measuring it as a string would
  // stop after one byte.
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"bin", "\x01\x00\x02", 3);
  struct Case {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {u"text", REG_SZ, utf16_bytes(u"abc")},  // no terminating NUL
      {u"empty", REG_SZ, ""},
      {u"num", REG_DWORD, dword_bytes(0x12345678)},
      {u"bin", REG_BINARY, std::string("\x01\x00\x02", 3)},
  };
  for (const auto& c : cases) {
    const Raw r = get_raw(HKEY_CURRENT_USER, kFullKey, c.name);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.bytes, c.bytes) << platform::utf16_to_utf8(c.name);
  }
}

TEST_F(RegMan, TextReads) {
  // 16383 characters are 32766 bytes. One extra byte still reads, but one extra character makes
  // 32768 bytes and the read is refused, which pins the limit from both sides.
  const std::u16string maxChars(16383, u'x');
  struct Case {
    DWORD type;
    std::string bytes;
    const char16_t* expected;  // null: the string stays as it was
  } cases[] = {
      {REG_SZ, utf16_bytes(u"plain"), u"plain"},
      {REG_SZ, utf16_bytes(std::u16string(u"with nul\0", 9)), u"with nul"},
      {REG_SZ, utf16_bytes(std::u16string(u"cut\0rest", 8)), u"cut"},
      {REG_SZ, std::string("A\0B\0C", 5), u"AB"},  // odd byte count: whole characters only
      {REG_SZ, "", nullptr},                       // empty value
      {REG_SZ, utf16_bytes(maxChars), maxChars.c_str()},                       // 32766 bytes
      {REG_SZ, utf16_bytes(maxChars) + "y", maxChars.c_str()},                 // 32767 bytes
      {REG_SZ, utf16_bytes(maxChars + std::u16string(1, u'\0')), nullptr},     // 32768 bytes: too large
      {REG_EXPAND_SZ, utf16_bytes(u"expand"), nullptr},
      {REG_DWORD, dword_bytes(5), nullptr},
      {REG_BINARY, utf16_bytes(u"bin"), nullptr},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same value, type included, so the cases do not depend on one
    // another.
    put_raw(u"v", c.type, c.bytes);
    const CString got = read_text(u"v");
    EXPECT_EQ(got.str(), c.expected ? std::u16string(c.expected) : u"<unchanged>")
        << "type " << c.type << ", " << c.bytes.size() << " bytes";
  }
  // The key exists by now, so this covers a missing value rather than a missing key.
  EXPECT_EQ(read_text(u"missing"), u"<unchanged>");
}

TEST_F(RegMan, NumberReads) {
  struct Case {
    DWORD type;
    std::string bytes;
    DWORD expected;
  } cases[] = {
      {REG_DWORD, dword_bytes(0xFFFFFFFF), 0xFFFFFFFF},
      {REG_DWORD, dword_bytes(0), 0},
      {REG_DWORD, std::string("\x34\x12", 2), 0x1234},  // only the bytes stored
      {REG_DWORD, "", 99},
      {REG_DWORD, std::string(8, '\1'), 99},  // does not fit 4 bytes
      {REG_SZ, utf16_bytes(u"12"), 99},
      {REG_BINARY, dword_bytes(7), 99},
  };
  for (const auto& c : cases) {
    put_raw(u"n", c.type, c.bytes);
    // 99 is the default, so a case expecting 99 is one where the stored value is rejected: wrong
    // type, no bytes, or more than 4 bytes.
    EXPECT_EQ(GetSysParameter(HKEY_CURRENT_USER, kKey, u"n", DWORD(99)), c.expected)
        << "type " << c.type << ", " << c.bytes.size() << " bytes";
  }
  EXPECT_EQ(GetSysParameter(HKEY_CURRENT_USER, kKey, u"missing", DWORD(99)), 99u);
}

TEST_F(RegMan, ByteBlockReads) {
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"num", DWORD(0x01020304));
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"bin", "123456", 6);
  struct Case {
    const char16_t* name;
    bool buffer;
    DWORD capacity;
    LONG rc;
    // The size expected after the call. It goes in as the capacity and comes back as the stored
    // size, even when the buffer is too small: 5 goes in, 6 comes out with ERROR_MORE_DATA. For a
    // missing value it stays at 16.
    DWORD size;
    std::string bytes;
  } cases[] = {
      {u"num", true, 16, 0, 4, dword_bytes(0x01020304)},  // the type is not checked
      {u"bin", true, 6, 0, 6, "123456"},
      {u"bin", true, 5, LONG(ERROR_MORE_DATA), 6, ""},
      {u"bin", false, 0, 0, 6, ""},  // size query
      {u"none", true, 16, LONG(ERROR_FILE_NOT_FOUND), 16, ""},
  };
  for (const auto& c : cases) {
    char buf[16] = {};
    DWORD size = c.capacity;
    EXPECT_EQ(GetSysParameter(HKEY_CURRENT_USER, kKey, c.name, c.buffer ? buf : nullptr, size), c.rc);
    EXPECT_EQ(size, c.size);
    // Only a successful read into a real buffer has bytes to compare; the size query also returns
    // 0 but fills nothing.
    if (c.rc == 0 && c.buffer) {
      EXPECT_EQ(std::string(buf, size), c.bytes);
    }
  }
}

TEST_F(RegMan, DeleteAndCheckCompareNamesExactly) {
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"Mode", DWORD(1));
  struct Case {
    const char16_t* name;
    int check;
  } cases[] = {{u"Mode", 1}, {u"mode", 0}, {u"MODE", 0}, {u"Mod", 0}, {u"Modes", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, c.name), c.check) << platform::utf16_to_utf8(c.name);
  // Delete must apply the same exact comparison as the check; the next line proves that the
  // differently cased name removed nothing.
  EXPECT_EQ(DelSysParameter(HKEY_CURRENT_USER, kKey, u"MODE"), 0);
  EXPECT_EQ(GetSysParameter(HKEY_CURRENT_USER, kKey, u"Mode", DWORD(0)), 1u);  // still there
  EXPECT_EQ(DelSysParameter(HKEY_CURRENT_USER, kKey, u"Mode"), 1);
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, u"Mode"), 0);
  EXPECT_EQ(DelSysParameter(HKEY_CURRENT_USER, kKey, u"Mode"), 0);
}

// A key with thousands of values: each check or delete looks up its one
// value (how long that takes is measured in bench/).
TEST_F(RegMan, DeleteAndCheckAmongManyValues) {
  constexpr int kValues = 3000;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::u16string(u"SOFTWARE\\") + kKey).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  for (int i = 0; i < kValues; ++i) {
    const DWORD v = DWORD(i);
    const std::u16string name = u"Value" + platform::utf8_to_utf16(std::to_string(i));
    ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), 0);
  }
  RegCloseKey(k);
  std::u16string stored;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::u16string(u"SOFTWARE\\") + kKey).c_str(), 0, KEY_READ, &k), 0);
  // The registry lookup ignores case and hands back the stored spelling. The check further down is
  // stricter and rejects value2999.
  EXPECT_EQ(platform::reg_stored_value_name(k, u"VALUE2999", stored), ERROR_SUCCESS);
  EXPECT_EQ(stored, u"Value2999");
  // Names run from Value0 to Value2999, so this is the first one past the end.
  EXPECT_EQ(platform::reg_stored_value_name(k, u"Value3000", stored), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, u"Value2999"), 1);
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, u"value2999"), 0);
  EXPECT_EQ(DelSysParameter(HKEY_CURRENT_USER, kKey, u"Value1500"), 1);
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, u"Value1500"), 0);
  // The neighbour of the deleted value must survive.
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, u"Value1501"), 1);
}

TEST_F(RegMan, LongValueNamesDoNotHideOthers) {
  // A value name longer than 254 characters, listed before the one looked for.
  const std::u16string longName(300, u'L');
  SetSysParameter(HKEY_CURRENT_USER, kKey, longName.c_str(), DWORD(1));
  SetSysParameter(HKEY_CURRENT_USER, kKey, u"after", DWORD(2));
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, u"after"), 1);
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, longName.c_str()), 1);
  EXPECT_EQ(DelSysParameter(HKEY_CURRENT_USER, kKey, longName.c_str()), 1);
  EXPECT_EQ(CheckSysParameter(HKEY_CURRENT_USER, kKey, longName.c_str()), 0);
}

TEST_F(RegMan, IdentityAndSectionPath) {
  CCLRegMan reg;
  // Without an identity the path is empty, not a row of bare separators.
  EXPECT_EQ(std::u16string(reg.GetRegInfo()), u"");
  reg.SetRegInfo(u"Velmora", u"Tarnview", u"2.0", u"WallCtlService");
  EXPECT_EQ(std::u16string(reg.GetOneCompany()), u"Velmora");
  EXPECT_EQ(std::u16string(reg.GetOneProduct()), u"Tarnview");
  EXPECT_EQ(std::u16string(reg.GetOneVersion()), u"2.0");
  EXPECT_EQ(std::u16string(reg.GetOneComponent()), u"WallCtlService");
  EXPECT_EQ(std::u16string(reg.GetProductName()), u"Velmora\\Tarnview\\2.0");
  EXPECT_EQ(std::u16string(reg.GetProfileName()), u"WallCtlService");
  EXPECT_EQ(std::u16string(reg.GetRegInfo()), u"Velmora\\Tarnview\\2.0\\WallCtlService");

  reg.SetCUParameter(u"Configuration", u"Active Mode Frequency", DWORD(5000));
  // Reading by the full path shows where the section lands: below SOFTWARE, after the four
  // identity parts.
  const Raw r = get_raw(HKEY_CURRENT_USER, u"SOFTWARE\\Velmora\\Tarnview\\2.0\\WallCtlService\\Configuration",
                        u"Active Mode Frequency");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.type, REG_DWORD);
  EXPECT_EQ(r.bytes, dword_bytes(5000));

  // Copies carry the identity; a null text is empty.
  const CCLRegMan copy(reg);
  CCLRegMan assigned;
  assigned = reg;
  for (const CCLRegMan* m : {&copy, static_cast<const CCLRegMan*>(&assigned)}) {
    EXPECT_EQ(std::u16string(m->GetRegInfo()), u"Velmora\\Tarnview\\2.0\\WallCtlService");
    EXPECT_EQ(m->GetCUParameter(u"Configuration", u"Active Mode Frequency", DWORD(0)), 5000u);
  }
  const CCLRegMan partial(u"Velmora", nullptr, u"2.0", u"C");
  EXPECT_EQ(std::u16string(partial.GetOneProduct()), u"");
  // The empty product keeps its place in the path, so two separators stand side by side between
  // company and version.
  EXPECT_EQ(std::u16string(partial.GetRegInfo()), u"Velmora\\\\2.0\\C");
}

TEST_F(RegMan, SectionMembersOfBothRoots) {
  const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"Console");
  reg.SetCUParameter(u"Settings", u"name", CString(u"cu"));
  // The same section and name hold different text in each root, so a mix-up of the roots would
  // show in the reads below.
  reg.SetLMParameter(u"Settings", u"name", CString(u"lm"));
  reg.SetCUParameter(u"Settings", u"blob", "ab", 2);
  reg.SetLMParameter(u"Settings", u"num", DWORD(3));
  CString cu, lm;
  reg.GetCUParameter(u"Settings", u"name", cu);
  reg.GetLMParameter(u"Settings", u"name", lm);
  EXPECT_EQ(cu, u"cu");
  EXPECT_EQ(lm, u"lm");
  EXPECT_EQ(reg.GetLMParameter(u"Settings", u"num", DWORD(0)), 3u);
  // num was written to the machine root only, so the user root returns the default.
  EXPECT_EQ(reg.GetCUParameter(u"Settings", u"num", DWORD(0)), 0u);
  char buf[4];
  DWORD size = sizeof buf;
  EXPECT_EQ(reg.GetCUParameter(u"Settings", u"blob", buf, size), 0);
  EXPECT_EQ(std::string(buf, size), "ab");
  // The previous call left the stored size, 2, in this variable, so the capacity has to be set
  // again.
  size = sizeof buf;
  EXPECT_EQ(reg.GetLMParameter(u"Nothing", u"blob", buf, size), LONG(ERROR_BADKEY));
  EXPECT_EQ(reg.DelLMParameter(u"Settings", u"num"), 1);
  EXPECT_EQ(reg.DelCUParameter(u"Settings", u"num"), 0);
  EXPECT_EQ(reg.GetLMParameter(u"Settings", u"num", DWORD(8)), 8u);
}

TEST_F(RegMan, NonRootCallerReadsMachineValuesButCannotChangeThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another uid";
  const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"Console");
  reg.SetLMParameter(u"Configuration", u"text", CString(u"machine"));
  reg.SetLMParameter(u"Configuration", u"num", DWORD(42));
  reg.SetLMParameter(u"Configuration", u"bin", "xyz", 3);
  // The other uid must be able to enter the directory to read the machine values.
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(platform::reg_make_user_hive(65534), ERROR_SUCCESS);  // its own values' hive, made by root

  // The child gives up root for good while the parent keeps it for the final checks. The child
  // cannot report through the parent's test results, so it sends its outcome back as an exit
  // status.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int failed = 0;
    auto expect = [&failed](bool ok, int bit) {
      // Each check owns one bit: if checks 1 and 3 fail, the status is 2 + 8 = 10. Bits 0 to 6
      // reach at most 127, which keeps 255 free for a failed change of user; an eighth check would
      // blur that.
      if (!ok) failed |= 1 << bit;
    };
    // The group goes first, since a process that has given up uid 0 may no longer change its
    // group. _exit skips the exit handlers and destructors inherited from the parent.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(255);
    CString text;
    reg.GetLMParameter(u"Configuration", u"text", text);
    expect(text == u"machine", 0);
    expect(reg.GetLMParameter(u"Configuration", u"num", DWORD(0)) == 42, 1);
    char buf[8];
    DWORD size = sizeof buf;
    expect(reg.GetLMParameter(u"Configuration", u"bin", buf, size) == 0 && size == 3, 2);
    // The write is called without a result to test, so its refusal is shown by reading 42 again
    // afterwards.
    reg.SetLMParameter(u"Configuration", u"num", DWORD(43));
    reg.SetLMParameter(u"New", u"num", DWORD(1));
    expect(reg.GetLMParameter(u"Configuration", u"num", DWORD(0)) == 42, 3);
    expect(reg.DelLMParameter(u"Configuration", u"num") == 0, 4);
    // The value exists and was read above, yet the check answers 0 for this caller. A 0 therefore
    // does not prove that a value is absent.
    expect(CheckSysParameter(HKEY_LOCAL_MACHINE, u"Velmora\\Tarnview\\2.0\\Console\\Configuration", u"num") == 0, 5);
    // The caller's own values are theirs.
    reg.SetCUParameter(u"Configuration", u"num", DWORD(7));
    expect(reg.GetCUParameter(u"Configuration", u"num", DWORD(0)) == 7, 6);
    ::_exit(failed);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit mask of the failed checks";
  // Read again as root, to show that neither the write of 43 nor the delete reached the stored
  // value.
  EXPECT_EQ(reg.GetLMParameter(u"Configuration", u"num", DWORD(0)), 42u);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Tarnview\\2.0\\Console\\New", 0, KEY_READ, &k),
            LONG(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegMan, TextReadsOnSeveralThreadsKeepTheirOwnValues) {
  constexpr int kThreads = 4;
  for (int t = 0; t < kThreads; ++t)
    SetSysParameter(HKEY_CURRENT_USER, kKey, platform::wformat(u"v%d", t).c_str(),
                    CString(std::u16string(1000 + t, char16_t(u'a' + t))));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &wrong] {
      const std::u16string name = platform::wformat(u"v%d", t);
      // Each thread's text has its own length and letter: thread 2 expects 1002 times 'c'. Text
      // from another thread's read would differ in both.
      const std::u16string expected(1000 + t, char16_t(u'a' + t));
      for (int i = 0; i < 100; ++i) {
        CString s;
        GetSysParameter(HKEY_CURRENT_USER, kKey, name.c_str(), s);
        // Counted in an atomic and checked once after the joins, so the threads make no test
        // assertions themselves.
        if (s.str() != expected) ++wrong;
      }
    });
  // All threads must end before the counter is read, as they hold a reference to it.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
