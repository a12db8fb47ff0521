/*
 * Tests the Reg* calls and the hive files below them, from names, values and handles up to file
 * modes, other accounts, concurrent writers and damaged files. Each test runs on its own temporary
 * machine root, so the hives start out absent and come into being with the first key created.
 * Small helpers wrap the calls: keys are made with create, filled with the set functions and read
 * back with query or the name lists. Tests that need a second account run as root and do their
 * checks in an unprivileged child, which hands its failures back as text.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vwtest.h"
#include "child_process.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  vwtest::TempMachineRoot root_;  // a clean machine for every test
};

// Opens the key if it exists already, and the caller closes the handle. A failure is recorded
// without ending the test, and the handle returned is then whatever the call left in k, which
// starts as null.
HKEY create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disposition), ERROR_SUCCESS);
  return k;
}

// The length comes from the view, so zero bytes inside the data are kept and no terminator is
// added.
LONG set_bytes(HKEY k, const char16_t* name, DWORD type, std::string_view bytes) {
  return RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
}

// Stores two bytes per UTF-16 unit and no closing NUL: "one" becomes 6 bytes. Tests that read the
// bytes back rely on this.
LONG set_text(HKEY k, const char16_t* name, std::u16string_view text) {
  return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size() * 2));
}

LONG set_dword(HKEY k, const char16_t* name, DWORD v) {
  return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

// The value's type and bytes, or its error code.
struct Value {
  LONG rc;
  DWORD type;
  std::string bytes;
};

// Asks for the size first, then fetches the data into a buffer of that size. If either call fails,
// its code ends up in rc, so callers check rc before trusting bytes. For an empty value the second
// call still passes a real pointer, with a capacity of 0.
Value query(HKEY k, const char16_t* name) {
  Value v{0, 0, {}};
  DWORD size = 0;
  v.rc = RegQueryValueExW(k, name, nullptr, &v.type, nullptr, &size);
  if (v.rc != ERROR_SUCCESS) return v;
  v.bytes.resize(size);
  v.rc = RegQueryValueExW(k, name, nullptr, &v.type, reinterpret_cast<BYTE*>(v.bytes.data()), &size);
  return v;
}

// The names an enumeration lists, in its order.
std::vector<std::u16string> names(HKEY k, bool subkeys) {
  std::vector<std::u16string> out;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // Must be set again on each turn, since the call replaces the capacity with the length of the
    // name it returned.
    DWORD cch = 256;
    const LONG rc = subkeys ? RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr)
                            : RegEnumValueW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    // Any error ends the list, not just the end of the items, so a bad handle would look like an
    // empty key.
    if (rc != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  return out;
}
std::vector<std::u16string> value_names(HKEY k) { return names(k, false); }
std::vector<std::u16string> key_names(HKEY k) { return names(k, true); }

}  // namespace

// Creates and reopens the same keys in different spellings and checks that the one used first is
// what enumeration shows.
TEST_F(Registry, NamesIgnoreCaseButKeepTheirSpelling) {
  DWORD disp = 0;
  HKEY k = create(HKEY_CURRENT_USER, u"SOFTWARE\\Velmora\\Tarnview", &disp);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  RegCloseKey(create(HKEY_CURRENT_USER, u"software\\VELMORA\\tarnview\\Sub", &disp));
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  // Leading, doubled and trailing backslashes do not count, and "SUB" finds the "Sub" made just
  // before, so nothing new is created.
  RegCloseKey(create(HKEY_CURRENT_USER, u"\\SOFTWARE\\velmora\\\\Tarnview\\SUB\\", &disp));
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);

  ASSERT_EQ(set_text(k, u"Mode", u"one"), ERROR_SUCCESS);
  ASSERT_EQ(set_text(k, u"MODE", u"two"), ERROR_SUCCESS);  // same value, first spelling kept
  EXPECT_EQ(value_names(k), std::vector<std::u16string>{u"Mode"});
  // The length 6 is given because the text holds zero bytes: "two" is three UTF-16 units with the
  // low byte first.
  EXPECT_EQ(query(k, u"mode").bytes, std::string("t\0w\0o\0", 6));
  EXPECT_EQ(key_names(k), std::vector<std::u16string>{u"Sub"});

  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, KEY_READ, &parent), ERROR_SUCCESS);
  // One entry, although the key was also addressed as "VELMORA" and "velmora".
  EXPECT_EQ(key_names(parent), std::vector<std::u16string>{u"Velmora"});
  RegCloseKey(parent);
  RegCloseKey(k);
}

// A null name and an empty name mean the same value. It is set through null, read and deleted
// through "", and then looked up through null again.
TEST_F(Registry, DefaultValueHasTheEmptyName) {
  HKEY k = create(HKEY_CURRENT_USER, u"K");
  ASSERT_EQ(set_text(k, nullptr, u"dflt"), ERROR_SUCCESS);
  EXPECT_EQ(query(k, u"").bytes, std::string("d\0f\0l\0t\0", 8));
  EXPECT_EQ(value_names(k), std::vector<std::u16string>{u""});
  EXPECT_EQ(RegDeleteValueW(k, u""), ERROR_SUCCESS);
  EXPECT_EQ(query(k, nullptr).rc, LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

// Data comes back byte for byte, whatever its type promises. A REG_SZ may lack its NUL, hold an
// odd number of bytes or be empty, and nothing is added or trimmed.
TEST_F(Registry, ValuesAreRawTypedBytes) {
  HKEY k = create(HKEY_CURRENT_USER, u"K");
  struct Case {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {u"NoNul", REG_SZ, std::string("a\0b\0", 4)},
      {u"WithNul", REG_SZ, std::string("a\0\0\0", 4)},
      {u"Odd", REG_SZ, std::string("a\0b", 3)},
      {u"Empty", REG_SZ, std::string()},
      {u"Num", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {u"Bin", REG_BINARY, std::string("\0\xff\0", 3)},
      {u"Multi", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10)},
      {u"Exp", REG_EXPAND_SZ, std::string("%\0", 2)},
      {u"None", REG_NONE, std::string("x")},
  };
  // All values are written before the first is read, so a write that disturbed an earlier value
  // would show up.
  for (const auto& c : cases) ASSERT_EQ(set_bytes(k, c.name, c.type, c.bytes), ERROR_SUCCESS);
  for (const auto& c : cases) {
    const Value v = query(k, c.name);
    EXPECT_EQ(v.rc, ERROR_SUCCESS) << platform::utf16_to_utf8(c.name);
    EXPECT_EQ(v.type, c.type) << platform::utf16_to_utf8(c.name);
    EXPECT_EQ(v.bytes, c.bytes) << platform::utf16_to_utf8(c.name);
  }
  RegCloseKey(k);
}

// The size argument goes in as the buffer's capacity and comes out as the size of the data, here 6
// bytes, whether or not they were copied.
TEST_F(Registry, QueryBufferRules) {
  HKEY k = create(HKEY_CURRENT_USER, u"K");
  ASSERT_EQ(set_bytes(k, u"V", REG_BINARY, "123456"), ERROR_SUCCESS);
  struct Case {
    bool with_buffer;
    DWORD capacity;
    LONG rc;
    DWORD size_after;
    bool copied;
  } cases[] = {
      {false, 0, ERROR_SUCCESS, 6, false},   // size query
      {false, 99, ERROR_SUCCESS, 6, false},  // size query ignores the capacity
      {true, 5, ERROR_MORE_DATA, 6, false},  // too small: the size needed
      {true, 0, ERROR_MORE_DATA, 6, false},
      {true, 6, ERROR_SUCCESS, 6, true},
      {true, 100, ERROR_SUCCESS, 6, true},
  };
  for (const auto& c : cases) {
    char buf[100];
    // The dashes show whether the call wrote to the buffer. With a capacity of 5 not even the
    // first five bytes may be copied.
    std::memset(buf, '-', sizeof buf);
    DWORD size = c.capacity, type = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, &type, c.with_buffer ? reinterpret_cast<BYTE*>(buf) : nullptr, &size),
              c.rc);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, c.size_after);
    EXPECT_EQ(std::string(buf, 6), c.copied ? "123456" : "------") << c.capacity;
  }
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);  // existence only
  BYTE b;
  // A buffer without a size is refused, since the call could not know how much fits.
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, &b, nullptr), LONG(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(query(k, u"Missing").rc, LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

TEST_F(Registry, MissingKeysAndHandles) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"No\\Such", 0, KEY_READ, &k), LONG(ERROR_FILE_NOT_FOUND));
  // The failed open leaves no handle behind, so there is nothing to close.
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"No", 0, KEY_READ, &k), LONG(ERROR_FILE_NOT_FOUND));
  // A number that was never handed out as a handle is reported as invalid, both on closing and on
  // reading.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x12345)), LONG(ERROR_INVALID_HANDLE));
  EXPECT_EQ(query(reinterpret_cast<HKEY>(0x12345), u"x").rc, LONG(ERROR_INVALID_HANDLE));
  // The predefined roots are not opened by the caller, yet closing one is accepted.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // A key name may have 255 characters, so this is the shortest one that is too long.
  const std::u16string tooLong(256, u'a');
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            LONG(ERROR_INVALID_PARAMETER));
}

TEST_F(Registry, EnumerationEndsAndNameBuffers) {
  HKEY k = create(HKEY_CURRENT_USER, u"K");
  // The names are set in an order that is not alphabetical, so the order of setting and the order
  // by name give different lists. Each name serves both as a value and as a subkey, which shows
  // that the two do not clash.
  for (const char16_t* n : {u"zeta", u"Alpha", u"mid"}) {
    ASSERT_EQ(set_dword(k, n, 1), ERROR_SUCCESS);
    RegCloseKey(create(k, n));
  }
  // Values in the order they were first set, subkeys by name.
  EXPECT_EQ(value_names(k), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
  EXPECT_EQ(key_names(k), (std::vector<std::u16string>{u"Alpha", u"mid", u"zeta"}));

  char16_t name[8];
  DWORD cch = 5;  // "Alpha" needs 6 with its NUL
  // Index 1 is "Alpha" among the values, while among the subkeys it has index 0.
  EXPECT_EQ(RegEnumValueW(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_MORE_DATA));
  cch = 5;
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_MORE_DATA));
  cch = 6;
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The capacity passed in counts the NUL, the length passed back does not: 6 goes in and 5 comes
  // out.
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(std::u16string(name), u"Alpha");

  // Two bytes are too few for a REG_DWORD, so the call must fail and put the 4 bytes needed into
  // cb, even though the name itself fits.
  DWORD type = 0, data = 0, cb = 2;
  cch = 8;
  EXPECT_EQ(RegEnumValueW(k, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&data), &cb),
            LONG(ERROR_MORE_DATA));
  EXPECT_EQ(cb, 4u);
  cch = 8;
  // There are three items, with indexes 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(RegEnumValueW(k, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_NO_MORE_ITEMS));
  cch = 8;
  EXPECT_EQ(RegEnumKeyExW(k, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_NO_MORE_ITEMS));
  RegCloseKey(k);
}

TEST_F(Registry, QueryInfoKeyCountsAndLongestLengths) {
  HKEY k = create(HKEY_CURRENT_USER, u"K");
  RegCloseKey(create(k, u"ab"));
  // Makes two levels at once. Only "abcd" is a direct subkey of K, so the longest subkey name is 4
  // and not the 6 of "deeper".
  RegCloseKey(create(k, u"abcd\\deeper"));
  ASSERT_EQ(set_bytes(k, u"v", REG_BINARY, "12345"), ERROR_SUCCESS);
  ASSERT_EQ(set_bytes(k, u"value", REG_BINARY, "1"), ERROR_SUCCESS);
  // None of the expected results is 9, so an output the call left untouched would be noticed.
  DWORD subkeys = 9, maxKey = 9, values = 9, maxName = 9, maxData = 9;
  FILETIME ft{};
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, &maxKey, nullptr, &values, &maxName, &maxData,
                             nullptr, &ft),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(maxKey, 4u);
  EXPECT_EQ(values, 2u);
  // The two maximums come from different values: the longest name is "value" with 5 characters,
  // while the longest data is the 5 bytes stored under "v".
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 5u);
  // FILETIME counts 100-nanosecond steps from the year 1601, so the high half of a present-day
  // time is not zero.
  EXPECT_NE(ft.dwHighDateTime, 0u);
  RegCloseKey(k);
}

TEST_F(Registry, DeletingKeysAndValues) {
  HKEY k = create(HKEY_CURRENT_USER, u"A");
  RegCloseKey(create(k, u"B\\C"));
  // This handle stays open while its key is deleted below, which is what the checks for
  // ERROR_KEY_DELETED need.
  HKEY c = create(HKEY_CURRENT_USER, u"A\\B\\C");
  ASSERT_EQ(set_dword(c, u"n", 1), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteValueW(c, u"missing"), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteKeyW(k, u"b"), LONG(ERROR_ACCESS_DENIED));  // has a subkey
  EXPECT_EQ(RegDeleteKeyW(k, u"x"), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), LONG(ERROR_ACCESS_DENIED));  // a root stays
  // A path of several levels works here too, in any case. This removes the only subkey of B.
  EXPECT_EQ(RegDeleteKeyW(k, u"B\\c"), ERROR_SUCCESS);

  // The handle of a deleted key stays valid but reports the deletion, even
  // after the same path exists again.
  EXPECT_EQ(query(c, u"n").rc, LONG(ERROR_KEY_DELETED));
  EXPECT_EQ(set_dword(c, u"n", 2), LONG(ERROR_KEY_DELETED));
  // The new key has the old path but is a different key, so the old handle must not start working
  // on it.
  RegCloseKey(create(HKEY_CURRENT_USER, u"A\\B\\C"));
  EXPECT_EQ(set_dword(c, u"n", 2), LONG(ERROR_KEY_DELETED));
  char16_t name[8];
  DWORD cch = 8;
  EXPECT_EQ(RegEnumKeyExW(c, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_KEY_DELETED));
  EXPECT_EQ(RegCloseKey(c), ERROR_SUCCESS);

  // A tree goes with everything below it; with no subkey only what is below.
  ASSERT_EQ(set_dword(k, u"top", 1), ERROR_SUCCESS);
  // k itself survives this: the query further down finds no value, but does not report a deleted
  // key.
  EXPECT_EQ(RegDeleteTreeW(k, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(key_names(k).empty());
  EXPECT_TRUE(value_names(k).empty());
  EXPECT_EQ(query(k, u"top").rc, LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(create(k, u"X\\Y\\Z"));
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"a"), ERROR_SUCCESS);
  // k was opened as "A", and the tree delete that named "a" took that key along with everything
  // below it.
  EXPECT_EQ(query(k, nullptr).rc, LONG(ERROR_KEY_DELETED));
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A\\X\\Y", 0, KEY_READ, &gone), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"A"), LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(k);
}

// The rights asked for on opening decide what a handle can do, even though the same account opens
// both handles and could have asked for more.
TEST_F(Registry, HandleRightsLimitWhatItDoes) {
  RegCloseKey(create(HKEY_CURRENT_USER, u"K"));
  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &r), ERROR_SUCCESS);
  EXPECT_EQ(set_dword(r, u"n", 1), LONG(ERROR_ACCESS_DENIED));
  HKEY sub = nullptr;
  // The right to create a subkey is checked on the parent handle r, whatever rights are asked for
  // on the new key.
  EXPECT_EQ(RegCreateKeyExW(r, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            LONG(ERROR_ACCESS_DENIED));
  RegCloseKey(r);
  HKEY w = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_WRITE, &w), ERROR_SUCCESS);
  EXPECT_EQ(set_dword(w, u"n", 1), ERROR_SUCCESS);
  // KEY_WRITE does not include reading, so the value just written cannot be read back through this
  // handle.
  EXPECT_EQ(query(w, u"n").rc, LONG(ERROR_ACCESS_DENIED));
  RegCloseKey(w);
}

// HKEY_CLASSES_ROOT is another way into SOFTWARE\Classes of the machine root, not a store of its
// own. What is written through one is read through the other, in any case.
TEST_F(Registry, ClassesRootIsMachineSoftwareClasses) {
  HKEY c = create(HKEY_CLASSES_ROOT, u"wallconsole.Document\\CLSID");
  ASSERT_EQ(set_text(c, nullptr, u"{x}"), ERROR_SUCCESS);
  RegCloseKey(c);
  HKEY m = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\wallconsole.document\\clsid", 0, KEY_READ, &m),
            ERROR_SUCCESS);
  EXPECT_EQ(query(m, nullptr).bytes, std::string("{\0x\0}\0", 6));
  RegCloseKey(m);
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  EXPECT_EQ(key_names(root), std::vector<std::u16string>{u"wallconsole.Document"});
  RegCloseKey(root);
}

TEST_F(Registry, HiveFilesAndTheirModes) {
  // A hive's file can be looked at once something has been created in it, so one key is made in
  // each first.
  RegCloseKey(create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X"));
  RegCloseKey(create(HKEY_CURRENT_USER, u"SOFTWARE\\X"));
  struct stat lm {}, cu {};
  ASSERT_EQ(::stat(platform::reg_hive_path(HKEY_LOCAL_MACHINE).c_str(), &lm), 0);
  ASSERT_EQ(::stat(platform::reg_hive_path(HKEY_CURRENT_USER).c_str(), &cu), 0);
  // Everyone may read the machine hive, while the user's own hive is closed to other accounts.
  EXPECT_EQ(lm.st_mode & 0777, 0644u);
  EXPECT_EQ(cu.st_mode & 0777, 0600u);
  EXPECT_EQ(platform::reg_hive_path(HKEY_CLASSES_ROOT), platform::reg_hive_path(HKEY_LOCAL_MACHINE));
  // Searching backwards from position 0 can match only at the start, so this tests that the hive
  // lies below the machine root.
  EXPECT_EQ(platform::reg_hive_path(HKEY_LOCAL_MACHINE).rfind(platform::machine_root(), 0), 0u);
}

TEST_F(Registry, HiveStampChangesWithEveryCommittedChangeAndReplacedFile) {
  HKEY k = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Stamp");
  // Taken after the key was created, so that the creation itself is not counted as a change later.
  const std::optional<platform::RegHiveStamp> a = platform::reg_hive_stamp(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(a);
  EXPECT_EQ(platform::reg_hive_stamp(HKEY_CLASSES_ROOT), a);  // one file
  EXPECT_EQ(platform::reg_hive_stamp(HKEY_LOCAL_MACHINE), a);  // reading changes nothing
  DWORD v = 0, size = 4;
  // A query for a missing value fails and must leave the stamp as it was.
  EXPECT_EQ(RegQueryValueExW(k, u"none", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::reg_hive_stamp(HKEY_LOCAL_MACHINE), a);

  ASSERT_EQ(set_dword(k, u"n", 1), ERROR_SUCCESS);
  const std::optional<platform::RegHiveStamp> b = platform::reg_hive_stamp(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(b);
  EXPECT_NE(b->changes, a->changes);
  RegCloseKey(k);

  // A file put in place of the hive is another hive.
  const std::string path = platform::reg_hive_path(HKEY_LOCAL_MACHINE);
  {
    std::ifstream in(path, std::ios::binary);
    // The copy is made beside the hive, so that the rename stays within one directory and puts it
    // in place in a single step.
    std::ofstream out(path + ".copy", std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
  const std::optional<platform::RegHiveStamp> c = platform::reg_hive_stamp(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(c);
  // The whole stamps are compared here, not just their change counts, because a copied file may
  // carry the same count as the one it replaces.
  EXPECT_NE(c, b);
  EXPECT_FALSE(platform::reg_hive_stamp(reinterpret_cast<HKEY>(std::uintptr_t(0x12345))));  // no hive
}

TEST_F(Registry, CurrentUserCanBeFixedToOneUsersHive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's hive";
  // From here on HKEY_CURRENT_USER means the hive of uid 65534, until reg_use_caller_hive switches
  // back.
  platform::reg_use_user_hive(65534);
  HKEY k = create(HKEY_CURRENT_USER, u"SOFTWARE\\Svc");
  ASSERT_EQ(set_dword(k, u"n", 7), ERROR_SUCCESS);
  RegCloseKey(k);
  // The path has to be asked for while the switch is in force, since afterwards the same call
  // names the caller's own hive.
  const std::string fixed = platform::reg_hive_path(HKEY_CURRENT_USER);
  platform::reg_use_caller_hive();
  EXPECT_NE(platform::reg_hive_path(HKEY_CURRENT_USER), fixed);
  HKEY none = nullptr;
  // The key went into the other user's hive, so the caller's own does not have it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Svc", 0, KEY_READ, &none), LONG(ERROR_FILE_NOT_FOUND));
  struct stat st {};
  ASSERT_EQ(::stat(fixed.c_str(), &st), 0);
  // The file belongs to the user it is for, although root created it.
  EXPECT_EQ(st.st_uid, 65534u);
}

TEST_F(Registry, NonRootCallerOnlyReadsTheMachineHive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another uid";
  HKEY k = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora");
  ASSERT_EQ(set_dword(k, u"n", 5), ERROR_SUCCESS);
  RegCloseKey(k);
  RegCloseKey(create(HKEY_CLASSES_ROOT, u"AppID"));
  // The other account has to pass through the machine root to reach the hives below it.
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(platform::reg_make_user_hive(vwtest::kUnprivilegedId), ERROR_SUCCESS);  // its folder, made by root

  // The checks run under another uid, so their failures are collected in a string and compared
  // with the empty string by the parent. Most of the calls try to change the machine hive, each by
  // a different route.
  const std::string failures = vwtest::as_unprivileged([] {
    std::string out;
    HKEY h = nullptr;
    CHILD_EXPECT_EQ(out, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora", 0, KEY_ALL_ACCESS, &h),
                    LONG(ERROR_ACCESS_DENIED));
    CHILD_EXPECT_EQ(out, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora", 0, KEY_WRITE, &h),
                    LONG(ERROR_ACCESS_DENIED));
    CHILD_EXPECT_EQ(out, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora", 0, KEY_READ, &h), 0);
    CHILD_EXPECT_EQ(out, query(h, u"n").rc, 0);
    // The handle was opened for reading, so writing through it is refused as well.
    CHILD_EXPECT_EQ(out, set_dword(h, u"n", 6), LONG(ERROR_ACCESS_DENIED));
    RegCloseKey(h);
    HKEY c = nullptr;
    CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &c, nullptr),
                    LONG(ERROR_ACCESS_DENIED));
    // Asking only for KEY_READ does not help: the key does not exist, so making it would still
    // change the machine hive.
    CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr,
                                         &c, nullptr),
                    LONG(ERROR_ACCESS_DENIED));
    CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_CLASSES_ROOT, u"AppID\\{x}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &c, nullptr),
                    LONG(ERROR_ACCESS_DENIED));
    // The predefined roots are used directly here, without a handle opened beforehand, and must be
    // refused all the same.
    CHILD_EXPECT_EQ(out, set_dword(HKEY_LOCAL_MACHINE, u"n", 1), LONG(ERROR_ACCESS_DENIED));
    CHILD_EXPECT_EQ(out, RegDeleteValueW(HKEY_LOCAL_MACHINE, u"n"), LONG(ERROR_ACCESS_DENIED));
    CHILD_EXPECT_EQ(out, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora"), LONG(ERROR_ACCESS_DENIED));
    CHILD_EXPECT_EQ(out, RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE"), LONG(ERROR_ACCESS_DENIED));
    // The caller's own hive is theirs to write.
    HKEY u = nullptr;
    CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &u, nullptr),
                    0);
    CHILD_EXPECT_EQ(out, set_dword(u, u"n", 1), 0);
    CHILD_EXPECT_EQ(out, query(u, u"n").rc, 0);
    return out;
  });
  EXPECT_EQ(failures, "");
  HKEY k2 = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora", 0, KEY_READ, &k2), ERROR_SUCCESS);
  // Still the 5 that root stored, so neither the attempt to write 6 nor the deletes had any
  // effect.
  EXPECT_EQ(query(k2, u"n").bytes, std::string("\5\0\0\0", 4));
  RegCloseKey(k2);
}

TEST_F(Registry, NonRootCallerWithoutHives) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another uid";
  // No machine hive yet, and a folder for uid 65534's hive made by someone
  // else in a users folder open to everyone (as it once was).
  const std::string users = platform::machine_path("registry/users");
  // Made by root, so the folder carrying the account's number does not belong to that account.
  ASSERT_TRUE(platform::make_directories(users + "/65534", 0700));
  ASSERT_EQ(::chmod(users.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(platform::machine_path("registry").c_str(), 0755), 0);
  const std::string home = platform::machine_path("home/nobody");
  ASSERT_TRUE(platform::make_directories(home, 0755));
  // Just the home itself is closed to others. The folders above it must remain passable, or the
  // account could not reach its own home.
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), vwtest::kUnprivilegedId, vwtest::kUnprivilegedId), 0);

  const std::string failures = vwtest::as_unprivileged([&home] {
    std::string out;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    HKEY h = nullptr;
    CHILD_EXPECT_EQ(out, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &h), LONG(ERROR_FILE_NOT_FOUND));
    char16_t name[8];
    DWORD cch = 8;
    // A machine hive that does not exist reads as an empty root: a named key is not found, and an
    // enumeration ends at once.
    CHILD_EXPECT_EQ(out, RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                    LONG(ERROR_NO_MORE_ITEMS));
    // Reading must not have created the machine hive's file.
    CHILD_EXPECT_EQ(out, ::access(platform::reg_hive_path(HKEY_LOCAL_MACHINE).c_str(), F_OK), -1);
    // Settings are never kept in a folder someone else controls, nor in one
    // of the shared folder: the account keeps them below its home.
    CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                                         nullptr),
                    0);
    CHILD_EXPECT_EQ(out, set_dword(h, u"n", 3), 0);
    RegCloseKey(h);
    CHILD_EXPECT_EQ(out, platform::reg_hive_path(HKEY_CURRENT_USER), home + "/.config/velmora/registry/HKCU.db");
    // Keeping the settings below the home is a normal outcome, so no problem is reported.
    CHILD_EXPECT_EQ(out, platform::reg_hive_problem(HKEY_CURRENT_USER), "");
    return out;
  });
  EXPECT_EQ(failures, "");
  // Nothing was put into the folder root had made, nor into a numbered one beside it, although the
  // open users folder would have allowed that.
  EXPECT_EQ(::access((users + "/65534/HKCU.db").c_str(), F_OK), -1);
  EXPECT_EQ(::access((users + "/65534.1").c_str(), F_OK), -1);
  struct stat st {};
  ASSERT_EQ(::stat((home + "/.config/velmora/registry/HKCU.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  ASSERT_EQ(::stat((home + "/.config/velmora/registry").c_str(), &st), 0);
  // The registry folder below the home is closed to other accounts.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A home that another account could change is no place for settings: the
// account is told instead.
TEST_F(Registry, AHomeAnotherAccountCanWriteKeepsNoSettings) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another uid";
  // Root owns this folder and others cannot write to it, so the account cannot make its own folder
  // here and depends on its home.
  ASSERT_TRUE(platform::make_directories(platform::machine_path("registry/users"), 0755));
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  const std::string shared = platform::machine_path("shared");
  // The home itself belongs to the account and is closed to others. What disqualifies it is the
  // folder above, where anyone could move it away and put another in its place.
  ASSERT_TRUE(platform::make_directories(shared + "/nobody", 0700));
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);  // anyone may rename what is in it
  ASSERT_EQ(::chown((shared + "/nobody").c_str(), vwtest::kUnprivilegedId, vwtest::kUnprivilegedId), 0);
  EXPECT_EQ(vwtest::as_unprivileged([&shared] {
              std::string out;
              ::setenv("HOME", (shared + "/nobody").c_str(), 1);
              ::unsetenv("XDG_CONFIG_HOME");
              HKEY h = nullptr;
              CHILD_EXPECT_EQ(out, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, &h, nullptr),
                              LONG(ERROR_ACCESS_DENIED));
              // The path must begin exactly where a sentence start of this length ends, which ties
              // the message to the folder that was turned down.
              CHILD_EXPECT_EQ(out, platform::reg_hive_problem(HKEY_CURRENT_USER).find(shared + "/nobody/.config"),
                              std::string("Your settings cannot be kept: the registry hive ").size());
              return out;
            }),
            "");
}

// A current-user hive that cannot be used is said so, not dropped in silence.
TEST_F(Registry, ARefusedCurrentUserHiveIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
  const std::string folder = platform::machine_path("registry/users/65533");
  ASSERT_TRUE(platform::make_directories(folder, 0700));
  ASSERT_EQ(::chown(folder.c_str(), 65533, 65533), 0);
  // The owner is the right one, so the open mode alone is the reason for the refusal.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // its own, but open to everyone
  platform::reg_use_user_hive(65533);
  // Capturing has to start before the first attempt, because the message is printed just once.
  testing::internal::CaptureStderr();
  HKEY h = nullptr;
  const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  // The second attempt must fail like the first but add no second message.
  const LONG again = RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  // Switched back before the checks, so that later tests in this process use the caller's hive
  // again.
  platform::reg_use_caller_hive();
  EXPECT_EQ(rc, LONG(ERROR_ACCESS_DENIED));
  EXPECT_EQ(again, LONG(ERROR_ACCESS_DENIED));
  EXPECT_NE(said.find("current-user hive " + folder + "/HKCU.db of uid 65533 cannot be used"), std::string::npos)
      << said;
  // The first and the last place of the phrase are the same, so it occurs a single time.
  EXPECT_EQ(said.find("cannot be used"), said.rfind("cannot be used")) << "said once";
}

// Two forked children write to the same keys at the same time, and the parent then counts what
// arrived. A lost or refused write shows up in a child's exit status or in the final counts.
TEST_F(Registry, TwoProcessesWritingOneHiveLoseNothing) {
  // The parent has the hive open before forking: children must not share its
  // connection.
  HKEY k = create(HKEY_CURRENT_USER, u"Shared");
  constexpr int kPerChild = 150;
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child counts its failures and reports them through its exit status, since test results
      // recorded in it would not reach the parent.
      int bad = 0;
      for (int i = 0; i < kPerChild; ++i) {
        // Both children use the same five subkeys, Level0 to Level4, so they compete to create
        // them as well as to write below them.
        const std::u16string path = platform::wformat(u"Shared\\Level%d", i % 5);
        HKEY h = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
          ++bad;
        // The name contains the child's number, as in "c1-37", so the children never overwrite
        // each other's values.
        const std::u16string name = platform::wformat(u"c%d-%d", c, i);
        if (set_dword(h, name.c_str(), DWORD(i))) ++bad;
        // The same value also goes through the handle inherited from the parent, which has to keep
        // working after the fork.
        if (set_dword(k, name.c_str(), DWORD(i))) ++bad;
        RegCloseKey(h);
      }
      ::_exit(bad ? 1 : 0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  DWORD values = 0, subkeys = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Counts the values written through k: 150 from each child make 300. Those in the Level keys are
  // not direct values of "Shared".
  EXPECT_EQ(values, 2u * kPerChild);
  EXPECT_EQ(subkeys, 5u);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kPerChild; i += 37) {
      // Steps of 37 pick five values from each child: 0, 37, 74, 111 and 148.
      const std::u16string name = platform::wformat(u"c%d-%d", c, i);
      EXPECT_EQ(query(k, name.c_str()).bytes, std::string(reinterpret_cast<const char*>(&i), 4));
    }
  RegCloseKey(k);
}

TEST_F(Registry, ThreadsShareTheHive) {
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  // Raised by several threads at once, so it has to be atomic; the total is checked after they
  // have all been joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        HKEY h = nullptr;
        // All threads create or open the same key, so the first creation is contested too.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, u"T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr)) ++failures;
        const std::u16string name = platform::wformat(u"t%d-%d", t, i);
        // The value is read back only if it was written, so one failed pair counts once.
        if (set_dword(h, name.c_str(), DWORD(i)) || query(h, name.c_str()).rc) ++failures;
        RegCloseKey(h);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  HKEY k = create(HKEY_CURRENT_USER, u"T");
  // Names such as "t2-17" differ between threads, so 4 threads with 50 values each must leave 200.
  EXPECT_EQ(value_names(k).size(), size_t(kThreads * kEach));
  RegCloseKey(k);
}

// Takes the bytes of a working hive, spoils them in several ways and checks that opening, creating
// and writing all give the same error code without touching the file.
TEST_F(Registry, DamagedHivesGiveErrorCodes) {
  // A sound hive with some content, as bytes.
  std::string sound;
  {
    // Lives only inside this block, so the hive's bytes must be read into sound before the block
    // ends.
    vwtest::TempMachineRoot other;
    HKEY k = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora");
    // Enough values to make the file larger than 8192 bytes, which the check below insists on, so
    // that there is plenty to overwrite after the first 4096.
    for (int i = 0; i < 50; ++i) set_dword(k, platform::wformat(u"value %d", i).c_str(), DWORD(i));
    RegCloseKey(k);
    std::ifstream in(platform::reg_hive_path(HKEY_LOCAL_MACHINE), std::ios::binary);
    sound.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(sound.size(), 8192u);
  std::string damaged = sound;
  for (std::size_t i = 4096; i < damaged.size(); ++i) damaged[i] = char(0xA5);  // every page but the schema

  struct Case {
    std::string content;
    LONG rc;
  } cases[] = {
      {std::string(4096, 'x'), LONG(ERROR_BADDB)},  // not a database at all
      {damaged, LONG(ERROR_REGISTRY_CORRUPT)},
      {std::string(), LONG(ERROR_REGISTRY_CORRUPT)},  // emptied: never made anew in its place
  };
  for (const auto& c : cases) {
    // A new root for each case, so that no hive from the case before is in the way.
    vwtest::TempMachineRoot fresh;
    ASSERT_TRUE(platform::make_directories(platform::machine_path("registry"), 0755));
    // The stream is a temporary that is closed at the end of the statement, so the bytes are in
    // the file before the registry opens it.
    std::ofstream(platform::reg_hive_path(HKEY_LOCAL_MACHINE), std::ios::binary) << c.content;
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &k), c.rc);
    // Creating a key must not repair or replace the hive either, even though it would make one
    // where none exists.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              c.rc);
    EXPECT_EQ(set_dword(HKEY_LOCAL_MACHINE, u"n", 1), c.rc);
    // The file was left as it was.
    std::ifstream in(platform::reg_hive_path(HKEY_LOCAL_MACHINE), std::ios::binary);
    // Compared inside EXPECT_TRUE, so that a failure does not print the whole binary content.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == c.content);
  }
}
