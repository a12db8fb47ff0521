// The streams of a connection.
#include "streams.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <kj/async-unix.h>

#include "platform/huge_pages.h"

namespace vw::com::rpc {

namespace {

// A large message, once its share of the budget is granted, must arrive
// within this time and a second per this many bytes, and each piece of it
// within kLargeMessageStall of the one before: a sender that stalls, or sends
// only a message's first word, does not hold its account's share for long.
constexpr auto kLargeMessageTime = 60 * kj::SECONDS;
constexpr std::size_t kLargeMessageBytesPerSecond = std::size_t(2) << 20;
constexpr auto kLargeMessageStall = 15 * kj::SECONDS;
constexpr std::size_t kBodyPieceBytes = std::size_t(1) << 20;
// Segments a message may have (Cap'n Proto's own writer makes a few).
constexpr std::uint32_t kMaxSegments = 512;

// A connected socket whose descriptor the event loop watches for reading
// only.  kj's own socket stream watches it for writability as well, and then
// every read by the peer of what this side wrote (a call, a result) wakes
// this side's loop thread for nothing: the kernel signals the freed buffer
// space to every watcher of the socket.  Only a write that finds the
// socket's buffer full watches for writability, through a second descriptor
// of the same socket, until it has written everything.
//
// Small messages are gathered and sent together once the loop has nothing
// else to do, so that the messages one turn of the loop makes for a peer (an
// event's call and the previous event's Finish, say) take one system call
// and wake the peer once.  Large ones go out from their own buffers, after
// what was gathered before them.
class SocketStream final : public kj::AsyncIoStream {
 public:
  SocketStream(kj::UnixEventPort& port, int fd)
      : port_(port), fd_(fd), readable_(port, fd, kj::UnixEventPort::FdObserver::OBSERVE_READ) {
    watch_ = watch_readable().eagerlyEvaluate([this](kj::Exception&& e) {
      KJ_IF_MAYBE(r, reader_) {
        (*r)->reject(kj::cp(e));
        reader_ = nullptr;
      }
      read_failed_ = kj::mv(e);
    });
  }

  kj::Promise<size_t> tryRead(void* buffer, size_t minBytes, size_t maxBytes) override {
    return read_some(static_cast<kj::byte*>(buffer), minBytes, maxBytes, 0);
  }
  kj::Promise<void> write(const void* buffer, size_t size) override {
    kj::ArrayPtr<const kj::byte> piece(static_cast<const kj::byte*>(buffer), size);
    return write(kj::arrayPtr(&piece, 1));
  }
  kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override {
    KJ_IF_MAYBE(e, failed_) { return kj::cp(*e); }
    size_t total = 0;
    for (auto& p : pieces) total += p.size();
    if (total <= kGatherBytes) {
      for (auto& p : pieces) pending_.insert(pending_.end(), p.begin(), p.end());
      schedule_flush();
      return kj::READY_NOW;
    }
    if (flushing_) {
      // Whatever was gathered goes first.  The caller keeps `pieces` until
      // the returned promise ends.
      auto paf = kj::newPromiseAndFulfiller<void>();
      flushed_waiters_.add(kj::mv(paf.fulfiller));
      return paf.promise.then([this, pieces] { return write(pieces); });
    }
    auto iov = kj::heapArrayBuilder<iovec>(pieces.size());
    for (auto& p : pieces)
      if (p.size()) iov.add(iovec{const_cast<kj::byte*>(p.begin()), p.size()});
    return write_rest(iov.finish(), 0);
  }
  kj::Promise<void> whenWriteDisconnected() override { return readable_.whenWriteDisconnected(); }
  void shutdownWrite() override {
    // After what is gathered, if anything is.
    if (flushing_)
      shutdown_after_flush_ = true;
    else
      ::shutdown(fd_, SHUT_WR);
  }
  void abortRead() override { ::shutdown(fd_, SHUT_RD); }
  kj::Maybe<int> getFd() const override { return fd_.get(); }

 private:
  static constexpr size_t kGatherBytes = 64 * 1024;

  void schedule_flush() {
    if (flushing_) return;
    flushing_ = true;
    flush_ = kj::evalLast([this] { return flush_pending(); }).eagerlyEvaluate([this](kj::Exception&& e) {
      fail(kj::mv(e));
    });
  }

