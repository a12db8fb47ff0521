#pragma once
// Marks what the GUI library exports; everything else stays hidden, so that a
// program's classes of the same name never interpose on the library's.
#define WEXA_API __attribute__((visibility("default")))
