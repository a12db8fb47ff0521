#pragma once
// Writing files as a whole.
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// Replaces the file at `path` with `bytes`: a temporary file beside it is
// written, flushed to disk and renamed over it, so a failed write leaves the
// old file as it was.  The new file gets `mode`, or with -1 the old file's
// mode (0644 for a new file).  Returns 0, or the errno of the step that failed.
PLATFORM_API int replace_file(const std::string& path, std::string_view bytes, int mode = -1);

// The Win32 result for the errno of a failed file operation.
PLATFORM_API HRESULT hresult_from_errno(int e);

}  // namespace platform