  // Sends what is gathered, and what is gathered meanwhile, until nothing is.
  kj::Promise<void> flush_pending() {
    if (pending_.empty()) {
      flushing_ = false;
      if (shutdown_after_flush_) ::shutdown(fd_, SHUT_WR);
      for (auto& w : flushed_waiters_) w->fulfill();
      flushed_waiters_.clear();
      return kj::READY_NOW;
    }
    auto batch = kj::heap<std::vector<kj::byte>>();
    batch->swap(pending_);
    auto iov = kj::heapArray<iovec>(1);
    iov[0] = iovec{batch->data(), batch->size()};
    return write_rest(kj::mv(iov), 0).attach(kj::mv(batch)).then([this] { return flush_pending(); });
  }

  void fail(kj::Exception&& e) {
    flushing_ = false;
    pending_.clear();
    for (auto& w : flushed_waiters_) w->reject(kj::cp(e));
    flushed_waiters_.clear();
    failed_ = kj::mv(e);
  }

  // Reads only while something may have arrived since the socket was last
  // found empty: a read that found it empty, or gave fewer bytes than asked
  // for while the peer had not yet ended its side, emptied it, and from then
  // on the edges its watch reports say when more came.  So a message that
  // fits in one read costs one system call, not a second one that finds
  // nothing (Cap'n Proto reads the next message as soon as it has one).
  kj::Promise<size_t> read_some(kj::byte* out, size_t minBytes, size_t maxBytes, size_t done) {
    while (maybe_readable_) {
      ssize_t n = ::recv(fd_, out, maxBytes, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        maybe_readable_ = false;
        break;
      }
      if (n < 0) return KJ_EXCEPTION(DISCONNECTED, "socket read failed", errno);
      if (n == 0) return done;  // the end of the stream
      done += n;
      // It gave all it had, and no end of the stream was seen with it (an
      // end that came before the read gives no further edge).
      if (size_t(n) < maxBytes && readable_.atEndHint() == kj::Maybe<bool>(false)) maybe_readable_ = false;
      if (size_t(n) >= minBytes) return done;
      out += n;
      minBytes -= n;
      maxBytes -= n;
    }
    KJ_IF_MAYBE(e, read_failed_) { return kj::cp(*e); }
    auto paf = kj::newPromiseAndFulfiller<void>();
    reader_ = kj::mv(paf.fulfiller);
    return paf.promise.then(
        [this, out, minBytes, maxBytes, done] { return read_some(out, minBytes, maxBytes, done); });
  }

  // Watches the socket for as long as the stream lives, so that no edge is
  // missed while no read waits.
  kj::Promise<void> watch_readable() {
    return readable_.whenBecomesReadable().then([this] {
      maybe_readable_ = true;
      KJ_IF_MAYBE(r, reader_) {
        (*r)->fulfill();
        reader_ = nullptr;
      }
      return watch_readable();
    });
  }

  kj::Promise<void> write_rest(kj::Array<iovec> iov, size_t first) {
    while (first < iov.size()) {
      msghdr m{};
      m.msg_iov = iov.begin() + first;
      m.msg_iovlen = std::min<size_t>(iov.size() - first, IOV_MAX);
      ssize_t n = ::sendmsg(fd_, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto& writable = watch_writable();
        return writable.whenBecomesWritable().then(
            [this, iov = kj::mv(iov), first]() mutable { return write_rest(kj::mv(iov), first); });
      }
      if (n < 0) return KJ_EXCEPTION(DISCONNECTED, "socket write failed", errno);
      for (size_t left = size_t(n); left > 0;) {
        if (left >= iov[first].iov_len) {
          left -= iov[first++].iov_len;
        } else {
          iov[first].iov_base = static_cast<kj::byte*>(iov[first].iov_base) + left;
          iov[first].iov_len -= left;
          left = 0;
        }
      }
    }
    writable_ = nullptr;  // the socket's buffer had room at last: stop watching
    return kj::READY_NOW;
  }

