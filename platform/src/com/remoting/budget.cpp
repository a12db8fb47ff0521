// The process's budget for large messages in flight.
#include "budget.h"

#include <vector>

namespace vw::com::rpc {

MessageBudget& MessageBudget::get() {
  static auto* budget = new MessageBudget();
  return *budget;
}

kj::Promise<kj::Own<MessageBudget::Reservation>> MessageBudget::reserve(std::size_t bytes, bool& waits) {
  std::lock_guard lock(mutex_);
  waits = !(waiting_.empty() && held_ + bytes <= kLargeMessageBudget);
  if (!waits) {
    held_ += bytes;
    return kj::heap<Reservation>(bytes);
  }
  auto paf = kj::newPromiseAndCrossThreadFulfiller<kj::Own<Reservation>>();
  waiting_.push_back(Waiter{bytes, kj::mv(paf.fulfiller)});
  return kj::mv(paf.promise);
}

kj::Own<MessageBudget::Reservation> MessageBudget::hold(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  held_ += bytes;
  return kj::heap<Reservation>(bytes);
}

void MessageBudget::release(std::size_t bytes) {
  std::vector<Waiter> granted;
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
    while (!waiting_.empty() && held_ + waiting_.front().bytes <= kLargeMessageBudget) {
      held_ += waiting_.front().bytes;
      granted.push_back(kj::mv(waiting_.front()));
      waiting_.pop_front();
    }
  }
  // A waiter that is gone (its connection closed) frees its grant at once.
  for (auto& w : granted) w.fulfiller->fulfill(kj::heap<Reservation>(w.bytes));
}

}  // namespace vw::com::rpc
