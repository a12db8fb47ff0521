#pragma once
// Marks what the access-rights library exports; everything else stays hidden.
#define VGUARD_API __attribute__((visibility("default")))
