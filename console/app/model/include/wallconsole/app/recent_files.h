#pragma once
// The list of recently used document files: the four newest, newest first,
// kept in the current user's section "Recent File List" as "File1" to
// "File4", and the texts of their items in the File menu.
#include <vector>

#include "vcore/regman.h"

class RecentFileList {
 public:
  static constexpr int kSize = 4;
  explicit RecentFileList(const CCLRegMan& reg) : reg_(reg) {}
  // The kept files, newest first (empty values are skipped).
  std::vector<CString> Files() const;
  // `path` becomes the newest; it leaves its older place, and the oldest
  // beyond four drops out.
  void Add(const CString& path);
  // The menu items' texts: "&1 <path>" for the newest, then "&2 ...".
  static std::vector<CString> MenuTexts(const std::vector<CString>& files);

 private:
  const CCLRegMan& reg_;
};
