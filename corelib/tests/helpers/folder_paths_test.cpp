#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/special_folders.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vcore/folder_paths.h"
#include "vwtest.h"

namespace {

bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(SpecialFolderFilePath, BuildsThePathAndCreatesTheDirectories) {
  struct Case {
    const WCHAR* folder;
    const WCHAR* file;
    std::string rel;       // below the common application-data folder
    const char* made_dir;  // a directory that must exist afterwards
  } cases[] = {
      {u"Data\\Maps", u"map.xml", "Data/Maps/map.xml", "Data/Maps"},
      {u"Data\\Maps", u"sub\\map.xml", "Data/Maps/sub/map.xml", "Data/Maps/sub"},
      {u"Data/Maps/", u"C:\\deep/er\\map.xml", "Data/Maps/deep/er/map.xml", "Data/Maps/deep/er"},
      {u"Data\\", u"map.xml", "Data/map.xml", "Data"},
      {u"", u"pdpGpiConfig.xml", "pdpGpiConfig.xml", ""},
      {u"Вендор\\Продукт", u"карта.xml", "Вендор/Продукт/карта.xml", "Вендор/Продукт"},
  };
  for (const auto& c : cases) {
    vwtest::TempMachineRoot root;
    SCOPED_TRACE(c.rel);
    CString out;
    ASSERT_EQ(makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, c.folder, c.file, out), S_OK);
    EXPECT_EQ(out.utf8(), root.path() + "/ProgramData/" + c.rel);
    EXPECT_TRUE(is_dir(root.path() + "/ProgramData/" + c.made_dir));
    // A second call finds everything in place.
    CString again;
    EXPECT_EQ(makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, c.folder, c.file, again), S_OK);
    EXPECT_EQ(again, out);
  }
}

TEST(SpecialFolderFilePath, Failures) {
  vwtest::TempMachineRoot root;
  CString out;
  // Pieces that would lead out of the folder.
  EXPECT_EQ(makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, u"Data\\..\\..", u"x.xml", out), E_INVALIDARG);
  EXPECT_EQ(makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, u"Data", u"../x.xml", out), E_INVALIDARG);
  EXPECT_EQ(makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, u"Data", u"..", out), E_INVALIDARG);
  EXPECT_FALSE(is_dir(root.path() + "/ProgramData/Data"));
  // Too long a name.
  EXPECT_EQ(makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, u"Data", std::u16string(256, u'n').c_str(), out),
            E_INVALIDARG);
  // An unknown special folder.
  EXPECT_EQ(makeSpecialFolderFilePathName(0x7F, u"Data", u"x.xml", out), E_FAIL);
  // A directory that cannot be made: the path shows how far it got.
  std::string blocker = root.path() + "/ProgramData/Data";
  ASSERT_TRUE(is_dir(root.path()) && ::mkdir((root.path() + "/ProgramData").c_str(), 0755) == 0);
  FILE* f = std::fopen(blocker.c_str(), "w");  // a file named like the first directory
  ASSERT_TRUE(f);
  std::fclose(f);
  EXPECT_EQ(makeSpecialFolderFilePathName(CSIDL_COMMON_APPDATA, u"Data\\Maps", u"x.xml", out), E_FAIL);
  EXPECT_EQ(out.utf8(), blocker + "/Maps");
}
