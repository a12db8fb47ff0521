// gzip and zlib compression of whole files over Crypto++ filter graphs.  Every
// helper writes a staged file beside the output and renames it over the output
// only when the whole graph has run, so a failure never leaves a truncated or
// half-written output in place of what was there.
#include "vguard/compression.h"

#include <cryptopp/channels.h>
#include <cryptopp/files.h>
#include <cryptopp/gzip.h>
#include <cryptopp/mqueue.h>
#include <cryptopp/zdeflate.h>
#include <cryptopp/zinflate.h>
#include <cryptopp/zlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// A new empty file beside the target, removed again unless committed.
class StagedFile {
 public:
  explicit StagedFile(const std::string& target) : target_(target) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
      path_ = target_ + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
      const int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      if (errno != EEXIST || attempt == 100) throw CryptoPP::FileSink::OpenErr(target_);
    }
  }
  ~StagedFile() {
    if (!committed_) ::unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const char* path() const { return path_.c_str(); }
  void commit() {
    if (std::rename(path_.c_str(), target_.c_str()) != 0) throw CryptoPP::FileSink::WriteErr();
    committed_ = true;
  }

 private:
  std::string target_;
  std::string path_;
  bool committed_ = false;
};

// Opens `in` (throwing when it cannot), lets `run` build its graph behind the
// source with a sink on the staged file and pump it, then puts the result in
// place of `out`.  `run` detaches its graph from the source before returning,
// which closes the staged file.
template <class Run>
void transformFile(const char* in, const char* out, Run run) {
  if (!in || !out) throw CryptoPP::InvalidArgument("vguard compression: null file name");
  CryptoPP::FileSource source(in, false);
  StagedFile staged(out);
  run(source, staged.path());
  staged.commit();
}

// One filter between the input and the output file.
void filterFile(const char* in, const char* out, CryptoPP::BufferedTransformation* (*make)(const char* sinkPath)) {
  transformFile(in, out, [make](CryptoPP::FileSource& source, const char* sinkPath) {
    source.Detach(make(sinkPath));
    source.PumpAll();
    source.Detach();
  });
}

}  // namespace

void vcGzipFile(const char* in, const char* out, int level) {
  transformFile(in, out, [level](CryptoPP::FileSource& source, const char* sinkPath) {
    // source --> Gzip --> sink
    //     \        \--> Gunzip --"0"--> comparison
    //      \--------------------"1"--> comparison
    CryptoPP::EqualityComparisonFilter comparison;
    CryptoPP::Gunzip gunzip(new CryptoPP::ChannelSwitch(comparison, "0"));
    gunzip.SetAutoSignalPropagation(0);
    CryptoPP::FileSink sink(sinkPath);
    auto* toSinkAndCheck = new CryptoPP::ChannelSwitch(sink);
    CryptoPP::Gzip gzip(toSinkAndCheck, level);
    toSinkAndCheck->AddDefaultRoute(gunzip);
    auto* toGzipAndCompare = new CryptoPP::ChannelSwitch(gzip);
    toGzipAndCompare->AddDefaultRoute(comparison, "1");
    source.Detach(toGzipAndCompare);
    source.PumpAll();
    // Throws when the decompressed bytes differ from the input.
    comparison.ChannelMessageSeriesEnd("0");
    comparison.ChannelMessageSeriesEnd("1");
    source.Detach();
  });
}

void vcGunzipFile(const char* in, const char* out) {
  filterFile(in, out, [](const char* sinkPath) -> CryptoPP::BufferedTransformation* {
    return new CryptoPP::Gunzip(new CryptoPP::FileSink(sinkPath));
  });
}

void vcZlibCompressor(const char* in, const char* out) {
  filterFile(in, out, [](const char* sinkPath) -> CryptoPP::BufferedTransformation* {
    return new CryptoPP::ZlibCompressor(new CryptoPP::FileSink(sinkPath), 6);
  });
}

void vcZlibDecompressor(const char* in, const char* out) {
  filterFile(in, out, [](const char* sinkPath) -> CryptoPP::BufferedTransformation* {
    return new CryptoPP::ZlibDecompressor(new CryptoPP::FileSink(sinkPath));
  });
}
