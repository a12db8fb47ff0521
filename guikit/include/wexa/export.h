#pragma once
// Marks what the GUI library exports; everything else stays hidden, so that a
// program's classes of the same name never interpose on the library's.  A
// program that compiles some of the library's sources into itself defines
// WEXA_NO_EXPORT, and those classes stay hidden inside it.
#ifdef WEXA_NO_EXPORT
#define WEXA_API
#else
#define WEXA_API __attribute__((visibility("default")))
#endif
