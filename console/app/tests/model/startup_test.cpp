// The framework's switches, the registration entries and the link rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fstream>

#include "child_process.h"
#include "platform/text.h"
#include "vwtest.h"
#include "platform/registry.h"
#include "wallconsole/app/startup.h"

namespace {

// Checks how the console reads its command line, writes and removes its entries under
// HKEY_CLASSES_ROOT, and decides which links may open. Parse sends one argument list through
// ParseConsoleCommandLine, which fills the shell and the batch result from the same arguments.
// Value and KeyExists read back what RunRegistrationSwitch did to the registry. The tests share
// that registry: the unprivileged one expects the class key to be absent from the start, so the
// registering test has to end unregistered.
struct Parsed {
  ShellCommandLine shell;
  CWallConsoleCommandLineInfo batch;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "wallconsole");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or change after this loop.
  // The insert of the program name therefore comes first.
  for (auto& a : args) argv.push_back(a.data());
  Parsed p;
  ParseConsoleCommandLine(int(argv.size()), argv.data(), p.shell, p.batch);
  return p;
}

TEST(ConsoleCommandLine, FrameworkSwitchesBesideTheBatchOptions) {
  EXPECT_EQ(Parse({}).shell.shellCommand, kFileNew);
  // The four registration cases show that "/" and "-" both introduce a switch and that its case
  // does not matter.
  EXPECT_EQ(Parse({"/Regserver"}).shell.shellCommand, kAppRegister);
  EXPECT_EQ(Parse({"-REGSERVER"}).shell.shellCommand, kAppRegister);
  EXPECT_EQ(Parse({"/Unregserver"}).shell.shellCommand, kAppUnregister);
  EXPECT_EQ(Parse({"/unregister"}).shell.shellCommand, kAppUnregister);
  const Parsed embedded = Parse({"-Embedding"});
  EXPECT_TRUE(embedded.shell.runEmbedded);
  EXPECT_FALSE(embedded.shell.showSplash);
  EXPECT_TRUE(Parse({"/Automation"}).shell.runAutomated);
  EXPECT_FALSE(Parse({"/Automation"}).batch.BatchPending());
  // One line feeds both results: the plain name becomes the document and the batch's plain
  // parameter, while "/set:Lobby" yields the configuration name "Lobby".
  const Parsed open = Parse({"wall.xml", "/connect:host", "/set:Lobby"});
  EXPECT_EQ(open.shell.shellCommand, kFileOpen);
  EXPECT_EQ(open.shell.fileName, CString(u"wall.xml"));
  EXPECT_TRUE(open.batch.BatchPending());
  EXPECT_EQ(open.batch.m_configName, CString(u"Lobby"));
  EXPECT_EQ(open.batch.m_plainParam, CString(u"wall.xml"));
}

// Absolute file names begin with "/" as options do: a parameter is a file
// unless it is one of the options, or when the file exists.
TEST(ConsoleCommandLine, AnAbsoluteFileNameIsTheDocumentNotAnOption) {
  const std::string dir = vwtest::make_temp_dir("startup");
  const std::string setup = dir + "/setup.xml";
  // The unnamed stream closes at the end of this statement, so the file is on disk before any case
  // is parsed.
  std::ofstream(setup) << "<map/>";
  // "/getinsert:Team/A" holds a second slash and is still an option, so a slash further on does
  // not by itself make a parameter a file.
  const struct {
    std::string param;
    bool file;
  } cases[] = {
      {"/home/operator/wall.xml", true},  // does not exist: still a file
      {setup, true},
      {"/connect:host", false},
      {"/getinsert:Team/A", false},
      {"/power:on", false},
      {"/Embedding", false},
      {"/p", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    const Parsed p = Parse({c.param});
    EXPECT_EQ(p.shell.fileName, c.file ? CString(platform::utf8_to_utf16(c.param)) : CString());
    EXPECT_EQ(p.batch.m_plainParam, p.shell.fileName);
    EXPECT_EQ(p.shell.shellCommand == kFileOpen, c.file);
  }
}

// An empty name reads the key's default value. The two marker texts keep a missing key apart from
// a missing value.
std::u16string Value(const std::u16string& key, const std::u16string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != 0) return u"<no key>";
  char16_t buf[512] = {};
  // The size counts bytes: 512 characters of two bytes give 1024. A longer value makes the query
  // fail and reads as "<no value>".
  DWORD size = sizeof buf, type = 0;
  const LSTATUS rc = RegQueryValueExW(k, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return rc == 0 ? std::u16string(buf) : u"<no value>";
}

// A key without a default value still counts as existing, since only a failed open returns "<no
// key>".
bool KeyExists(const std::u16string& key) { return Value(key, u"") != u"<no key>"; }

TEST(ConsoleRegistration, RegisterWritesTheEntriesAndUnregisterRemovesThemKeepingTheParents) {
  ASSERT_EQ(RunRegistrationSwitch(true, "/opt/wall/bin/wallconsole"), 0);
  const std::u16string clsid = u"CLSID\\{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}";
  // The quotes keep a path with spaces in one piece, and "/Automation" is the switch that Parse
  // reports as runAutomated.
  EXPECT_EQ(Value(clsid + u"\\LocalServer32", u""), u"\"/opt/wall/bin/wallconsole\" /Automation");
  EXPECT_EQ(Value(u"wallconsole.Document\\CLSID", u""), u"{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}");
  EXPECT_TRUE(KeyExists(u"TypeLib\\{559836FB-C704-4B92-9482-EFCFE707006B}\\1.0"));
  EXPECT_EQ(Value(u"AppID\\{8BD129AB-D85A-4B40-87FB-F98AE6E83970}", u""), u"wallconsole");
  EXPECT_EQ(Value(u"AppID\\wallconsole.EXE", u"AppID"), u"{8BD129AB-D85A-4B40-87FB-F98AE6E83970}");
  ASSERT_EQ(RunRegistrationSwitch(false, "/opt/wall/bin/wallconsole"), 0);
  for (const std::u16string& k : {clsid, std::u16string(u"wallconsole.Document"),
                                 std::u16string(u"TypeLib\\{559836FB-C704-4B92-9482-EFCFE707006B}"),
                                 std::u16string(u"AppID\\{8BD129AB-D85A-4B40-87FB-F98AE6E83970}"),
                                 std::u16string(u"AppID\\wallconsole.EXE")})
    EXPECT_FALSE(KeyExists(k));
  EXPECT_TRUE(KeyExists(u"AppID"));
  EXPECT_TRUE(KeyExists(u"CLSID"));
  // Unregistering what is not there is no error.
  EXPECT_EQ(RunRegistrationSwitch(false, "x"), 0);
}

TEST(ConsoleLinks, OnlyWebAndMailLinksOpen) {
  EXPECT_TRUE(LinkMayOpen(CString(u"http://example.org/")));
  EXPECT_TRUE(LinkMayOpen(CString(u"mailto:a@b")));
  // "https" begins with "http" and is still refused, so a bare prefix test on "http" would not do.
  EXPECT_FALSE(LinkMayOpen(CString(u"https://example.org/")));
  EXPECT_FALSE(LinkMayOpen(CString(u"file:///etc/passwd")));
  EXPECT_FALSE(LinkMayOpen(CString(u"")));
  EXPECT_TRUE(LinkMayOpen(CString(kHomePageLink)));
  EXPECT_TRUE(LinkMayOpen(CString(kFeedbackLink)));
}

}  // namespace
namespace {

// An account that may not write the machine's classes: the normal start's
// refresh leaves them alone without a word, /Regserver fails with a message.
TEST(ConsoleRegistration, AnUnprivilegedStartRefreshesNothingAndRegserverFails) {
  // The callback returns its findings as text, and an empty string means that each step held.
  const std::string out = vwtest::as_unprivileged([]() -> std::string {
    std::string failures;
    if (MayWriteClassesRoot()) failures += "may write HKCR; ";
    RefreshAutomationRegistration("/opt/wall/bin/wallconsole");
    if (KeyExists(u"CLSID\\{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}")) failures += "class written; ";
    if (RunRegistrationSwitch(true, "/opt/wall/bin/wallconsole") == 0) failures += "regserver succeeded; ";
    return failures;
  });
  EXPECT_EQ(out, "");
  // Looked up again because the callback tries "/Regserver" after its own look at the key; a class
  // left behind by that failed attempt shows only here.
  EXPECT_FALSE(KeyExists(u"CLSID\\{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}"));
}

}  // namespace