  kj::UnixEventPort::FdObserver& watch_writable() {
    KJ_IF_MAYBE(w, writable_) { return **w; }
    if (write_fd_ == nullptr) write_fd_ = kj::AutoCloseFd(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    if (write_fd_ == nullptr) KJ_FAIL_SYSCALL("dup", errno);
    auto w = kj::heap<kj::UnixEventPort::FdObserver>(port_, write_fd_, kj::UnixEventPort::FdObserver::OBSERVE_WRITE);
    auto& ref = *w;
    writable_ = kj::mv(w);
    return ref;
  }

  kj::UnixEventPort& port_;
  kj::AutoCloseFd fd_;
  kj::AutoCloseFd write_fd_;  // opened on the first full buffer
  kj::UnixEventPort::FdObserver readable_;
  bool maybe_readable_ = true;                               // data may be waiting
  kj::Maybe<kj::Own<kj::PromiseFulfiller<void>>> reader_;    // a read waiting for data
  kj::Maybe<kj::Exception> read_failed_;                     // the watch failed
  kj::Promise<void> watch_ = nullptr;                        // after readable_: ends first
  kj::Maybe<kj::Own<kj::UnixEventPort::FdObserver>> writable_;
  std::vector<kj::byte> pending_;  // gathered small messages
  bool flushing_ = false;          // a flush is due or under way
  bool shutdown_after_flush_ = false;
  kj::Vector<kj::Own<kj::PromiseFulfiller<void>>> flushed_waiters_;  // large writes waiting for the flush
  kj::Maybe<kj::Exception> failed_;
  kj::Promise<void> flush_ = nullptr;
};

// A connection's stream.  It reads ahead into a small buffer: Cap'n Proto
// asks for a message's first word and then for the rest, and each of those
// reads would otherwise be a system call of its own; reads as large as the
// buffer go straight through.  Large reads and writes go in pieces, each
// piece a sign that the calls between the two sides are making progress.
class ConnectionStream final : public kj::AsyncIoStream {
 public:
  ConnectionStream(kj::Own<kj::AsyncIoStream> inner, std::shared_ptr<PeerState> peer)
      : inner_(kj::mv(inner)), peer_(std::move(peer)) {}

  kj::Promise<size_t> tryRead(void* buffer, size_t minBytes, size_t maxBytes) override {
    auto* out = static_cast<kj::byte*>(buffer);
    size_t taken = take(out, maxBytes);
    if (taken >= minBytes) return taken;
    out += taken;
    minBytes -= taken;
    maxBytes -= taken;
    if (minBytes > kPieceBytes) return read_pieces(out, minBytes, taken);
    if (maxBytes >= sizeof buffer_)
      return inner_->tryRead(out, minBytes, maxBytes).then([taken](size_t got) { return taken + got; });
    return inner_->tryRead(buffer_, minBytes, sizeof buffer_).then([this, out, maxBytes, taken](size_t got) {
      begin_ = 0;
      end_ = got;
      return taken + take(out, maxBytes);  // fewer than asked only at the end of the stream
    });
  }
  kj::Promise<void> write(const void* buffer, size_t size) override {
    if (size <= kPieceBytes) return inner_->write(buffer, size);
    // The pieces' list must outlive the writes.
    auto piece = kj::heap<kj::ArrayPtr<const kj::byte>>(static_cast<const kj::byte*>(buffer), size);
    kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces(piece.get(), 1);
    return write_pieces(pieces, 0, 0).attach(kj::mv(piece));
  }
  kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override {
    size_t total = 0;
    for (auto& p : pieces) total += p.size();
    if (total <= kPieceBytes) return inner_->write(pieces);
    return write_pieces(pieces, 0, 0);
  }
  kj::Promise<void> whenWriteDisconnected() override { return inner_->whenWriteDisconnected(); }
  void shutdownWrite() override { inner_->shutdownWrite(); }
  void abortRead() override { inner_->abortRead(); }
  kj::Maybe<int> getFd() const override { return inner_->getFd(); }

 private:
  static constexpr size_t kPieceBytes = size_t(1) << 20;

  size_t take(kj::byte* out, size_t maxBytes) {
    size_t n = kj::min(maxBytes, end_ - begin_);
    if (n) std::memcpy(out, buffer_ + begin_, n);
    begin_ += n;
    return n;
  }

  // Reads exactly `left` bytes (fewer only at the end of the stream).
  kj::Promise<size_t> read_pieces(kj::byte* out, size_t left, size_t done) {
    const size_t n = kj::min(left, kPieceBytes);
    return inner_->tryRead(out, n, n).then([this, out, left, done, n](size_t got) -> kj::Promise<size_t> {
      note_progress();
      if (got < n || got == left) return done + got;
      return read_pieces(out + got, left - got, done + got);
    });
  }

  // Writes `pieces` from byte `offset` of piece `first` on, a piece of the
  // stream at a time.
  kj::Promise<void> write_pieces(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces, size_t first,
                                 size_t offset) {
    kj::Vector<kj::ArrayPtr<const kj::byte>> part;
    size_t room = kPieceBytes;
    while (first < pieces.size() && room > 0) {
      auto p = pieces[first].slice(offset, pieces[first].size());
      const size_t n = kj::min(room, p.size());
      if (n) part.add(p.slice(0, n));
      room -= n;
      if (n == p.size()) {
        ++first;
        offset = 0;
      } else {
        offset += n;
      }
    }
    if (part.empty()) return kj::READY_NOW;
    auto chunk = part.releaseAsArray();
    auto sent = inner_->write(chunk);
    return sent.attach(kj::mv(chunk)).then([this, pieces, first, offset] {
      note_progress();
      return write_pieces(pieces, first, offset);
    });
  }

