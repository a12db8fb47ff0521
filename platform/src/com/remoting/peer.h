#pragma once
// What one connection knows of its peer: whether it passed a check, what it
// holds and has in hand, and the progress of its calls.  A connection owns
// one PeerState; its streams and the objects it exports share it.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime.h"

namespace vw::com::rpc {

// What the stream of a connection and its objects know of the peer.
struct PeerState {
  // The peer passed a launch or access check: large messages may come.
  std::atomic<bool> checked{false};
  // Objects of this process the peer holds, and activations under way.
  std::atomic<int> objects{0};
  std::atomic<int> activations{0};
  // When the last message began or ended (steady clock, nanoseconds).
  std::atomic<std::int64_t> last_message{0};
  void note_message() { last_message = steady_ns(); }

  // The last sign of progress of the calls between the two sides: a piece
  // of a large message written or read, a progress note from the peer.
  std::atomic<std::int64_t> last_progress{0};
  void note_progress() { last_progress = steady_ns(); }

  // Server side: the peer reads progress notes.
  std::atomic<bool> wants_notes{false};
  // Server side: the peer's work in hand (calls queued or being served, a
  // large message being read or waiting for the budget), and of it what
  // waits for other work (queued calls, messages waiting for the budget).
  std::atomic<int> in_hand{0};
  std::atomic<int> waiting{0};

  // A thread serving one of the peer's calls, and its CPU time at the last
  // look (none before the first).
  struct Thread {
    clockid_t clock = clockid_t(-1);
    std::int64_t cpu = -1;
  };
  // Registers the current thread as serving one of the peer's calls, for as
  // long as it does.
  class Serving {
   public:
    explicit Serving(PeerState& peer);
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

   private:
    PeerState& peer_;
    Thread thread_;
  };

  // Whether the peer's calls made progress since `since` (steady clock,
  // nanoseconds) and since the last look: a thread serving them used the
  // processor, a call ended, a piece of a large message moved.  Loop thread.
  bool progressed(std::int64_t since);

 private:
  std::mutex mutex_;
  std::vector<Thread*> serving_;
  std::uint64_t served_ = 0, served_seen_ = 0;
};

// Counts a piece of a peer's work as in hand for as long as it lives, and as
// waiting for other work until it starts.
class InHand {
 public:
  InHand(std::shared_ptr<PeerState> peer, bool waiting) : peer_(std::move(peer)), waiting_(waiting) {
    ++peer_->in_hand;
    if (waiting_) ++peer_->waiting;
  }
  ~InHand() {
    started();
    --peer_->in_hand;
  }
  InHand(const InHand&) = delete;
  InHand& operator=(const InHand&) = delete;
  void started() {
    if (waiting_) --peer_->waiting;
    waiting_ = false;
  }

 private:
  std::shared_ptr<PeerState> peer_;
  bool waiting_;
};

}  // namespace vw::com::rpc
