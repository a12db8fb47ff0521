/*
 * Checks the gzip and zlib file functions against independent tools, the gzip command and Python's
 * zlib module, as well as against each other. Each test builds its inputs in its own TempDir, runs
 * the functions on paths there and compares the resulting bytes. Beyond round trips, the tests pin
 * down what happens to the output path: a failed call throws and leaves the old content, and a
 * successful one keeps the file's mode and follows a link. Directory listings after the calls show
 * whether stray files were left behind.
 */
#include "vguard/compression.h"

#include <cryptopp/cryptlib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "test_files.h"

using vguardtest::haveCommand;
using vguardtest::readFile;
using vguardtest::runCommand;
using vguardtest::TempDir;
using vguardtest::writeFile;

namespace {

// Compressible text with a stretch of random bytes in the middle.
std::string sampleData() {
  // The text repeats every 37 lines and shrinks to little, while the random bytes hardly shrink at
  // all. They therefore fill most of the compressed file, and its midpoint falls among them.
  std::string s;
  for (int i = 0; i < 2000; ++i) s += "panel " + std::to_string(i % 37) + " power on\n";
  return s + vguardtest::randomBytes(30000) + s;
}

// Both sums stay below 65521 and so fit in 16 bits each. Empty input gives 1; for "x" (120) a and
// b both become 121, giving 0x00790079.
std::uint32_t adler32(const std::string& s) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : s) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Zlib data is inflated by Python's zlib module, independent of Crypto++.
const char* kPythonInflate =
    "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' ";
// Both commands end in a space so that a quoted path can be appended directly.
const char* kPythonDeflate =
    "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1],\"rb\").read(), 9))' ";

}  // namespace

TEST(Compression, GzipOutputIsReadByGzipAndByGunzipFile) {
  TempDir dir;
  // Mixed data, no data and a single byte: even an empty input must give a complete compressed
  // file.
  for (const std::string& data : {sampleData(), std::string(), std::string("x")}) {
    for (int level : {0, 1, 6, 9}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(data.size()) + " bytes");
      writeFile(dir.file("in"), data);
      vcGzipFile(dir.file("in").c_str(), dir.file("in.gz").c_str(), level);
      // Starts at -1 so that a status that was never filled in cannot pass for success.
      int status = -1;
      runCommand("gzip -t '" + dir.file("in.gz") + "'", &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(runCommand("gzip -dc '" + dir.file("in.gz") + "'"), data);
      vcGunzipFile(dir.file("in.gz").c_str(), dir.file("back").c_str());
      EXPECT_EQ(readFile(dir.file("back")), data);
    }
  }
  // The same three names are overwritten in every round, so a further name would be a leftover of
  // one of the calls.
  EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"in", "in.gz", "back"}));
}

TEST(Compression, GunzipFileReadsGzipOutput) {
  TempDir dir;
  const std::string data = sampleData();
  writeFile(dir.file("in"), data);
  int status = -1;
  // The opposite direction: a file made by gzip itself, so a mistake shared by both of our
  // functions cannot cancel out.
  runCommand("gzip -9 -c '" + dir.file("in") + "' > '" + dir.file("in.gz") + "'", &status);
  ASSERT_EQ(status, 0);
  vcGunzipFile(dir.file("in.gz").c_str(), dir.file("back").c_str());
  EXPECT_EQ(readFile(dir.file("back")), data);
}

TEST(Compression, ZlibOutputIsInflatedIndependentlyAndCarriesTheAdler32) {
  if (!haveCommand("python3")) GTEST_SKIP() << "python3 (the independent inflater) is not installed";
  TempDir dir;
  for (const std::string& data : {sampleData(), std::string(), std::string("x")}) {
    writeFile(dir.file("in"), data);
    vcZlibCompressor(dir.file("in").c_str(), dir.file("in.z").c_str());
    const std::string z = readFile(dir.file("in.z"));
    // Two header bytes and four checksum bytes are the least a zlib file can have; stopping here
    // also keeps the substr below in range.
    ASSERT_GE(z.size(), 6u);
    // Header: deflate with a 32 KiB window, default level, check bits.
    EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);
    // The two header bytes, read as one big-endian number, must be a multiple of 31: 0x789C is
    // 30876, or 31 * 996.
    EXPECT_EQ(((static_cast<unsigned char>(z[0]) << 8) | static_cast<unsigned char>(z[1])) % 31, 0);
    const std::uint32_t sum = adler32(data);
    // The checksum of the uncompressed data comes last, high byte first; for "x" the bytes are 00
    // 79 00 79.
    EXPECT_EQ(z.substr(z.size() - 4), std::string({static_cast<char>(sum >> 24), static_cast<char>(sum >> 16),
                                                   static_cast<char>(sum >> 8), static_cast<char>(sum)}));
    EXPECT_EQ(runCommand(kPythonInflate + ("'" + dir.file("in.z") + "'")), data);

    runCommand(kPythonDeflate + ("'" + dir.file("in") + "' > '" + dir.file("py.z") + "'"));
    vcZlibDecompressor(dir.file("py.z").c_str(), dir.file("back").c_str());
    EXPECT_EQ(readFile(dir.file("back")), data);
  }
}

TEST(Compression, FailuresThrowAndLeaveTheOutputAsItWas) {
  TempDir dir;
  const std::string data = sampleData();
  writeFile(dir.file("in"), data);
  vcGzipFile(dir.file("in").c_str(), dir.file("good.gz").c_str(), 6);
  vcZlibCompressor(dir.file("in").c_str(), dir.file("good.z").c_str());
  std::string gz = readFile(dir.file("good.gz"));
  std::string z = readFile(dir.file("good.z"));
  // The truncated file is cut from gz before the next line damages it, so each file has just one
  // defect.
  writeFile(dir.file("truncated.gz"), gz.substr(0, gz.size() / 2));
  gz[gz.size() / 2] ^= 0x55;
  writeFile(dir.file("damaged.gz"), gz);
  // The second-last byte lies in the checksum, so the data still inflates in full and only
  // comparing the sums can reveal the damage.
  z[z.size() - 2] ^= 1;  // Adler-32
  writeFile(dir.file("damaged.z"), z);
  // Nearly every call below aims at this file, so one comparison at the end covers them all.
  writeFile(dir.file("out"), "kept");

  const std::string in = dir.file("in"), out = dir.file("out"), missing = dir.file("missing");
  EXPECT_THROW(vcGzipFile(missing.c_str(), out.c_str(), 6), CryptoPP::Exception);
  // 10 and -1 lie just outside the levels 0 to 9.
  EXPECT_THROW(vcGzipFile(in.c_str(), out.c_str(), 10), CryptoPP::Exception);
  EXPECT_THROW(vcGzipFile(in.c_str(), out.c_str(), -1), CryptoPP::Exception);
  EXPECT_THROW(vcGunzipFile(missing.c_str(), out.c_str()), CryptoPP::Exception);
  EXPECT_THROW(vcGunzipFile(dir.file("truncated.gz").c_str(), out.c_str()), CryptoPP::Exception);
  EXPECT_THROW(vcGunzipFile(dir.file("damaged.gz").c_str(), out.c_str()), CryptoPP::Exception);
  // The input is plain text, so it fails at the missing gzip header.
  EXPECT_THROW(vcGunzipFile(in.c_str(), out.c_str()), CryptoPP::Exception);
  EXPECT_THROW(vcZlibCompressor(missing.c_str(), out.c_str()), CryptoPP::Exception);
  EXPECT_THROW(vcZlibDecompressor(dir.file("damaged.z").c_str(), out.c_str()), CryptoPP::Exception);
  EXPECT_THROW(vcZlibDecompressor(in.c_str(), out.c_str()), CryptoPP::Exception);
  EXPECT_THROW(vcZlibCompressor(in.c_str(), dir.file("no/such/dir/out").c_str()), CryptoPP::Exception);
  EXPECT_THROW(vcZlibCompressor(nullptr, out.c_str()), CryptoPP::Exception);
  EXPECT_EQ(readFile(out), "kept");
  // Only the files made by the test itself may remain: the failed calls must clean up after
  // themselves.
  EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"in", "good.gz", "good.z", "truncated.gz", "damaged.gz",
                                                      "damaged.z", "out"}));
}

