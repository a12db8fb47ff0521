#pragma once
// The streams of a connection, from the socket up: the socket stream of the
// loop, the connection's stream (read-ahead, large transfers in pieces, each
// a sign of progress) and the message stream that reads a peer's messages
// itself, so that nothing is allocated on the peer's word.  A connection
// owns its streams, each over the one below it.
#include <cstdint>
#include <functional>
#include <memory>

#include <capnp/serialize-async.h>
#include <kj/async-io.h>
#include <kj/vector.h>

#include "budget.h"
#include "peer.h"

namespace vw::com::rpc {

// A connected socket as a stream of the loop; the stream owns `fd`.
kj::Own<kj::AsyncIoStream> socket_stream(int fd);

// A connection's stream over `inner`: it reads ahead into a small buffer,
// and moves large reads and writes in pieces, each piece noted as progress
// of the calls between the two sides in `peer`.
kj::Own<kj::AsyncIoStream> connection_stream(kj::Own<kj::AsyncIoStream> inner, std::shared_ptr<PeerState> peer);

// How a connection reads its peer's messages: no deeper than the largest.
capnp::ReaderOptions receive_options();

// Reads the messages of a connection itself, so that nothing is allocated
// on the peer's word: from a message's segment table it knows the size, and
// refuses one beyond what the peer may send (which ends the connection), or
// waits for the process's budget, before it makes room for it.  Writes go
// through Cap'n Proto's own stream, with the progress notes this side sends
// between its messages; the notes the peer sends are read here.
class GatedMessageStream final : public capnp::MessageStream {
 public:
  // `in_hand`: called when a large message of the peer begins to be read or
  // to wait for the budget (work of the peer in hand).
  GatedMessageStream(kj::AsyncIoStream& stream, std::shared_ptr<PeerState> peer, std::function<void()> in_hand)
      : stream_(stream), writer_(stream), peer_(std::move(peer)), in_hand_(std::move(in_hand)) {}

  kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> tryReadMessage(kj::ArrayPtr<kj::AutoCloseFd> fds,
                                                                      capnp::ReaderOptions options,
                                                                      kj::ArrayPtr<capnp::word> scratch) override;
  kj::Promise<void> writeMessage(kj::ArrayPtr<const int> fds,
                                 kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments) override;
  kj::Promise<void> writeMessages(
      kj::ArrayPtr<kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>>> messages) override;
  kj::Maybe<int> getSendBufferSize() override { return writer_.getSendBufferSize(); }
  kj::Promise<void> end() override { return writer_.end(); }

  // Sends a progress note, unless a message is being written (which the
  // peer sees move) or a note is on its way.  Loop thread.
  void send_note();
  // Keeps `r` until the next large message this side sends has been written
  // (a large call's reply), or until the stream ends.  Loop thread.
  void hold_until_next_large_write(kj::Own<MessageBudget::Reservation> r);

 private:
  using Reservation = MessageBudget::Reservation;

  kj::Promise<void> counted(kj::Promise<void> write);
  kj::Promise<void> after_note();
  void note_written();
  kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> receive(capnp::ReaderOptions options,
                                                             kj::Array<std::uint32_t> sizes, std::uint32_t count,
                                                             std::uint64_t words);
  kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> read_body(capnp::ReaderOptions options,
                                                               kj::Array<std::uint32_t> sizes, std::uint32_t count,
                                                               std::uint64_t words, kj::Own<Reservation> held);
  // Reads `bytes` into `at` a piece at a time, each within the stall bound
  // and noted as progress.
  kj::Promise<void> read_moving(kj::byte* at, std::size_t bytes);

  kj::AsyncIoStream& stream_;
  capnp::AsyncIoMessageStream writer_;
  std::shared_ptr<PeerState> peer_;
  std::function<void()> in_hand_;
  std::uint32_t head_[2] = {0, 0};  // a message's segment count less one, and its first segment's size
  int writing_ = 0;                 // messages being written
  int notes_writing_ = 0;           // a note being written
  kj::Vector<kj::Own<kj::PromiseFulfiller<void>>> note_waiters_;  // messages waiting for the note
  kj::Promise<void> note_write_ = nullptr;
  kj::Vector<kj::Own<Reservation>> held_until_written_;  // released once the next large write ends
};

}  // namespace vw::com::rpc
