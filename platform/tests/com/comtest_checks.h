#pragma once
// Checks shared by the in-process and the two-process tests.
#include <gtest/gtest.h>

#include "testlib.h"

namespace comtest {

// Types() echoes one value of every scalar type and a text: whatever goes in
// comes back out.
struct ScalarValues {
  CHAR i1;
  BYTE ui1;
  SHORT i2;
  USHORT ui2;
  LONG i4;
  ULONG ui4;
  FLOAT r4;
  DOUBLE r8;
  VARIANT_BOOL flag;
  std::u16string text;
};

inline void expect_types_round_trip(IComTest* obj, const ScalarValues& in) {
  ScalarValues out{};
  CComBSTR text;
  ASSERT_EQ(obj->Types(in.i1, in.ui1, in.i2, in.ui2, in.i4, in.ui4, in.r4, in.r8, in.flag, CComBSTR(in.text),
                       &out.i1, &out.ui1, &out.i2, &out.ui2, &out.i4, &out.ui4, &out.r4, &out.r8, &out.flag, &text),
            S_OK);
  EXPECT_EQ(out.i1, in.i1);
  EXPECT_EQ(out.ui1, in.ui1);
  EXPECT_EQ(out.i2, in.i2);
  EXPECT_EQ(out.ui2, in.ui2);
  EXPECT_EQ(out.i4, in.i4);
  EXPECT_EQ(out.ui4, in.ui4);
  EXPECT_EQ(out.r4, in.r4);
  EXPECT_EQ(out.r8, in.r8);
  EXPECT_EQ(out.flag, in.flag);
  EXPECT_EQ(text.view(), in.text);
}

}  // namespace comtest
