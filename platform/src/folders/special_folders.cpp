// Special folders under the machine root, and module paths.
#include "platform/special_folders.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/machine_root.h"
#include "platform/text.h"

namespace platform {

namespace {

struct Folder {
  int csidl;
  bool per_user;     // below users/<user name>
  const char* path;  // relative to the machine root or to the user's folder
};

// The users/Public rows are not per user: their path already starts at the machine root, so no
// user name is put in.
constexpr Folder kFolders[] = {
    {CSIDL_DESKTOP, true, "Desktop"},
    {CSIDL_DESKTOPDIRECTORY, true, "Desktop"},
    {CSIDL_PROGRAMS, true, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs"},
    {CSIDL_PERSONAL, true, "Documents"},
    {CSIDL_FAVORITES, true, "Favorites"},
    {CSIDL_STARTUP, true, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"},
    {CSIDL_RECENT, true, "AppData/Roaming/Microsoft/Windows/Recent"},
    {CSIDL_SENDTO, true, "AppData/Roaming/Microsoft/Windows/SendTo"},
    {CSIDL_STARTMENU, true, "AppData/Roaming/Microsoft/Windows/Start Menu"},
    {CSIDL_MYMUSIC, true, "Music"},
    {CSIDL_MYVIDEO, true, "Videos"},
    {CSIDL_MYPICTURES, true, "Pictures"},
    {CSIDL_TEMPLATES, true, "AppData/Roaming/Microsoft/Windows/Templates"},
    {CSIDL_APPDATA, true, "AppData/Roaming"},
    {CSIDL_LOCAL_APPDATA, true, "AppData/Local"},
    {CSIDL_INTERNET_CACHE, true, "AppData/Local/Microsoft/Windows/INetCache"},
    {CSIDL_COOKIES, true, "AppData/Roaming/Microsoft/Windows/Cookies"},
    {CSIDL_HISTORY, true, "AppData/Local/Microsoft/Windows/History"},
    {CSIDL_ADMINTOOLS, true, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Administrative Tools"},
    {CSIDL_PROFILE, true, ""},
    {CSIDL_FONTS, false, "Windows/Fonts"},
    {CSIDL_COMMON_STARTMENU, false, "ProgramData/Microsoft/Windows/Start Menu"},
    {CSIDL_COMMON_PROGRAMS, false, "ProgramData/Microsoft/Windows/Start Menu/Programs"},
    {CSIDL_COMMON_STARTUP, false, "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, false, "users/Public/Desktop"},
    {CSIDL_COMMON_FAVORITES, false, "users/Public/Favorites"},
    {CSIDL_COMMON_APPDATA, false, "ProgramData"},
    {CSIDL_WINDOWS, false, "Windows"},
    {CSIDL_SYSTEM, false, "Windows/System32"},
    {CSIDL_PROGRAM_FILES, false, "Program Files"},
    {CSIDL_PROGRAM_FILES_COMMON, false, "Program Files/Common Files"},
    {CSIDL_COMMON_TEMPLATES, false, "ProgramData/Microsoft/Windows/Templates"},
    {CSIDL_COMMON_DOCUMENTS, false, "users/Public/Documents"},
    {CSIDL_COMMON_ADMINTOOLS, false, "ProgramData/Microsoft/Windows/Start Menu/Programs/Administrative Tools"},
    {CSIDL_COMMON_MUSIC, false, "users/Public/Music"},
    {CSIDL_COMMON_PICTURES, false, "users/Public/Pictures"},
    {CSIDL_COMMON_VIDEO, false, "users/Public/Videos"},
};

bool is_directory(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// realpath resolves only what exists, so a null, missing or unresolvable path gives an empty
// string.
std::string real_path(const char* p) {
  char buf[PATH_MAX];
  return (p && ::realpath(p, buf)) ? std::string(buf) : std::string();
}

}  // namespace

// Goes by the effective uid, not by environment variables. Without a usable account name the uid
// stands in: uid 1000 gives uid1000.
std::string special_folder_user() {
  uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit. The buffer must stay alive while
  // found->pw_name is used, since that points into it.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with found left null when the account has no entry. A name with a slash
  // is refused because it would add levels to the path below users.
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name && std::strchr(found->pw_name, '/') == nullptr)
    return found->pw_name;
  return "uid" + std::to_string(uid);
}

// Turns a folder id into a path below the machine root: for uid 1000 without an account name,
// CSIDL_APPDATA gives users/uid1000/AppData/Roaming there. path is written only on success; an id
// outside the table gives E_INVALIDARG.
HRESULT special_folder_path(int csidl, std::string& path) {
  int id = csidl & ~CSIDL_FLAG_MASK;
  const Folder* f = nullptr;
  for (const auto& e : kFolders)
    if (e.csidl == id) f = &e;
  if (!f) return E_INVALIDARG;
  std::string rel = f->per_user ? "users/" + special_folder_user() : std::string();
  // CSIDL_PROFILE has an empty path and stays at the user's folder, without a trailing slash.
  if (*f->path) rel += (rel.empty() ? "" : "/") + std::string(f->path);
  std::string p = machine_path(rel);
  // The create flag is tested first, so it wins over CSIDL_FLAG_DONT_VERIFY; with neither flag the
  // folder must already exist.
  if (csidl & CSIDL_FLAG_CREATE) {
    if (!make_directories(p)) return E_FAIL;
  } else if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !is_directory(p)) {
    return E_FAIL;
  }
  path = p;
  return S_OK;
}

std::string module_file_path() { return real_path("/proc/self/exe"); }

// The link_map entry found for the address tells which loaded object holds it; an address in none
// gives an empty string.
std::string module_file_path_of(const void* address) {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (!address || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  // The main program heads the list of loaded objects and is known only by
  // the name it was started with; the kernel knows its real path.
  if (!map || !map->l_prev || !map->l_name || !*map->l_name) return module_file_path();
  return real_path(map->l_name);
}

}  // namespace platform

// The unnamed parameters are ignored, so the answer is for the effective user. path must have room
// for MAX_PATH units.
HRESULT SHGetFolderPathW(void*, int csidl, void*, DWORD, WCHAR* path) {
  if (!path) return E_INVALIDARG;
  std::string p;
  HRESULT hr = platform::special_folder_path(csidl, p);
  if (FAILED(hr)) return hr;
  std::u16string w = platform::utf8_to_utf16(p);
  // The length counts UTF-16 units, and a path of exactly MAX_PATH is refused because the
  // terminating zero needs the last place.
  if (w.size() >= MAX_PATH) return E_FAIL;
  std::copy(w.begin(), w.end(), path);
  path[w.size()] = 0;
  return S_OK;
}
