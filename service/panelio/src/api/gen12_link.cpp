// The generation-1/2 API over a real port: its port thread, watchdog and
// queue manager.  Kept apart so that programs and tests that bring their own
// port layer do not pull in the serial port.
#include "panelio/pdp_api.h"
#include "panelio/queue_manager.h"

namespace panelio {

namespace {

// The port thread, watchdog and queue manager of a real port.
class Gen12Link final : public QueuePortLink {
 public:
  explicit Gen12Link(const PortOptions& options) : driver_(options) { driver_.start(); }
  ~Gen12Link() override { driver_.stop(); }

  bool waitReady(DWORD ms) override { return driver_.waitReady(ms) && driver_.manager(); }
  std::optional<DWORD> push(const std::shared_ptr<PortCommand>& cmd) override {
    std::shared_ptr<VXQueueManager> manager = driver_.manager();
    if (!manager) return std::nullopt;
    manager->push(cmd);
    return static_cast<DWORD>(manager->count());
  }
  void withdraw(const std::shared_ptr<PortCommand>& cmd) override {
    if (std::shared_ptr<VXQueueManager> manager = driver_.manager()) manager->removeRecord(cmd);
  }
  void countNotReady() override { driver_.countFailure(); }
  void countTimeout() override { driver_.countTimeout(); }
  void applyTimeouts(DWORD, DWORD readingInterval, DWORD readingTotal) override {
    driver_.applyReadTimeouts(readingInterval, readingTotal);
  }

 private:
  Gen12PortDriver driver_;
};

}  // namespace

VXPdpApi1::VXPdpApi1(const PortOptions& options, LONG creatorNumber, LONG configId)
    : VXPdpApi1(options, creatorNumber, configId, std::make_unique<Gen12Link>(options)) {}

}  // namespace panelio
