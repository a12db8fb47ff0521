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
#include <cryptopp/adler32.h>
#include <cryptopp/zlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace {

// A new empty file beside the target, removed again unless committed.  It
// takes over the mode (and where allowed the owner) of the file it replaces;
// a target that is a symbolic link is written through: the file the link
// leads to is replaced and the link stays.
class StagedFile {
 public:
  explicit StagedFile(const std::string& target) : target_(platform::replacement_target(target)) {
    if (target_.empty()) throw CryptoPP::FileSink::OpenErr(target);  // links in a circle
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
      path_ = target_ + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
      const int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) {
        const int err = platform::take_over_attributes(fd, target_);
        ::close(fd);
        if (err == 0) return;
        ::unlink(path_.c_str());
        throw CryptoPP::FileSink::OpenErr(target_);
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

// The zlib format (RFC 1950) over the library's inflator, with its header
// and Adler-32 check in hooks that a subclass may wrap (the library's own
// zlib decompressor keeps them private).
class ZlibStream : public CryptoPP::Inflator {
 public:
  ZlibStream(CryptoPP::BufferedTransformation* sink, bool repeat) : CryptoPP::Inflator(sink, repeat) {}
  using HeaderErr = CryptoPP::ZlibDecompressor::HeaderErr;

 protected:
  unsigned int MaxPrestreamHeaderSize() const override { return 2; }
  void ProcessPrestreamHeader() override {
    adler_.Restart();
    CryptoPP::byte cmf = 0, flags = 0;
    if (!m_inQueue.Get(cmf) || !m_inQueue.Get(flags)) throw HeaderErr();
    // Deflate with a window of at most 32 KiB, a sound check value, no preset dictionary.
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flags) % 31 != 0 || (flags & 0x20)) throw HeaderErr();
  }
  void ProcessDecompressedData(const CryptoPP::byte* data, size_t length) override {
    adler_.Update(data, length);
    AttachedTransformation()->Put(data, length);
  }
  unsigned int MaxPoststreamTailSize() const override { return 4; }
  void ProcessPoststreamTail() override {
    CryptoPP::byte check[4];
    if (m_inQueue.Get(check, 4) != 4) throw CryptoPP::ZlibDecompressor::Adler32Err();
    if (!adler_.Verify(check)) throw CryptoPP::ZlibDecompressor::Adler32Err();
  }

 private:
  CryptoPP::Adler32 adler_;
};

// A decompressor that reads every stream of its input in series (the members
// of a gzip file) and refuses bytes after the last one: by itself the
// library's inflator copies whatever follows the first stream to its output.
template <class Stream>
class WholeInput : public Stream {
 public:
  explicit WholeInput(CryptoPP::BufferedTransformation* sink) : Stream(sink, /*repeat=*/true) {}

  size_t Put2(const CryptoPP::byte* in, size_t length, int messageEnd, bool blocking) override {
    try {
      return Stream::Put2(in, length, messageEnd, blocking);
    } catch (const EndOfStreams&) {
      return this->Output(0, nullptr, 0, this->GetAutoSignalPropagation(), blocking);
    }
  }

 protected:
  // Asked for the header of a further stream: at the end of the input after
  // a whole stream there is none, and the input is complete.  Anything else
  // there must be a whole further stream.
  void ProcessPrestreamHeader() override {
    if (streams_ > 0 && this->m_inQueue.CurrentSize() == 0) throw EndOfStreams();
    Stream::ProcessPrestreamHeader();
  }
  void ProcessPoststreamTail() override {
    Stream::ProcessPoststreamTail();
    ++streams_;
  }

 private:
  struct EndOfStreams {};
  unsigned streams_ = 0;
};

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
    return new WholeInput<CryptoPP::Gunzip>(new CryptoPP::FileSink(sinkPath));
  });
}

void vcZlibCompressor(const char* in, const char* out) {
  filterFile(in, out, [](const char* sinkPath) -> CryptoPP::BufferedTransformation* {
    return new CryptoPP::ZlibCompressor(new CryptoPP::FileSink(sinkPath), 6);
  });
}

void vcZlibDecompressor(const char* in, const char* out) {
  filterFile(in, out, [](const char* sinkPath) -> CryptoPP::BufferedTransformation* {
    return new WholeInput<ZlibStream>(new CryptoPP::FileSink(sinkPath));
  });
}
