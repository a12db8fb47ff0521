#pragma once
// Large buffers on transparent huge pages.  On 4 KiB pages the first touch of
// each page of a fresh buffer of hundreds of megabytes costs more than
// filling it; on 2 MiB pages it costs 512 times fewer faults.  The kernel
// gives huge pages to the ranges a program asks them for (madvise), so a
// large buffer gets them where it is made, in whatever program makes it.
#include <cstddef>

#include "platform/export.h"

namespace platform {

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// A zero-filled mapping of `bytes` of its own, aligned to a huge page and
// advised to use them; null when no mapping can be had.  Free it with
// unmap_huge and the same size.
PLATFORM_API void* map_huge(std::size_t bytes);
PLATFORM_API void unmap_huge(void* p, std::size_t bytes);

// Asks for huge pages for the whole huge pages inside [p, p + bytes) of
// memory not yet touched (a fresh large block from malloc or calloc); does
// nothing for less than one huge page, or where the kernel refuses.
PLATFORM_API void advise_huge_pages(void* p, std::size_t bytes);

}  // namespace platform
