// File paths in the special folders.
#include "vcore/folder_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/special_folders.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace {

constexpr std::size_t kMaxPart = 255;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

LONG makeSpecialFolderFilePathName(int csidl, CString folder, CString file, CString& out) {
  // The file: an optional drive (ignored), a directory and a name with its
  // extension.
  std::u16string_view f = file.str();
  if (f.size() >= 2 && f[1] == u':') f.remove_prefix(2);
  std::size_t last = f.find_last_of(u"\\/");
  std::u16string_view dir = last == std::u16string_view::npos ? std::u16string_view() : f.substr(0, last + 1);
  std::u16string_view name = last == std::u16string_view::npos ? f : f.substr(last + 1);
  std::size_t dot = name.rfind(u'.');
  std::size_t ext_len = dot == std::u16string_view::npos ? 0 : name.size() - dot;
  if (dir.size() > kMaxPart || name.size() - ext_len > kMaxPart || ext_len > kMaxPart) return E_INVALIDARG;

  std::u16string sub = folder.str() + u"\\" + std::u16string(dir);
  // Each piece up to a separator is a directory; the text after the last
  // separator (empty, as the file's directory ends in one) adds nothing.
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < sub.size(); ++i) {
    if (!is_separator(sub[i])) continue;
    std::u16string piece = sub.substr(start, i - start);
    start = i + 1;
    if (piece.empty()) continue;
    if (piece == u"." || piece == u"..") return E_INVALIDARG;
    pieces.push_back(std::move(piece));
  }
  if (name == u"." || name == u"..") return E_INVALIDARG;

  std::string path;
  if (FAILED(platform::special_folder_path(csidl | CSIDL_FLAG_CREATE, path))) return E_FAIL;
  out = CString(platform::utf8_to_utf16(path));
  for (const auto& piece : pieces) {
    out += u"/";
    out += piece.c_str();
    if (::mkdir(out.utf8().c_str(), 0755) != 0 && errno != EEXIST) return E_FAIL;
  }
  out += u"/";
  out += std::u16string(name).c_str();
  return S_OK;
}
