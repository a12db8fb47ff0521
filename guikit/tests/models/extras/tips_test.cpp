// The tips cursor and the "Tip" profile values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "vwtest.h"
#include "wexa/resources.h"
#include "wexa/tipdlg.h"

namespace {

// Checks how the tips dialog's state walks through a tips file and remembers its place between
// showings. Each Show() builds a new state, opens it, steps on if asked and saves the position, so
// only the "Tip" values in the profile link one showing to the next. The profile key is set before
// each test.
class Tips : public ::testing::Test {
 protected:
  void SetUp() override { profile_.SetKey(u"Velmora\\Wall\\2.0\\TipTest", u"TipTest"); }
  CString File(const std::string& bytes, const char* name = "tips.txt") {
    const std::string path = root_.path() + "/" + name;
    // Binary mode keeps carriage returns and zero bytes as given; the temporary closes the file
    // before it is read.
    std::ofstream(path, std::ios::binary) << bytes;
    return CString(path.c_str());
  }
  // Opens a dialog state as the dialog does, and closes it.
  CString Show(const CString& file, int nexts = 0) {
    CWEXATipState s(file, &profile_);
    s.Open();
    CString last = s.currentTip;
    for (int i = 0; i < nexts; ++i) {
      s.NextTip();
      last = s.currentTip;
    }
    // Without this the next Show() would start at the same tip again.
    s.SavePosition();
    return last;
  }
  vwtest::TempMachineRoot root_;
  CWEXAProfile profile_;
};

TEST_F(Tips, CrlfFileShowsItsTipsInTurnAndSkipsEmptyLines) {
  const CString f = File("First tip\r\n\r\nSecond tip\r\n");
  // Each tip keeps the carriage return of its line.
  EXPECT_EQ(Show(f), CString(u"First tip\r"));
  EXPECT_EQ(Show(f), CString(u"Second tip\r"));
  EXPECT_EQ(Show(f), CString(u"First tip\r"));
  // Within one showing too.
  EXPECT_EQ(Show(f, 1), CString(u"First tip\r"));
}

TEST_F(Tips, TabsSeparateTipsAndUtf16FilesAreRead) {
  // The lengths are explicit because the text contains zero bytes. After the byte order mark come
  // A, a tab, U+0416 and a line feed, low byte first.
  const CString f = File(std::string("\xFF\xFE", 2) + std::string("A\0\t\0\x16\x04\n\0", 8));
  CWEXATipState s(f, &profile_);
  s.Open();
  EXPECT_EQ(s.currentTip, CString(u"A"));
  s.NextTip();
  EXPECT_EQ(s.currentTip, CString(u"\u0416"));
}

TEST_F(Tips, PositionPastTheEndRestartsAtTheFirstTip) {
  const CString f = File("one\ntwo\n");
  Show(f);  // stamps the file
  // The file has only 8 bytes. Its stamp already matches, so the restart comes from the bad
  // position alone.
  profile_.WriteProfileInt(u"Tip", u"FilePos", 500);
  EXPECT_EQ(Show(f), CString(u"one"));
  profile_.WriteProfileInt(u"Tip", u"FilePos", -3);
  EXPECT_EQ(Show(f), CString(u"one"));
}

TEST_F(Tips, ChangedTimeStampRestartsAtTheFirstTip) {
  const CString f = File("one\ntwo\nthree\n");
  EXPECT_EQ(Show(f), CString(u"one"));
  EXPECT_EQ(Show(f), CString(u"two"));
  const CString stamp = profile_.GetProfileString(u"Tip", u"TimeStamp");
  EXPECT_EQ(stamp, wexaTipsFileTime(f));
  // Touch the file a day earlier: a new stamp, the first tip again.
  struct utimbuf t {};
  // A whole day's difference changes the stamp however coarse its resolution is.
  t.actime = t.modtime = time(nullptr) - 86400;
  ASSERT_EQ(utime(f.utf8().c_str(), &t), 0);
  EXPECT_EQ(Show(f), CString(u"one"));
  EXPECT_NE(profile_.GetProfileString(u"Tip", u"TimeStamp"), stamp);
}

TEST_F(Tips, MissingFileShowsTheMessageAndDisablesNext) {
  CWEXATipState s(CString(u"/no/such/tips.txt"), &profile_);
  s.Open();
  EXPECT_FALSE(s.nextEnabled);
  EXPECT_EQ(s.currentTip, CString(u"Tips file does not exist in the prescribed directory"));
}

TEST_F(Tips, EmptyFileLeavesNoTipAndDisablesNext) {
  CWEXATipState s(File(""), &profile_);
  s.Open();
  // Unlike a missing file, an empty one gives no message.
  EXPECT_FALSE(s.nextEnabled);
  EXPECT_TRUE(s.currentTip.IsEmpty());
}

TEST_F(Tips, StartUpSettingIsReadAndSaved) {
  // With nothing stored yet, the setting is on.
  EXPECT_TRUE(CWEXATipState(File("x"), &profile_).showAtStartup);
  CWEXATipState s(File("x"), &profile_);
  s.SaveStartUp(FALSE);
  EXPECT_FALSE(CWEXATipState(File("x"), &profile_).showAtStartup);
  // The default of 9 tells a stored 0 from a missing value.
  EXPECT_EQ(profile_.GetProfileInt(u"Tip", u"StartUp", 9), 0u);
}

}  // namespace
