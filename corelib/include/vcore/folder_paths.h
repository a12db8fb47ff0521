#pragma once
// File paths in the special folders (see platform/special_folders.h).
#include "platform/cstring.h"
#include "platform/wintypes.h"
#include "vcore/export.h"

// Builds "<special folder>/<folder>/<directory of file>/<name of file>",
// creating the special folder and every directory on the way.  "\" and "/"
// both separate the pieces of `folder` and `file`; a drive ("C:") at the
// start of `file` is ignored, and empty pieces add nothing.  S_OK (0) with
// `out` set; E_FAIL when the special folder cannot be had or a directory
// cannot be created (`out` then holds the path as far as it got); E_INVALIDARG
// for a "." or ".." piece (the path would leave the folder) or a directory,
// name or extension of `file` longer than 255 characters.
VCORE_API LONG makeSpecialFolderFilePathName(int csidl, CString folder, CString file, CString& out);
