#pragma once
// The attached configuration's control object as the console's windows,
// timers, wizards and automation borrow it.  The connection owns the control
// and one ControlAttachment per attachment; a borrower keeps a ControlLease
// on the attachment that was current when it began.  The lease gives the
// control as a counted reference for one action while that attachment
// lasts, and nothing once the document has let go of it (disconnected, the
// service lost, the configuration closed, another one attached in its
// place): the borrower then sends nothing.  A borrower that must stop at
// once asks to be told.  Everything runs on the UI thread.
#include <functional>
#include <map>
#include <memory>

#include "wallconsole/panel_control.h"

class ControlLease;

// The owner's side of one attachment.
class ControlAttachment {
 public:
  explicit ControlAttachment(std::shared_ptr<IPanelControl> control);
  // Ends the attachment.
  ~ControlAttachment();
  ControlAttachment(const ControlAttachment&) = delete;
  ControlAttachment& operator=(const ControlAttachment&) = delete;

  ControlLease Lease() const;
  // Lets go of the control: leases give nothing from now on, and those that
  // asked are told, each once, in the order they asked.  Again: nothing.
  void End();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class ControlLease {
 public:
  // A lease of no attachment (offline): it gives nothing and never ends.
  ControlLease() = default;
  ~ControlLease();
  // A copy is of the same attachment but is not told: it asks for itself.
  ControlLease(const ControlLease& other) : state_(other.state_) {}
  ControlLease& operator=(const ControlLease& other);
  ControlLease(ControlLease&& other) noexcept;
  ControlLease& operator=(ControlLease&& other) noexcept;

  // The control for one action; null offline or once the attachment ended.
  std::shared_ptr<IPanelControl> Get() const;
  // Whether the attachment this lease is of has ended.
  bool Ended() const;
  // Whether the lease is of an attachment at all.
  bool Attached() const { return state_ != nullptr; }
  // `ended` runs once when the attachment ends, unless this lease has gone
  // first; a later call replaces it.  Nothing is kept when it has ended
  // already (Ended() says so).
  void WhenEnded(std::function<void()> ended);

 private:
  friend class ControlAttachment;
  explicit ControlLease(std::shared_ptr<ControlAttachment::State> state) : state_(std::move(state)) {}
  void StopWatching();
  std::shared_ptr<ControlAttachment::State> state_;
  unsigned watch_ = 0;  // the id under which this lease is told, 0 when it is not
};
