// The recent-file list: four kept, newest first, no file twice, and the
// File menu's texts of all of them.
#include "wallconsole/app/recent_files.h"

#include <gtest/gtest.h>

namespace {

TEST(RecentFiles, KeepsTheFourNewestWithoutDoublesAndNamesThemAllInTheMenu) {
  const CCLRegMan reg(u"Velmora", u"Tarnview", u"2.0", u"RecentFilesTest");
  RecentFileList list(reg);
  EXPECT_TRUE(list.Files().empty());
  EXPECT_TRUE(RecentFileList::MenuTexts(list.Files()).empty());
  for (const char16_t* f : {u"/w/a.xml", u"/w/b.xml", u"/w/c.xml", u"/w/d.xml", u"/w/e.xml"}) list.Add(CString(f));
  EXPECT_EQ(list.Files(), (std::vector<CString>{CString(u"/w/e.xml"), CString(u"/w/d.xml"), CString(u"/w/c.xml"),
                                                CString(u"/w/b.xml")}));
  // An older file opened again moves to the top; nothing is doubled.
  list.Add(CString(u"/w/c.xml"));
  EXPECT_EQ(list.Files(), (std::vector<CString>{CString(u"/w/c.xml"), CString(u"/w/e.xml"), CString(u"/w/d.xml"),
                                                CString(u"/w/b.xml")}));
  // Kept where the framework keeps it.
  CString first;
  reg.GetCUParameter(u"Recent File List", u"File1", first);
  EXPECT_EQ(first, CString(u"/w/c.xml"));
  EXPECT_EQ(RecentFileList::MenuTexts(list.Files()),
            (std::vector<CString>{CString(u"&1 /w/c.xml"), CString(u"&2 /w/e.xml"), CString(u"&3 /w/d.xml"),
                                  CString(u"&4 /w/b.xml")}));
}

}  // namespace
