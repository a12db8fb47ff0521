// The decision to restart with glibc's huge-page tunable.
#include "platform/huge_pages.h"

#include <gtest/gtest.h>

namespace {

TEST(HugePages, TunableIsAddedOnlyWhenNotSetAlready) {
  struct Case {
    const char* current;
    std::optional<std::string> restartWith;
  };
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0",
       "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"},
      // Set already, by a restart or by the user (any value): left alone.
      {"glibc.malloc.hugetlb=1", std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", std::nullopt},
      // A tunable whose name only begins the same is another one.
      {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::huge_pages_tunables(c.current), c.restartWith) << (c.current ? c.current : "(unset)");
}

TEST(HugePages, ARestartedProgramDoesNotRestartAgain) {
  for (const char* current : {static_cast<const char*>(nullptr), "glibc.malloc.arena_max=2"}) {
    const std::optional<std::string> first = platform::huge_pages_tunables(current);
    ASSERT_TRUE(first);
    EXPECT_EQ(platform::huge_pages_tunables(first->c_str()), std::nullopt);
  }
}

}  // namespace
