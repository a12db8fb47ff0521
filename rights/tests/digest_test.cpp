#include "vguard/digest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <utility>

#include "platform/bstr.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "test_files.h"

using vguardtest::readFile;
using vguardtest::TempDir;
using vguardtest::writeFile;

namespace {

// md5sum's digest of the bytes, lower-case.
std::string md5sum(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir.file("md5sum-input");
  writeFile(path, bytes);
  return vguardtest::runCommand("md5sum '" + path + "'").substr(0, 32);
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The UTF-16LE bytes of wide text.
std::string utf16le(std::u16string_view s) {
  std::string b;
  for (char16_t c : s) b += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return b;
}

std::string takeBstr(BSTR b) {
  std::string s = platform::utf16_to_utf8(std::u16string_view(b, SysStringLen(b)));
  SysFreeString(b);
  return s;
}

std::string md5OfString(std::u16string text) {
  BSTR out = nullptr;
  EXPECT_EQ(md5_ForString(text.data(), &out), S_OK);
  return takeBstr(out);
}

std::string md5OfBlock(std::string bytes) {
  BSTR out = nullptr;
  EXPECT_EQ(md5_ForDataBlock(bytes.data(), static_cast<DWORD>(bytes.size()), &out), S_OK);
  return takeBstr(out);
}

// md5_ForFile's result, or the failure code as text.
std::string md5OfFile(const std::string& path, DWORD threshold, DWORD sample) {
  std::u16string wide = platform::utf8_to_utf16(path);
  BSTR out = nullptr;
  const HRESULT hr = md5_ForFile(wide.data(), &out, threshold, sample);
  if (hr != S_OK) return out ? "failure with output" : "E_FAIL:" + std::to_string(hr);
  return takeBstr(out);
}

const std::string kFailed = "E_FAIL:" + std::to_string(E_FAIL);

}  // namespace

TEST(Digest, VcMD5MatchesMd5sumInUpperCase) {
  TempDir dir;
  for (const std::string& text : {std::string(), std::string("abc"), vguardtest::randomBytes(10000)}) {
    const std::string d = vcMD5(text);
    EXPECT_EQ(d, upper(md5sum(dir, text)));
  }
  EXPECT_EQ(vcMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Digest, Md5ForStringDigestsTheUtf16LeBytesInLowerCase) {
  TempDir dir;
  for (const std::u16string& text : {std::u16string(u"abc"), std::u16string(), std::u16string(u"Стена ☃ 𝄞")}) {
    EXPECT_EQ(md5OfString(text), md5sum(dir, utf16le(text)));
  }
  EXPECT_EQ(md5OfString(u"abc"), md5sum(dir, std::string("a\0b\0c\0", 6)));
  EXPECT_EQ(md5OfBlock("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digest, BadArgumentsFailWithoutOutput) {
  BSTR out = nullptr;
  char data[4] = {};
  EXPECT_EQ(md5_ForDataBlock(nullptr, 4, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(md5_ForDataBlock(data, 4, nullptr), E_FAIL);
  EXPECT_EQ(md5_ForFile(nullptr, &out, 0, 0), E_FAIL);
  EXPECT_EQ(out, nullptr);
}

TEST(Digest, WholeFileMatchesMd5sumAndTheBlockDigest) {
  TempDir dir;
  const std::string bytes = vguardtest::randomBytes(0x30000 + 123);
  const std::string path = dir.file("whole.bin");
  writeFile(path, bytes);
  const std::string expected = md5sum(dir, bytes);
  EXPECT_EQ(md5OfBlock(bytes), expected);
  // Threshold 0, equal to the size, or above it: the whole file.
  for (DWORD threshold : {0u, static_cast<DWORD>(bytes.size()), 0xFFFFFFFFu}) EXPECT_EQ(md5OfFile(path, threshold, 1000), expected);
  writeFile(dir.file("one.bin"), "x");
  EXPECT_EQ(md5OfFile(dir.file("one.bin"), 0, 0), md5sum(dir, "x"));
}

TEST(Digest, SampledFileDependsOnlyOnTheFirstAndAlignedLastSample) {
  TempDir dir;
  std::string bytes = vguardtest::randomBytes(0x30000 + 123);
  const std::string path = dir.file("sampled.bin");
  const DWORD sample = 1000;
  const std::size_t tail = 0x20000;  // (size - sample) rounded down to 64 KiB
  auto expected = [&] {
    return md5OfString(platform::utf8_to_utf16(md5OfBlock(bytes.substr(0, sample)) + md5OfBlock(bytes.substr(tail, sample))));
  };
  writeFile(path, bytes);
  const std::string before = md5OfFile(path, 1, sample);
  EXPECT_EQ(before, expected());

  bytes[0x10000] ^= 1;  // between the samples
  bytes[tail + sample] ^= 1;
  bytes.back() ^= 1;
  writeFile(path, bytes);
  EXPECT_EQ(md5OfFile(path, 1, sample), before);

  for (std::size_t inSample : {std::size_t{5}, tail + 10}) {
    bytes[inSample] ^= 1;
    writeFile(path, bytes);
    EXPECT_NE(md5OfFile(path, 1, sample), before) << inSample;
    EXPECT_EQ(md5OfFile(path, 1, sample), expected()) << inSample;
    bytes[inSample] ^= 1;
  }
}

TEST(Digest, SampleNeverReachesPastTheEndOfTheFile) {
  TempDir dir;
  const std::string bytes = vguardtest::randomBytes(5000);
  const std::string path = dir.file("small.bin");
  writeFile(path, bytes);
  const std::string whole = md5OfBlock(bytes);
  const std::string twice = md5OfString(platform::utf8_to_utf16(whole + whole));
  // A sample as large as the file or larger covers the file once per view.
  for (DWORD sample : {5000u, 5001u, 0x100000u, 0xFFFFFFFFu}) EXPECT_EQ(md5OfFile(path, 1, sample), twice) << sample;
  // A sample of the last bytes exactly up to the end.
  EXPECT_EQ(md5OfFile(path, 1, 4999),
            md5OfString(platform::utf8_to_utf16(md5OfBlock(bytes.substr(0, 4999)) + md5OfBlock(bytes.substr(0, 4999)))));
  EXPECT_EQ(md5OfFile(path, 1, 0), kFailed);
}

TEST(Digest, FilesThatCannotBeMappedFail) {
  TempDir dir;
  writeFile(dir.file("empty"), "");
  EXPECT_EQ(md5OfFile(dir.file("empty"), 0, 0), kFailed);
  EXPECT_EQ(md5OfFile(dir.file("empty"), 1, 100), kFailed);
  EXPECT_EQ(md5OfFile(dir.file("missing"), 0, 0), kFailed);
  EXPECT_EQ(md5OfFile(dir.path, 0, 0), kFailed);
}

// Another process shrinking the file while it is digested costs its caller
// nothing worse than a failure: the file is read, not mapped, so no fault.
TEST(Digest, FileShrunkUnderTheDigestFailsCleanly) {
  TempDir dir;
  const std::string path = dir.file("shrinking");
  constexpr off_t kSize = 64 << 20;  // sparse: digesting it takes a while
  writeFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
  std::atomic<bool> done{false};
  std::thread shrinker([&] {
    while (!done) {
      ::truncate(path.c_str(), 4096);
      ::truncate(path.c_str(), kSize);
    }
  });
  for (int i = 0; i < 8; ++i) {
    const std::string r = md5OfFile(path, 0, 0);
    EXPECT_TRUE(r == kFailed || r.size() == 32) << r;
  }
  done = true;
  shrinker.join();
}

// A file whose content is shorter than the size it was opened with (as after
// shrinking under the digest) fails in the sampled mode as in the whole mode,
// never with the digest of the empty text.  Kernel attribute files are such
// files: their size reads as a page, their content is a few bytes.
TEST(Digest, SampledFileShorterThanItsSizeFails) {
  const std::string path = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4096)
    GTEST_SKIP() << "no kernel attribute file that reads shorter than its size";
  for (auto [threshold, sample] : {std::pair<DWORD, DWORD>{1, 100}, {1, 4096}, {100, 2000}})
    EXPECT_EQ(md5OfFile(path, threshold, sample), kFailed) << threshold << " " << sample;
  EXPECT_EQ(md5OfFile(path, 0, 0), kFailed);  // the whole mode already did
}
