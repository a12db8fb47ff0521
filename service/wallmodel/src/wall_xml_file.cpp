/*
 * Writes produced text to a file piece by piece and turns an errno failure into an HRESULT.
 */
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "wallmodel/wall_xml.h"

namespace wallmodel {

HRESULT WriteUtf8File(const std::string& path,
                      const std::function<void(std::string& buffer, const Utf8Flush& flush)>& produce) {
  const int err = platform::replace_file_with(path, [&](const platform::FileWriter& write) {
    int failed = 0;
    std::string buffer;
    const Utf8Flush flush = [&](std::string& b) {
      // After a failed write the rest is made but not written.
      if (!failed) failed = write(b);
      b.clear();
    };
    produce(buffer, flush);
    // Writes what is left since the last flush; without it the end of the text would be lost.
    flush(buffer);
    return failed;
  });
  return err ? platform::hresult_from_errno(err) : S_OK;
}

}  // namespace wallmodel
