// Large buffers on huge pages: a mapping of their own that serves as plain
// zero-filled memory whether or not the kernel gives huge pages.
#include "platform/huge_pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(HugePages, MappingIsAlignedZeroFilledAndWritable) {
  for (std::size_t bytes : {std::size_t(1), platform::kHugePageBytes, 3 * platform::kHugePageBytes + 5}) {
    auto* p = static_cast<unsigned char*>(platform::map_huge(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % platform::kHugePageBytes, 0u) << bytes;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    std::memset(p, 0xA5, bytes);
    EXPECT_EQ(p[bytes - 1], 0xA5);
    platform::unmap_huge(p, bytes);
  }
  EXPECT_EQ(platform::map_huge(0), nullptr);
}

TEST(HugePages, AdviceLeavesAHeapBlockAsItWas) {
  const std::size_t bytes = 5 * platform::kHugePageBytes + 123;
  auto* p = static_cast<unsigned char*>(std::malloc(bytes));
  ASSERT_NE(p, nullptr);
  std::memset(p, 7, 100);
  platform::advise_huge_pages(p, bytes);
  platform::advise_huge_pages(p, 10);  // less than a huge page: nothing to do
  EXPECT_EQ(p[99], 7);
  std::memset(p, 9, bytes);
  EXPECT_EQ(p[bytes - 1], 9);
  std::free(p);
}

}  // namespace
