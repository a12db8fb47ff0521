// The budget for large messages and large calls, a share per account.
#include "budget.h"

#include <algorithm>

namespace vw::com::rpc {

// One account's share: what it holds, and its reservations waiting in order.
struct MessageBudget::Share : std::enable_shared_from_this<Share> {
  explicit Share(std::string account) : account(std::move(account)) {}
  const std::string account;
  std::size_t held = 0;                // bytes held
  bool whole = false;                  // the whole share is held
  std::vector<Reservation*> holding;   // every reservation held
  std::deque<Waiter> waiting;

  // Decides by what is held alone; callers must check the queue order themselves. Called with the
  // budget's mutex held.
  bool fits(const Waiter& w) const {
    if (whole) return false;
    // With 1 MiB of the share left, a request for 2 MiB waits. hold() can push `held` past the
    // limit, and then nothing fits until enough is given back. A whole request with `own` of 10
    // MiB fits while those 10 MiB are all that is held; one more reservation of any size makes it
    // wait.
    if (!w.whole) return held + w.bytes <= kLargeMessageBudget;
    // Nothing held but what the same work holds already.
    return w.own ? holding.size() == 1 && holding.front() == w.own && held == w.own->bytes_
                 : holding.empty() && held == 0;
  }
  bool idle() const { return held == 0 && !whole && holding.empty() && waiting.empty(); }
};

MessageBudget::Reservation::Reservation(std::shared_ptr<Share> share, std::size_t bytes, bool whole,
                                        std::weak_ptr<PeerState> holder)
    : share_(std::move(share)), bytes_(bytes), whole_(whole), holder_(std::move(holder)) {}

// release() takes the budget's mutex, which is not recursive, so a reservation must never be
// destroyed while that mutex is held.
MessageBudget::Reservation::~Reservation() { MessageBudget::get().release(*this); }

MessageBudget& MessageBudget::get() {
  // Never deleted, so a reservation destroyed late in shutdown still finds its budget.
  static auto* budget = new MessageBudget();
  return *budget;
}

std::shared_ptr<MessageBudget::Share> MessageBudget::share_of(const std::string& account) {
  // The first use of an account inserts a null pointer, which the next line fills. The caller
  // holds `mutex_`.
  auto& share = shares_[account];
  if (!share) share = std::make_shared<Share>(account);
  return share;
}

kj::Promise<kj::Own<MessageBudget::Reservation>> MessageBudget::wait_or_take(const std::string& account,
                                                                             std::size_t bytes, bool whole,
                                                                             const Reservation* own,
                                                                             std::weak_ptr<PeerState> holder,
                                                                             bool& waits) {
  std::lock_guard lock(mutex_);
  auto share = share_of(account);
  Waiter w{bytes, whole, own, std::move(holder), {}};
  // A request also waits when it would fit but others are queued. Otherwise a stream of small
  // requests could keep overtaking one that waits for the whole share.
  waits = !(share->waiting.empty() && share->fits(w));
  if (!waits) {
    share->held += bytes;
    // Nothing fits while the whole share is held, so this assignment cannot clear a flag that
    // another reservation set.
    share->whole = whole;
    auto r = kj::heap<Reservation>(share, bytes, whole, std::move(w.holder));
    // A plain pointer, valid because release() takes it out before the reservation's memory goes.
    share->holding.push_back(r.get());
    return kj::mv(r);
  }
  // The fulfiller must work across threads, as release() runs on whichever thread drops a
  // reservation.
  auto paf = kj::newPromiseAndCrossThreadFulfiller<kj::Own<Reservation>>();
  w.fulfiller = kj::mv(paf.fulfiller);
  share->waiting.push_back(kj::mv(w));
  return kj::mv(paf.promise);
}

kj::Promise<kj::Own<MessageBudget::Reservation>> MessageBudget::reserve(const std::string& account,
                                                                        std::size_t bytes,
                                                                        std::weak_ptr<PeerState> holder,
                                                                        bool& waits) {
  return wait_or_take(account, bytes, false, nullptr, std::move(holder), waits);
}

kj::Promise<kj::Own<MessageBudget::Reservation>> MessageBudget::reserve_whole(const std::string& account,
                                                                              std::weak_ptr<PeerState> holder,
                                                                              const Reservation* own, bool& waits) {
  // Counts 0 bytes: the `whole` flag is what blocks the others, so release() has no bytes to
  // subtract for it.
  return wait_or_take(account, 0, true, own, std::move(holder), waits);
}

// Checks neither fits() nor the queue, since the memory is already in use and waiting would not
// free it.
kj::Own<MessageBudget::Reservation> MessageBudget::hold(const std::string& account, std::size_t bytes,
                                                        std::weak_ptr<PeerState> holder) {
  std::lock_guard lock(mutex_);
  auto share = share_of(account);
  share->held += bytes;
  auto r = kj::heap<Reservation>(share, bytes, false, std::move(holder));
  share->holding.push_back(r.get());
  return r;
}

std::vector<std::shared_ptr<PeerState>> MessageBudget::holders(const std::string& account) {
  std::vector<std::shared_ptr<PeerState>> peers;
  std::lock_guard lock(mutex_);
  auto it = shares_.find(account);
  if (it == shares_.end()) return peers;
  // A peer appears once for each reservation it holds, so the result can have duplicates; peers
  // already gone are skipped.
  for (Reservation* r : it->second->holding)
    if (auto p = r->holder_.lock()) peers.push_back(std::move(p));
  return peers;
}

std::size_t MessageBudget::held(const std::string& account) {
  std::lock_guard lock(mutex_);
  auto it = shares_.find(account);
  if (it == shares_.end()) return 0;
  // While the whole share is held, the bytes of `own` are not added on top of the share's size.
  return it->second->whole ? kLargeMessageBudget : it->second->held;
}

void MessageBudget::release(Reservation& r) {
  // Collected under the lock but fulfilled after it: a grant that nobody takes is destroyed and
  // enters release() again, which would deadlock on `mutex_`.
  std::vector<std::pair<kj::Own<kj::CrossThreadPromiseFulfiller<kj::Own<Reservation>>>, kj::Own<Reservation>>>
      granted;
  {
    std::lock_guard lock(mutex_);
    Share& share = *r.share_;
    share.held -= r.bytes_;
    if (r.whole_) share.whole = false;
    share.holding.erase(std::find(share.holding.begin(), share.holding.end(), &r));
    // A waiter must forget a reservation that is going, as a later one could be made at the same
    // address. With null it waits until nothing at all is held.
    for (Waiter& w : share.waiting)
      if (w.own == &r) w.own = nullptr;
    // Grants strictly from the front and stops at the first that does not fit. With 1 MiB, a whole
    // request and 2 MiB queued, the first is granted, the whole request then has to wait, and the
    // 2 MiB stay behind it.
    while (!share.waiting.empty() && share.fits(share.waiting.front())) {
      Waiter w = kj::mv(share.waiting.front());
      share.waiting.pop_front();
      share.held += w.bytes;
      share.whole = w.whole;
      auto granted_one = kj::heap<Reservation>(share.shared_from_this(), w.bytes, w.whole, std::move(w.holder));
      share.holding.push_back(granted_one.get());
      granted.emplace_back(kj::mv(w.fulfiller), kj::mv(granted_one));
    }
    if (share.idle()) {
      auto it = shares_.find(share.account);
      // Erasing drops only the map's reference. `r.share_` keeps the share alive until the
      // reservation itself is gone, so `share` stays valid here.
      if (it != shares_.end() && it->second.get() == &share) shares_.erase(it);
    }
  }
  // A waiter that is gone (its connection closed) frees its grant at once.
  for (auto& [fulfiller, one] : granted) fulfiller->fulfill(kj::mv(one));
}

}  // namespace vw::com::rpc
