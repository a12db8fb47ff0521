#pragma once
// Special folders (the shell's CSIDL ids) mapped to directories under the
// machine root, and the path of the running program or of a loaded library.
//
// Per-user folders live under "users/<Unix user name>/", shared ones under
// the root itself:
//   CSIDL_APPDATA            users/<u>/AppData/Roaming
//   CSIDL_LOCAL_APPDATA      users/<u>/AppData/Local
//   CSIDL_PERSONAL           users/<u>/Documents
//   CSIDL_COMMON_APPDATA     ProgramData
//   CSIDL_COMMON_DOCUMENTS   users/Public/Documents
//   CSIDL_PROGRAM_FILES      Program Files
//   CSIDL_WINDOWS            Windows
//   CSIDL_SYSTEM             Windows/System32
// (the full table is in special_folders.cpp).  Paths are Unix paths.
#include <string>

#include "platform/export.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYDOCUMENTS = CSIDL_PERSONAL;
constexpr int CSIDL_FAVORITES = 0x0006;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_RECENT = 0x0008;
constexpr int CSIDL_SENDTO = 0x0009;
constexpr int CSIDL_STARTMENU = 0x000b;
constexpr int CSIDL_MYMUSIC = 0x000d;
constexpr int CSIDL_MYVIDEO = 0x000e;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_STARTUP = 0x0018;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_FAVORITES = 0x001f;
constexpr int CSIDL_INTERNET_CACHE = 0x0020;
constexpr int CSIDL_COOKIES = 0x0021;
constexpr int CSIDL_HISTORY = 0x0022;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002b;
constexpr int CSIDL_COMMON_TEMPLATES = 0x002d;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
constexpr int CSIDL_COMMON_ADMINTOOLS = 0x002f;
constexpr int CSIDL_ADMINTOOLS = 0x0030;
constexpr int CSIDL_COMMON_MUSIC = 0x0035;
constexpr int CSIDL_COMMON_PICTURES = 0x0036;
constexpr int CSIDL_COMMON_VIDEO = 0x0037;
// Flags or-ed into the id.
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

// SHGetFolderPath flags: the folder's current path (the only kind there is).
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

namespace platform {

// The path of a special folder.  The folder must exist unless the id carries
// CSIDL_FLAG_CREATE (it and its parents are then created) or
// CSIDL_FLAG_DONT_VERIFY (it is not checked).  S_OK; E_INVALIDARG for an
// unknown id; E_FAIL when the folder is missing or cannot be created.
PLATFORM_API HRESULT special_folder_path(int csidl, std::string& path);

// The Unix user name whose per-user folders are used ("uid<N>" when the user
// has no name).
PLATFORM_API std::string special_folder_user();

// The absolute path of the running program (/proc/self/exe); empty when it
// cannot be read.
PLATFORM_API std::string module_file_path();
// The absolute path of the program or shared library that holds `address`
// (a function or object of that module); empty when none does.
PLATFORM_API std::string module_file_path_of(const void* address);

}  // namespace platform

// The shell's getter over special_folder_path: writes the path as a wide
// zero-terminated string of at most MAX_PATH characters into `path`.  The
// window, token and type arguments are accepted and ignored.  Results as
// special_folder_path; E_FAIL too when the path does not fit MAX_PATH.
PLATFORM_API HRESULT SHGetFolderPathW(void* hwnd, int csidl, void* token, DWORD flags, WCHAR* path);
