// The progress of a peer's calls.
#include "peer.h"

#include <algorithm>

namespace vw::com::rpc {

namespace {

// The CPU time a thread has used, in nanoseconds; -1 when it cannot be read.
std::int64_t cpu_ns(clockid_t clock) {
  timespec ts{};
  if (::clock_gettime(clock, &ts) != 0) return -1;
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

PeerState::Serving::Serving(PeerState& peer) : peer_(peer) {
  // The thread's CPU clock, found once per thread.
  thread_local clockid_t own = [] {
    clockid_t c;
    return ::pthread_getcpuclockid(::pthread_self(), &c) == 0 ? c : clockid_t(-1);
  }();
  thread_.clock = own;
  std::lock_guard lock(peer_.mutex_);
  peer_.serving_.push_back(&thread_);
}

PeerState::Serving::~Serving() {
  std::lock_guard lock(peer_.mutex_);
  peer_.serving_.erase(std::find(peer_.serving_.begin(), peer_.serving_.end(), &thread_));
  ++peer_.served_;
}

bool PeerState::progressed(std::int64_t since) {
  bool moved = last_progress.load() > since;
  std::lock_guard lock(mutex_);
  if (served_ != served_seen_) {
    served_seen_ = served_;
    moved = true;
  }
  for (Thread* t : serving_) {
    const std::int64_t now = t->clock == clockid_t(-1) ? -1 : cpu_ns(t->clock);
    if (now > t->cpu) {
      t->cpu = now;
      moved = true;
    }
  }
  return moved;
}

}  // namespace vw::com::rpc
