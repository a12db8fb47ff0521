// Large buffers on transparent huge pages.
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {
std::size_t round_up(std::size_t n) { return (n + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }
}  // namespace

void* map_huge(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePageBytes) return nullptr;
  const std::size_t size = round_up(bytes);
  // Map a huge page more than asked and keep the aligned part: the kernel
  // backs only aligned 2 MiB ranges with huge pages.
  const std::size_t span = size + kHugePageBytes;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + span, used_end = aligned + size;
  if (end > used_end) ::munmap(reinterpret_cast<void*>(used_end), end - used_end);
  // Without huge pages (disabled on this machine) the mapping still serves.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmap_huge(void* p, std::size_t bytes) {
  if (p) ::munmap(p, round_up(bytes));
}

void advise_huge_pages(void* p, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
  const std::uintptr_t last = (start + bytes) & ~std::uintptr_t(kHugePageBytes - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform
