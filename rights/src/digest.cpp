// MD5 digests: the upper-case form through Crypto++ filters, and the wide
// lower-case form of strings, memory blocks and files.
#include "vguard/digest.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bstr.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace {

// Offsets of file views are multiples of this, so the sampled digest covers
// the same bytes wherever it is computed.
constexpr DWORD kMappingGranularity = 0x10000;
// Files are read in pieces of this size.
constexpr std::size_t kReadPiece = 1 << 20;
// Sizes from here on count as one less.
constexpr std::uint64_t kLargestSize = 0xFFFFFFFEu;

// The 32 lower-case hex digits of a digest.
std::u16string lowerHex(const CryptoPP::byte (&digest)[CryptoPP::Weak::MD5::DIGESTSIZE]) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string hex;
  for (CryptoPP::byte b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

// The 32 lower-case hex digits of the MD5 of a block.
std::u16string md5LowerHex(const void* data, std::size_t length) {
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  CryptoPP::Weak::MD5().CalculateDigest(digest, static_cast<const CryptoPP::byte*>(data), length);
  return lowerHex(digest);
}

HRESULT handOut(const std::u16string& text, BSTR* out) {
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b) return E_FAIL;
  *out = b;
  return S_OK;
}

// A read-only file descriptor, closed on scope exit.
struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// The MD5 text of `length` bytes of the file from `offset`, read in pieces.
// Nothing when they cannot all be read: the file is shorter than that now
// (another process shrank it) or reading fails.  Reads, unlike a mapping,
// never fault when the file shrinks under them.
std::optional<std::u16string> digestRange(int fd, std::uint64_t offset, std::size_t length) {
  if (length == 0) return std::nullopt;
  CryptoPP::Weak::MD5 md5;
  std::vector<CryptoPP::byte> buffer(std::min<std::size_t>(length, kReadPiece));
  for (std::size_t done = 0; done < length;) {
    const ssize_t got = ::pread(fd, buffer.data(), std::min(buffer.size(), length - done),
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    md5.Update(buffer.data(), static_cast<std::size_t>(got));
    done += static_cast<std::size_t>(got);
  }
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.Final(digest);
  return lowerHex(digest);
}

}  // namespace

std::string vcMD5(std::string text) {
  CryptoPP::Weak::MD5 md5;
  std::string result;
  CryptoPP::StringSource(text, true,
                         new CryptoPP::HashFilter(md5, new CryptoPP::HexEncoder(new CryptoPP::StringSink(result))));
  return result;
}

HRESULT md5_ForDataBlock(void* data, DWORD length, BSTR* out) {
  if (!out || (!data && length != 0)) return E_FAIL;
  return handOut(md5LowerHex(data, length), out);
}

HRESULT md5_ForString(WCHAR* text, BSTR* out) {
  // The code units as little-endian byte pairs, whatever the host order.
  std::string bytes;
  for (std::size_t i = 0, n = platform::wcslen16(text); i < n; ++i) {
    bytes += static_cast<char>(text[i] & 0xFF);
    bytes += static_cast<char>(text[i] >> 8);
  }
  return md5_ForDataBlock(bytes.data(), static_cast<DWORD>(bytes.size()), out);
}

HRESULT md5_ForFile(WCHAR* path, BSTR* out, DWORD threshold, DWORD sampleSize) {
  if (!path || !out) return E_FAIL;
  const std::string name = platform::utf16_to_utf8(path);
  // Non-blocking, so that naming a FIFO cannot hang the caller.
  FileHandle file{::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return E_FAIL;
  const DWORD size = static_cast<DWORD>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kLargestSize));
  if (size == 0) return E_FAIL;  // nothing to digest

  if (threshold != 0 && threshold < size) {
    // Sampled: the first and the (aligned) last sample, never past the end.
    const DWORD sample = std::min(sampleSize, size);
    if (sample == 0) return E_FAIL;
    // A sample that cannot be read whole (the file shrank since its size was
    // taken) gives no digest, as in the whole mode: a digest of what is left
    // would stand for content the file never had.
    const DWORD tailOffset = (size - sample) / kMappingGranularity * kMappingGranularity;
    const std::optional<std::u16string> head = digestRange(file.fd, 0, sample);
    const std::optional<std::u16string> tail = head ? digestRange(file.fd, tailOffset, sample) : std::nullopt;
    if (!head || !tail) return E_FAIL;
    std::u16string both = *head + *tail;
    return md5_ForString(both.data(), out);
  }

  // Whole: a file that shrank while it was read has no digest to give.
  if (auto hex = digestRange(file.fd, 0, size)) return handOut(*hex, out);
  return E_FAIL;
}
