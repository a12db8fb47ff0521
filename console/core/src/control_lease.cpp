// The attached configuration's control, owned once and lent per action.
#include "wallconsole/control_lease.h"

#include <utility>

// Lends one panel control to the holders of leases and takes it back in one place. The attachment
// and its leases share this State, so it outlives the attachment while a lease remains, and then
// answers with a null control and ended set. End does its work once; a lease keeps at most one
// watcher, under a number of its own.
struct ControlAttachment::State {
  std::shared_ptr<IPanelControl> control;
  bool ended = false;
  unsigned nextWatch = 1;
  std::map<unsigned, std::function<void()>> watchers;
};

ControlAttachment::ControlAttachment(std::shared_ptr<IPanelControl> control) : state_(std::make_shared<State>()) {
  state_->control = std::move(control);
}

ControlAttachment::~ControlAttachment() { End(); }

ControlLease ControlAttachment::Lease() const { return ControlLease(state_); }

void ControlAttachment::End() {
  if (state_->ended) return;
  state_->ended = true;
  // Those told see a lease that gives nothing; the control goes after them.
  const std::shared_ptr<IPanelControl> control = std::move(state_->control);
  // One at a time: a watcher may end another lease, which then is not told.
  while (!state_->watchers.empty()) {
    auto first = state_->watchers.begin();
    // Moved out and erased before the call, so the watcher may stop or destroy its own lease.
    std::function<void()> told = std::move(first->second);
    state_->watchers.erase(first);
    if (told) told();
  }
}

ControlLease::~ControlLease() { StopWatching(); }

ControlLease& ControlLease::operator=(const ControlLease& other) {
  if (this != &other) {
    StopWatching();
    // The watch is not copied: its number belongs to other, and both would erase the same entry.
    state_ = other.state_;
  }
  return *this;
}

ControlLease::ControlLease(ControlLease&& other) noexcept
    : state_(std::move(other.state_)), watch_(std::exchange(other.watch_, 0)) {}

ControlLease& ControlLease::operator=(ControlLease&& other) noexcept {
  if (this != &other) {
    StopWatching();
    state_ = std::move(other.state_);
    watch_ = std::exchange(other.watch_, 0);
  }
  return *this;
}

std::shared_ptr<IPanelControl> ControlLease::Get() const { return state_ ? state_->control : nullptr; }

bool ControlLease::Ended() const { return state_ && state_->ended; }

void ControlLease::WhenEnded(std::function<void()> ended) {
  StopWatching();
  if (!state_ || state_->ended) return;
  // Numbers start at 1 because 0 in watch_ means no watch.
  watch_ = state_->nextWatch++;
  state_->watchers[watch_] = std::move(ended);
}

void ControlLease::StopWatching() {
  if (state_ && watch_) state_->watchers.erase(watch_);
  watch_ = 0;
}
