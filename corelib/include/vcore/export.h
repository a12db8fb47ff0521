#pragma once
// Marks what the utility library exports; everything else stays hidden.
#define VCORE_API __attribute__((visibility("default")))
