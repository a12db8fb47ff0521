/*
 * Checks how CSIDL folder numbers turn into paths below a temporary machine root, and how the
 * running program and its library find their own files. Folder lookups go through
 * platform::special_folder_path, and SHGetFolderPathW must give the same path as UTF-16. The root
 * object has to exist before the first lookup, because the expected paths are built from it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/machine_root.h"
#include "platform/special_folders.h"
#include "platform/text.h"
#include "vwtest.h"

namespace {

// stat follows symbolic links, so a link to a directory counts; a missing path gives false.
bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST(SpecialFolders, MappedUnderTheMachineRoot) {
  vwtest::TempMachineRoot root;
  const std::string user = platform::special_folder_user();
  struct Case {
    int csidl;
    std::string rel;
  } cases[] = {
      {CSIDL_COMMON_APPDATA, "ProgramData"},
      {CSIDL_APPDATA, "users/" + user + "/AppData/Roaming"},
      {CSIDL_LOCAL_APPDATA, "users/" + user + "/AppData/Local"},
      {CSIDL_PERSONAL, "users/" + user + "/Documents"},
      {CSIDL_COMMON_DOCUMENTS, "users/Public/Documents"},
      {CSIDL_PROGRAM_FILES, "Program Files"},
      {CSIDL_WINDOWS, "Windows"},
      {CSIDL_SYSTEM, "Windows/System32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    const std::string want = root.path() + "/" + c.rel;
    // Starts empty for each folder, so that the check after the failed call can tell that nothing
    // was written to it.
    std::string path;
    // Missing and not to be created: a failure that leaves the path alone.
    EXPECT_EQ(platform::special_folder_path(c.csidl, path), E_FAIL);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(platform::special_folder_path(c.csidl | CSIDL_FLAG_DONT_VERIFY, path), S_OK);
    EXPECT_EQ(path, want);
    // Without verification the path is given but the folder is still not made, which leaves the
    // next call something to create.
    EXPECT_FALSE(is_dir(want));
    path.clear();
    EXPECT_EQ(platform::special_folder_path(c.csidl | CSIDL_FLAG_CREATE, path), S_OK);
    EXPECT_EQ(path, want);
    EXPECT_TRUE(is_dir(want));
    // The same call that failed at the top of the loop succeeds now, because the folder exists.
    EXPECT_EQ(platform::special_folder_path(c.csidl, path), S_OK);

    WCHAR buf[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
    // The string is built up to the first NUL, so this also needs the call to have terminated the
    // buffer.
    EXPECT_EQ(std::u16string(buf), platform::utf8_to_utf16(want));
  }
  std::string path;
  EXPECT_EQ(platform::special_folder_path(0x7F, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST(SpecialFolders, CreateFailsWhereAFileBlocksThePath) {
  vwtest::TempMachineRoot root;
  // A file where the folder's parent should be.
  ASSERT_TRUE(platform::make_directories(root.path()));
  FILE* f = std::fopen((root.path() + "/ProgramData").c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  std::string path;
  // ProgramData is a plain file here, so no directory can be made under that name.
  EXPECT_EQ(platform::special_folder_path(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, path), E_FAIL);
}

TEST(ModulePath, ProgramAndLibrary) {
  std::string exe = platform::module_file_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(::access(exe.c_str(), X_OK), -1);
  // A function of this program, and one of the platform library.
  EXPECT_EQ(platform::module_file_path_of(reinterpret_cast<const void*>(&is_dir)), exe);
  std::string lib = platform::module_file_path_of(reinterpret_cast<const void*>(&platform::module_file_path));
  EXPECT_NE(lib.find("libvplatform.so"), std::string::npos) << lib;
  EXPECT_EQ(lib.front(), '/');
  EXPECT_EQ(platform::module_file_path_of(nullptr), "");
}
