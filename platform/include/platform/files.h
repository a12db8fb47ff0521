#pragma once
// Writing files as a whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// Replaces the file at `path` with `bytes`: a temporary file beside it is
// written, flushed to disk and renamed over it, so a failed write leaves the
// old file as it was.  The new file gets `mode`, or with -1 the old file's
// mode and, where allowed, its owner (0644 for a new file).  When `path` is a
// symbolic link, the file the link leads to is replaced and the link stays.
// Returns 0, or the errno of the step that failed (ELOOP for links that lead
// round in a circle or that another account made; see replacement_target).
PLATFORM_API int replace_file(const std::string& path, std::string_view bytes, int mode = -1);

// The same with bytes made while they are written: `produce` hands them over
// in pieces to `write` (which gives 0 or the errno of a failed write, after
// which further pieces are dropped) and returns 0 or an errno of its own.
using FileWriter = std::function<int(std::string_view)>;
PLATFORM_API int replace_file_with(const std::string& path, const std::function<int(const FileWriter& write)>& produce,
                                   int mode = -1);

// The file that replacing `path` replaces: `path` itself or, when it is a
// symbolic link, the file its chain of links ends at (which need not exist
// yet).  Empty for links that lead round in a circle and for a link that
// belongs to another account than the caller's (or root's): such a link is
// refused rather than followed.
PLATFORM_API std::string replacement_target(const std::string& path);
// Gives the open new file `fd` that is to replace `target` the mode `mode`,
// or with -1 the mode and, where allowed, the owner of the file at `target`
// (0644 when there is none).  0 or the errno.
PLATFORM_API int take_over_attributes(int fd, const std::string& target, int mode = -1);

// True when `dir` is a folder (not a link) of the account `owner` with none
// of the mode bits `forbidden`, and every folder above it belongs to `owner`,
// root or `trusted` and is writable by no one else (a sticky folder, as /tmp,
// lets no one move another's entries): no account but those can replace,
// rename or reach into it.
PLATFORM_API bool folder_kept_by(const std::string& dir, std::uint32_t owner, unsigned forbidden = 077,
                                 std::uint32_t trusted = 0);

// Moves whatever another account left at `path` out of the way, to `path` +
// ".left-by-uid-<its owner>" (".1", ".2", ... when that name is taken): kept
// under a name of its own, never used and never removed.  True when nothing
// lies at `path` afterwards.
PLATFORM_API bool move_aside(const std::string& path);
// The same for the entry `name` of the folder open at `dir` (AT_FDCWD: a
// path), so that a walk by descriptors never looks a path up again.
PLATFORM_API bool move_aside_at(int dir, const std::string& name);

// The Win32 result for the errno of a failed file operation.
PLATFORM_API HRESULT hresult_from_errno(int e);

}  // namespace platform
