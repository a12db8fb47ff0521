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

HRESULT WriteUtf8File(const std::string& path, std::u16string_view text) {
  const int err = platform::replace_file(path, platform::utf16_to_utf8(text));
  return err ? platform::hresult_from_errno(err) : S_OK;
}

}  // namespace wallmodel
