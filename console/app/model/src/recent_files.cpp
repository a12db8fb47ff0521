// The recent-file list.
#include "wallconsole/app/recent_files.h"

#include <algorithm>

namespace {

// Keeps the recent files as numbered entries in the user's settings: Add reads the list through
// Files, reorders it in memory and writes it back, and MenuTexts numbers a given list without
// reading the settings.
constexpr const char16_t* kSection = u"Recent File List";

CString EntryName(int i) {
  CString name;
  // Indexes count from 0 but entries from 1, so index 0 is "File1".
  name.Format(u"File%d", i + 1);
  return name;
}

}  // namespace

std::vector<CString> RecentFileList::Files() const {
  std::vector<CString> files;
  for (int i = 0; i < kSize; ++i) {
    CString f;
    reg_.GetCUParameter(kSection, EntryName(i), f);
    if (!f.IsEmpty()) files.push_back(f);
  }
  return files;
}

void RecentFileList::Add(const CString& path) {
  if (path.IsEmpty()) return;
  std::vector<CString> files = Files();
  // Removing the path before inserting it keeps it from appearing twice; it matches by its exact
  // text.
  std::erase_if(files, [&](const CString& f) { return f == path; });
  files.insert(files.begin(), path);
  if (files.size() > size_t(kSize)) files.resize(size_t(kSize));
  for (size_t i = 0; i < files.size(); ++i) reg_.SetCUParameter(kSection, EntryName(int(i)), files[i]);
}

std::vector<CString> RecentFileList::MenuTexts(const std::vector<CString>& files) {
  std::vector<CString> texts;
  for (size_t i = 0; i < files.size() && i < size_t(kSize); ++i) {
    CString t;
    t.Format(u"&%d %s", int(i + 1), files[i].GetString());
    texts.push_back(t);
  }
  return texts;
}
