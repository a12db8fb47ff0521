/*
 * Exercises platform::replace_file against a real temporary directory, reading the results back
 * with plain streams and stat rather than through the platform library. The tests cover which mode
 * the file ends up with, how symbolic links are followed or refused, and what a failed call leaves
 * in the directory. Each test makes its own directory, builds up state step by step so that later
 * checks rely on earlier writes, and removes the tree at its end.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/winerror.h"
#include "vwtest.h"

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file, so callers
// compare with text that is not empty.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReplaceFile, WritesWholeFileAndKeepsTheOldMode) {
  const std::string dir = vwtest::make_temp_dir("files");
  const std::string path = dir + "/a.txt";
  ASSERT_EQ(platform::replace_file(path, "first"), 0);
  // The mode is changed between the two writes, so 0600 after the second one must have been taken
  // over from the file being replaced.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(platform::replace_file(path, "second"), 0);
  EXPECT_EQ(read_all(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A mode given by the caller wins over the one the file has: 0600 becomes 0640.
  ASSERT_EQ(platform::replace_file(path, "third", 0640), 0);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::filesystem::remove_all(dir);
}

// A symbolic link stays a link: the file it leads to (over a relative link
// and a second link) gets the new bytes and keeps its mode.
TEST(ReplaceFile, WritesThroughSymbolicLinks) {
  const std::string dir = vwtest::make_temp_dir("files");
  std::filesystem::create_directory(dir + "/real");
  ASSERT_EQ(platform::replace_file(dir + "/real/a.txt", "first", 0600), 0);
  std::filesystem::create_symlink("real/a.txt", dir + "/hop");
  std::filesystem::create_symlink(dir + "/hop", dir + "/link");
  ASSERT_EQ(platform::replace_file(dir + "/link", "second"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/hop"));
  EXPECT_EQ(read_all(dir + "/real/a.txt"), "second");
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/real/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A dangling link gets its file; links in a circle are refused.
  std::filesystem::create_symlink("real/new.txt", dir + "/dangling");
  ASSERT_EQ(platform::replace_file(dir + "/dangling", "new"), 0);
  EXPECT_EQ(read_all(dir + "/real/new.txt"), "new");
  std::filesystem::create_symlink("loop2", dir + "/loop1");
  std::filesystem::create_symlink("loop1", dir + "/loop2");
  EXPECT_EQ(platform::replace_file(dir + "/loop1", "x"), ELOOP);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/loop1"));
  // A link another account made is refused, not followed.
  if (::geteuid() == 0) {
    // The target is the same file that was written through the other links, so the link's owner is
    // what makes the difference here. lchown changes the link itself, not the file it leads to.
    std::filesystem::create_symlink("real/a.txt", dir + "/planted");
    ASSERT_EQ(::lchown((dir + "/planted").c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::replace_file(dir + "/planted", "third"), ELOOP);
    EXPECT_EQ(read_all(dir + "/real/a.txt"), "second");
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/planted"));
  }
  std::filesystem::remove_all(dir);
}

TEST(ReplaceFile, FailureLeavesNothingBehind) {
  const std::string dir = vwtest::make_temp_dir("files");
  EXPECT_EQ(platform::replace_file(dir + "/missing/a.txt", "x"), ENOENT);
  // A directory in the file's place is not replaced, and no temporary file stays.
  std::filesystem::create_directory(dir + "/sub");
  EXPECT_NE(platform::replace_file(dir + "/sub", "x"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/sub"));
  int entries = 0;
  // Only "sub" may be left, so a stray temporary file would raise the count to 2.
  for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(platform::hresult_from_errno(ENOENT), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(platform::hresult_from_errno(EACCES), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  std::filesystem::remove_all(dir);
}

}  // namespace
