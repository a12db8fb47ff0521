#pragma once
// Marks what the platform library exports; everything else stays hidden.
#if defined(VW_PLATFORM_BUILD)
#define PLATFORM_API __attribute__((visibility("default")))
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif
