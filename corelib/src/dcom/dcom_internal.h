#pragma once
// Shared by the DCOM permission sources: console output.
#include "platform/wintypes.h"

namespace vcore::dcom {

// Formats wide text (Windows-style) and writes it to standard output.
void print(const char16_t* fmt, ...);

}  // namespace vcore::dcom
