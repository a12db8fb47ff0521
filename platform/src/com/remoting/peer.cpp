// The progress of a peer's calls.
#include "peer.h"

#include <algorithm>

#include "platform/device_wait.h"

namespace vw::com::rpc {

namespace {

// The CPU time a thread has used, in nanoseconds; -1 when it cannot be read.
std::int64_t cpu_ns(clockid_t clock) {
  timespec ts{};
  if (::clock_gettime(clock, &ts) != 0) return -1;
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

bool ProgressLook::moved(PeerState& peer) {
  // progressed() moves the peer's marks forward, so asking twice in one look would answer false
  // the second time; the first answer is kept here.
  auto [it, first] = seen_.try_emplace(&peer, false);
  if (first) it->second = peer.progressed(since_);
  return it->second;
}

PeerState::Serving::Serving(PeerState& peer) : peer_(peer) {
  // The thread's CPU clock, found once per thread.
  thread_local clockid_t own = [] {
    clockid_t c;
    return ::pthread_getcpuclockid(::pthread_self(), &c) == 0 ? c : clockid_t(-1);
  }();
  thread_.clock = own;
  thread_.device_waits = &platform::device_waits_of_this_thread();
  std::lock_guard lock(peer_.mutex_);
  peer_.serving_.push_back(&thread_);
}

PeerState::Serving::~Serving() {
  std::lock_guard lock(peer_.mutex_);
  peer_.serving_.erase(std::find(peer_.serving_.begin(), peer_.serving_.end(), &thread_));
  // Lets the next look see a call that began and ended between two looks.
  ++peer_.served_;
}

bool PeerState::progressed(std::int64_t since) {
  bool moved = last_progress.load() > since;
  std::lock_guard lock(mutex_);
  if (served_ != served_seen_) {
    served_seen_ = served_;
    moved = true;
  }
  // No early return: every thread's mark must be brought up to date. The lock keeps the pointers
  // valid, since ~Serving() takes it too.
  for (Thread* t : serving_) {
    if (t->device_waits && t->device_waits->load(std::memory_order_relaxed) > 0) moved = true;
    const std::int64_t now = t->clock == clockid_t(-1) ? -1 : cpu_ns(t->clock);
    // A readable clock beats the initial -1, so a new thread counts as moved at its first look; an
    // unreadable one gives -1 > -1, false.
    if (now > t->cpu) {
      t->cpu = now;
      moved = true;
    }
  }
  return moved;
}

bool PeerState::ahead_moved(ProgressLook& look) {
  std::vector<std::shared_ptr<const Ahead>> waiting;
  {
    // Copied so that the callbacks run unlocked: look.moved() may lock this same peer's mutex_,
    // which is not recursive.
    std::lock_guard lock(mutex_);
    waiting = waiting_;
  }
  for (const auto& ahead : waiting)
    for (const auto& peer : (*ahead)())
      if (peer && look.moved(*peer)) return true;
  return false;
}

InHand::InHand(std::shared_ptr<PeerState> peer, Ahead ahead) : peer_(std::move(peer)) {
  ++peer_->in_hand;
  if (!ahead) return;
  ahead_ = std::make_shared<const Ahead>(std::move(ahead));
  std::lock_guard lock(peer_->mutex_);
  peer_->waiting_.push_back(ahead_);
}

InHand::~InHand() {
  // Work dropped before it began still leaves waiting_ here.
  started();
  --peer_->in_hand;
}

void InHand::started() {
  if (!ahead_) return;
  {
    std::lock_guard lock(peer_->mutex_);
    peer_->waiting_.erase(std::find(peer_->waiting_.begin(), peer_->waiting_.end(), ahead_));
  }
  // Makes a second call, such as the destructor's, return early instead of erasing end().
  ahead_ = nullptr;
}

}  // namespace vw::com::rpc
