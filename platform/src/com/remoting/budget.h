#pragma once
// The process's budget for large messages in flight, and the sizes of
// message a peer may send.  The budget is the one owner of what large
// messages hold: a reservation is taken when a message's size is known,
// before its buffer is allocated, and given back when the message is freed;
// waiters are served in order.
#include <cstddef>
#include <deque>
#include <mutex>

#include <kj/async.h>

#include "platform/com/objbase.h"

namespace vw::com::rpc {

// What a connection accepts from its peer once the peer passed the launch or
// access check: a message as large as the largest one this side would send,
// with room for the RPC layer's own words.
constexpr std::size_t kMaxReceivedBytes = kMaxRemoteMessageBytes + (std::size_t(1) << 20);
// Before that, only what activation and the proof of an account take.
constexpr std::size_t kUncheckedMessageBytes = 64 * 1024;
// The bytes of large messages the process receives or holds at once, over
// every connection: the largest message and room besides.  A message that
// would go beyond waits (its sender with it) until earlier ones are freed.
constexpr std::size_t kLargeMessageBudget = kMaxReceivedBytes + (std::size_t(256) << 20);

class MessageBudget {
 public:
  static MessageBudget& get();

  class Reservation {
   public:
    explicit Reservation(std::size_t bytes) : bytes_(bytes) {}
    ~Reservation() { MessageBudget::get().release(bytes_); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

   private:
    std::size_t bytes_;
  };

  // Loop thread.  `bytes` is at most the budget.  `waits`: the reservation
  // waits for others to be given back.
  kj::Promise<kj::Own<Reservation>> reserve(std::size_t bytes, bool& waits);

  // Counts `bytes` at once, beyond the budget if need be: memory that a
  // received message has already become (the arguments a served call holds).
  // Messages wait until it is given back.
  kj::Own<Reservation> hold(std::size_t bytes);

 private:
  struct Waiter {
    std::size_t bytes;
    kj::Own<kj::CrossThreadPromiseFulfiller<kj::Own<Reservation>>> fulfiller;
  };

  void release(std::size_t bytes);

  std::mutex mutex_;
  std::size_t held_ = 0;
  std::deque<Waiter> waiting_;
};

}  // namespace vw::com::rpc
