#pragma once
// The budget for large messages and large calls, and the sizes of message a
// peer may send.  Each account has a share of its own, so that what one
// account's large calls hold never keeps another account's from its turn.
// The budget is the one owner of the shares: a reservation is taken before
// a large message's buffer is allocated, or before a call that may give back
// a large result begins, and given back when what it counts is freed;
// within a share, waiters are served in order.
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kj/async.h>

#include "platform/com/objbase.h"

namespace vw::com::rpc {

struct PeerState;

// What a connection accepts from its peer once the peer passed the access
// check: a message as large as the largest one this side would send, with
// room for the RPC layer's own words.
constexpr std::size_t kMaxReceivedBytes = kMaxRemoteMessageBytes + (std::size_t(1) << 20);
// Before that, only what activation and the proof of an account take.
constexpr std::size_t kUncheckedMessageBytes = 64 * 1024;
// One account's share: the bytes of large messages and calls it holds at
// once, the largest message and room besides.  A message that would go
// beyond waits (its sender with it) until earlier ones of the same account
// are freed.
constexpr std::size_t kLargeMessageBudget = kMaxReceivedBytes + (std::size_t(256) << 20);

class MessageBudget {
 public:
  static MessageBudget& get();

  struct Share;

  // Held for as long as it lives: bytes of one account's share, or the
  // whole share.  It may be given back on any thread.
  class Reservation {
   public:
    Reservation(std::shared_ptr<Share> share, std::size_t bytes, bool whole, std::weak_ptr<PeerState> holder);
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

   private:
    friend class MessageBudget;
    std::shared_ptr<Share> share_;
    std::size_t bytes_;
    bool whole_;
    std::weak_ptr<PeerState> holder_;
  };

  // Loop thread.  Reserves `bytes` (at most a share) of `account`'s share for
  // work of `holder`.  `waits`: the reservation waits behind earlier ones of
  // the account.
  kj::Promise<kj::Own<Reservation>> reserve(const std::string& account, std::size_t bytes,
                                            std::weak_ptr<PeerState> holder, bool& waits);
  // Reserves the whole of `account`'s share, for work whose size is not
  // known before it ends (a call that may give back a large result): it
  // waits until the account holds nothing else but `own` (what the same work
  // holds already, its arguments; may be null), and until it is given back
  // nothing else of the account is reserved.
  kj::Promise<kj::Own<Reservation>> reserve_whole(const std::string& account, std::weak_ptr<PeerState> holder,
                                                  const Reservation* own, bool& waits);
  // Counts `bytes` at once, beyond the share if need be: memory that a
  // received message has already become (the arguments a served call holds),
  // or a result made.  Later reservations of the account wait until it is
  // given back.
  kj::Own<Reservation> hold(const std::string& account, std::size_t bytes, std::weak_ptr<PeerState> holder);

  // The peers whose work holds `account`'s share now: what the account's
  // waiting reservations wait behind.
  std::vector<std::shared_ptr<PeerState>> holders(const std::string& account);
  // Bytes of `account`'s share held now (the whole share counts as the
  // share's size).
  std::size_t held(const std::string& account);

 private:
  struct Waiter {
    std::size_t bytes;
    bool whole;
    const Reservation* own;  // held already by the same work; null once given back
    std::weak_ptr<PeerState> holder;
    kj::Own<kj::CrossThreadPromiseFulfiller<kj::Own<Reservation>>> fulfiller;
  };

  std::shared_ptr<Share> share_of(const std::string& account);
  kj::Promise<kj::Own<Reservation>> wait_or_take(const std::string& account, std::size_t bytes, bool whole,
                                                 const Reservation* own, std::weak_ptr<PeerState> holder,
                                                 bool& waits);
  void release(Reservation& r);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Share>> shares_;  // accounts that hold or wait
};

}  // namespace vw::com::rpc