TEST(Compression, AFileMayBeReplacedByItsOwnCompressedForm) {
  TempDir dir;
  const std::string data = sampleData();
  const std::string path = dir.file("data");
  writeFile(path, data);
  // Input and output are one file, so the old content must be read before it is replaced;
  // truncating the output first would lose the data.
  vcGzipFile(path.c_str(), path.c_str(), 9);
  EXPECT_EQ(runCommand("gzip -dc '" + path + "'"), data);
  vcGunzipFile(path.c_str(), path.c_str());
  EXPECT_EQ(readFile(path), data);
}

// Every member of a gzip file is decompressed, as gzip does; bytes after the
// compressed data that are no further member are refused.
TEST(Compression, GunzipReadsEveryMemberAndRefusesTrailingBytes) {
  if (!haveCommand("gzip")) GTEST_SKIP() << "gzip is not installed";
  TempDir dir;
  const std::string first = sampleData(), second = "the second member\n";
  writeFile(dir.file("a"), first);
  writeFile(dir.file("b"), second);
  runCommand("gzip -c '" + dir.file("a") + "' > '" + dir.file("two.gz") + "'");
  // Appending with >> puts a second complete member after the first, which is a valid gzip file.
  runCommand("gzip -c '" + dir.file("b") + "' >> '" + dir.file("two.gz") + "'");
  vcGunzipFile(dir.file("two.gz").c_str(), dir.file("out").c_str());
  EXPECT_EQ(readFile(dir.file("out")), runCommand("gzip -dc '" + dir.file("two.gz") + "'"));
  EXPECT_EQ(readFile(dir.file("out")), first + second);

  vcZlibCompressor(dir.file("a").c_str(), dir.file("a.z").c_str());
  const std::string gz = readFile(dir.file("two.gz")), z = readFile(dir.file("a.z"));
  writeFile(dir.file("kept"), "kept");
  const std::string kept = dir.file("kept");
  // A short tail, one longer than a member's header and trailer together, and zero bytes: zero
  // padding is refused as well.
  for (const std::string& tail : {std::string("XYZ"), std::string(64, 'G'), std::string(4, '\0')}) {
    writeFile(dir.file("tail.gz"), gz + tail);
    writeFile(dir.file("tail.z"), z + tail);
    EXPECT_THROW(vcGunzipFile(dir.file("tail.gz").c_str(), kept.c_str()), CryptoPP::Exception) << tail.size();
    EXPECT_THROW(vcZlibDecompressor(dir.file("tail.z").c_str(), kept.c_str()), CryptoPP::Exception) << tail.size();
    EXPECT_EQ(readFile(kept), "kept");
  }
}

// Compressed output keeps the mode of the file it replaces and writes
// through a symbolic link in the output's place.
TEST(Compression, OutputKeepsTheModeAndWritesThroughALink) {
  TempDir dir;
  const std::string data = sampleData();
  writeFile(dir.file("in"), data);
  writeFile(dir.file("private.gz"), "old");
  // 0600 is stricter than what a new file usually gets, so a replacement that did not carry the
  // mode over would show.
  ASSERT_EQ(::chmod(dir.file("private.gz").c_str(), 0600), 0);
  vcGzipFile(dir.file("in").c_str(), dir.file("private.gz").c_str(), 6);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("private.gz").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // The relative target is resolved from the link's own directory, so it names the private.gz
  // written above.
  std::filesystem::create_symlink("private.gz", dir.file("link.gz"));
  vcZlibCompressor(dir.file("in").c_str(), dir.file("link.gz").c_str());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gz")));
  // Reading through the real name proves that the zlib data reached the link's target, which held
  // gzip data until then.
  vcZlibDecompressor(dir.file("private.gz").c_str(), dir.file("back").c_str());
  EXPECT_EQ(readFile(dir.file("back")), data);
  ASSERT_EQ(::stat(dir.file("private.gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}