  void note_progress() { peer_->note_progress(); }

  kj::Own<kj::AsyncIoStream> inner_;
  std::shared_ptr<PeerState> peer_;
  kj::byte buffer_[4096];
  size_t begin_ = 0, end_ = 0;
};

// Frees a buffer mapped on huge pages.
class HugeMappingDisposer final : public kj::ArrayDisposer {
  void disposeImpl(void* first, size_t elementSize, size_t, size_t capacity, void (*)(void*)) const override {
    platform::unmap_huge(first, elementSize * capacity);
  }
};
const HugeMappingDisposer kHugeMappingDisposer;

// Room for a message of `words`: a large one in a mapping of its own on huge
// pages, or on the heap when none can be had.
kj::Array<capnp::word> message_buffer(std::size_t words) {
  const std::size_t bytes = words * sizeof(capnp::word);
  if (bytes >= platform::kHugePageBytes)
    if (void* p = platform::map_huge(bytes))
      return kj::Array<capnp::word>(static_cast<capnp::word*>(p), words, kHugeMappingDisposer);
  return kj::heapArray<capnp::word>(words);
}

// A progress note: a message of no words (one segment, of size 0), which
// Cap'n Proto never sends (a message has at least its root pointer).
constexpr kj::byte kProgressNote[8] = {};

}  // namespace

capnp::ReaderOptions receive_options() {
  capnp::ReaderOptions o;
  o.traversalLimitInWords = kMaxReceivedBytes / sizeof(capnp::word);
  return o;
}

kj::Own<kj::AsyncIoStream> socket_stream(int fd) {
  return kj::heap<SocketStream>(Runtime::get().io().unixEventPort, fd);
}

kj::Own<kj::AsyncIoStream> connection_stream(kj::Own<kj::AsyncIoStream> inner, std::shared_ptr<PeerState> peer) {
  return kj::heap<ConnectionStream>(kj::mv(inner), std::move(peer));
}

kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> GatedMessageStream::tryReadMessage(
    kj::ArrayPtr<kj::AutoCloseFd> fds, capnp::ReaderOptions options, kj::ArrayPtr<capnp::word> scratch) {
  return stream_.tryRead(head_, sizeof head_, sizeof head_)
      .then([this, fds, options, scratch](size_t n) -> kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> {
        if (n == 0) return kj::Maybe<capnp::MessageReaderAndFds>(nullptr);
        if (n < sizeof head_) return KJ_EXCEPTION(DISCONNECTED, "the peer ended a message early");
        if (head_[0] == 0 && head_[1] == 0) {
          // A progress note: the peer works on a call of ours.  It is no
          // message of the peer's (nor activity of an idle one).
          peer_->note_progress();
          return tryReadMessage(fds, options, scratch);
        }
        peer_->note_message();
        const std::uint32_t count = head_[0] + 1;
        if (count == 0 || count > kMaxSegments) return KJ_EXCEPTION(FAILED, "bad segment count");
        auto sizes = kj::heapArray<std::uint32_t>(1 + (count & ~1u));
        sizes[0] = head_[1];
        auto rest = sizes.slice(1, sizes.size());
        return stream_.read(rest.begin(), rest.size() * sizeof(std::uint32_t))
            .then([this, options, count, sizes = kj::mv(sizes)]() mutable {
              std::uint64_t words = 0;
              for (std::uint32_t i = 0; i < count; ++i) words += sizes[i];
              return receive(options, kj::mv(sizes), count, words);
            });
      });
}

kj::Promise<void> GatedMessageStream::writeMessage(kj::ArrayPtr<const int> fds,
                                                   kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments) {
  std::size_t words = 0;
  for (auto& s : segments) words += s.size();
  auto written = notes_writing_ == 0
                     ? counted(writer_.writeMessage(fds, segments))
                     : after_note().then([this, fds, segments] { return counted(writer_.writeMessage(fds, segments)); });
  if (words * sizeof(capnp::word) <= kUncheckedMessageBytes || held_until_written_.empty()) return written;
  auto held = kj::mv(held_until_written_);
  held_until_written_ = kj::Vector<kj::Own<Reservation>>();
  return written.attach(kj::mv(held));
}

void GatedMessageStream::hold_until_next_large_write(kj::Own<Reservation> r) { held_until_written_.add(kj::mv(r)); }

kj::Promise<void> GatedMessageStream::writeMessages(
    kj::ArrayPtr<kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>>> messages) {
  if (notes_writing_ == 0) return counted(writer_.writeMessages(messages));
  return after_note().then([this, messages] { return counted(writer_.writeMessages(messages)); });
}

void GatedMessageStream::send_note() {
  if (writing_ > 0 || notes_writing_ > 0) return;
  ++notes_writing_;
  note_write_ = stream_.write(kProgressNote, sizeof kProgressNote)
                    .then([this] { note_written(); }, [this](kj::Exception&&) { note_written(); })
                    .eagerlyEvaluate(nullptr);
}

kj::Promise<void> GatedMessageStream::counted(kj::Promise<void> write) {
  ++writing_;
  return write.attach(kj::defer([this] { --writing_; }));
}

kj::Promise<void> GatedMessageStream::after_note() {
  auto paf = kj::newPromiseAndFulfiller<void>();
  note_waiters_.add(kj::mv(paf.fulfiller));
  return kj::mv(paf.promise);
}

void GatedMessageStream::note_written() {
  --notes_writing_;
  for (auto& w : note_waiters_) w->fulfill();
  note_waiters_.clear();
}

kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> GatedMessageStream::receive(capnp::ReaderOptions options,
                                                                               kj::Array<std::uint32_t> sizes,
                                                                               std::uint32_t count,
                                                                               std::uint64_t words) {
  const std::uint64_t bytes = words * sizeof(capnp::word);
  const std::size_t limit = peer_->may_send_large ? kMaxReceivedBytes : kUncheckedMessageBytes;
  if (bytes > limit) return KJ_EXCEPTION(FAILED, "message larger than this peer may send", bytes, limit);
  if (bytes <= kUncheckedMessageBytes) return read_body(options, kj::mv(sizes), count, words, kj::Own<Reservation>());
  bool waits = false;
  const std::string account = peer_->account;
  auto reserved = MessageBudget::get().reserve(account, bytes, peer_, waits);
  auto in_hand = std::make_shared<InHand>(peer_, waits ? Ahead([account] { return MessageBudget::get().holders(account); })
                                                       : Ahead());
  in_hand_();
  return reserved.then(
      [this, options, sizes = kj::mv(sizes), count, words, in_hand](kj::Own<Reservation> r) mutable {
        in_hand->started();
        return read_body(options, kj::mv(sizes), count, words, kj::mv(r)).attach(kj::mv(in_hand));
      });
}

kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> GatedMessageStream::read_body(capnp::ReaderOptions options,
                                                                                 kj::Array<std::uint32_t> sizes,
                                                                                 std::uint32_t count,
                                                                                 std::uint64_t words,
                                                                                 kj::Own<Reservation> held) {
  auto buffer = message_buffer(words);
  kj::byte* at = reinterpret_cast<kj::byte*>(buffer.begin());
  const std::size_t bytes = words * sizeof(capnp::word);
  kj::Promise<void> body = held ? Runtime::get().io().provider->getTimer().timeoutAfter(
                                      kLargeMessageTime + bytes / kLargeMessageBytesPerSecond * kj::SECONDS,
                                      read_moving(at, bytes))
                                : stream_.read(at, bytes);
  return body.then([this, options, sizes = kj::mv(sizes), count, buffer = kj::mv(buffer), held = kj::mv(held)]() mutable {
    peer_->note_message();
    auto segments = kj::heapArray<kj::ArrayPtr<const capnp::word>>(count);
    const capnp::word* at = buffer.begin();
    for (std::uint32_t i = 0; i < count; ++i) {
      segments[i] = kj::arrayPtr(at, sizes[i]);
      at += sizes[i];
    }
    kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> view = segments;
    kj::Own<capnp::MessageReader> reader = kj::heap<capnp::SegmentArrayMessageReader>(view, options)
                                               .attach(kj::mv(segments), kj::mv(buffer), kj::mv(held));
    return kj::Maybe<capnp::MessageReaderAndFds>(capnp::MessageReaderAndFds{kj::mv(reader), nullptr});
  });
}

kj::Promise<void> GatedMessageStream::read_moving(kj::byte* at, std::size_t bytes) {
  if (bytes == 0) return kj::READY_NOW;
  const std::size_t n = std::min(bytes, kBodyPieceBytes);
  return Runtime::get()
      .io()
      .provider->getTimer()
      .timeoutAfter(kLargeMessageStall, stream_.read(at, n))
      .then([this, at, bytes, n] {
        peer_->note_progress();
        return read_moving(at + n, bytes - n);
      });
}

}  // namespace vw::com::rpc
