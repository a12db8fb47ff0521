// Resource ids are scoped to their module.
#include <gtest/gtest.h>

#include "wexa/resources.h"

namespace {

// Loads the same ids with and without a CWEXAManageState in scope to show whose string wins. Each
// guard changes the module searched first until its block ends, and then the former order applies
// again.
TEST(Resources, TheActiveModuleIsSearchedBeforeTheApplication) {
  static CWEXAResourceModule lib("lib-test");
  lib.AddString(501, u"library text");
  CWEXAResourceModule::App().AddString(501, u"program text");
  CWEXAResourceModule::App().AddString(502, u"program only");

  EXPECT_EQ(wexaLoadString(501), CString(u"program text"));
  {
    CWEXAManageState state(lib);
    EXPECT_EQ(wexaLoadString(501), CString(u"library text"));
    EXPECT_EQ(wexaLoadString(502), CString(u"program only"));  // falls back to the program
    {
      CWEXAManageState inner(CWEXAResourceModule::App());
      EXPECT_EQ(wexaLoadString(501), CString(u"program text"));
    }
    EXPECT_EQ(wexaLoadString(501), CString(u"library text"));
  }
  CString s = u"old";
  // A failed load also empties the target, so "old" does not survive.
  EXPECT_FALSE(wexaLoadString(503, s));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_FALSE(wexaLoadMenu(503).loaded);
}

}  // namespace
