#pragma once
// What one connection knows of its peer: whether it passed a check, what it
// holds and has in hand, and the progress of its calls.  A connection owns
// one PeerState; its streams and the objects it exports share it.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime.h"

namespace vw::com::rpc {

struct PeerState;

// The peers whose work a piece of waiting work waits behind: it moves when
// theirs does.
using Ahead = std::function<std::vector<std::shared_ptr<PeerState>>()>;

// One look at the progress of the peers' calls (loop thread): whether each
// peer's work moved since the last look, asked of each peer once.
class ProgressLook {
 public:
  explicit ProgressLook(std::int64_t since) : since_(since) {}
  bool moved(PeerState& peer);

 private:
  std::int64_t since_;
  std::map<PeerState*, bool> seen_;
};

// What the stream of a connection and its objects know of the peer.
struct PeerState {
  // The peer passed a launch or access check: it is no longer among the
  // callers not yet checked.
  std::atomic<bool> checked{false};
  // The peer passed the access check: large messages may come.
  std::atomic<bool> may_send_large{false};
  // The account the peer's large messages and calls count against (see
  // MessageBudget); set before the peer's first large message may come.
  std::string account;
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
  // large message being read or waiting for the budget).
  std::atomic<int> in_hand{0};

  // A thread serving one of the peer's calls, its CPU time at the last look
  // (none before the first) and its count of device waits under way.
  struct Thread {
    clockid_t clock = clockid_t(-1);
    std::int64_t cpu = -1;
    const std::atomic<int>* device_waits = nullptr;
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
  // processor or waits on a device, a call ended, a piece of a large message
  // moved.  Loop thread; ask through a ProgressLook.
  bool progressed(std::int64_t since);
  // Whether work of the peer that waits for other work (calls queued behind
  // others, a message or call waiting for its share of the budget) waits
  // behind work that moved in `look`.  Loop thread.
  bool ahead_moved(ProgressLook& look);

 private:
  friend class InHand;
  std::mutex mutex_;
  std::vector<Thread*> serving_;
  std::uint64_t served_ = 0, served_seen_ = 0;
  std::vector<std::shared_ptr<const Ahead>> waiting_;
};

// Counts a piece of a peer's work as in hand for as long as it lives, and
// until it starts as waiting behind what `ahead` gives (none: it does not
// wait).
class InHand {
 public:
  explicit InHand(std::shared_ptr<PeerState> peer, Ahead ahead = nullptr);
  ~InHand();
  InHand(const InHand&) = delete;
  InHand& operator=(const InHand&) = delete;
  void started();

 private:
  std::shared_ptr<PeerState> peer_;
  std::shared_ptr<const Ahead> ahead_;
};

}  // namespace vw::com::rpc
