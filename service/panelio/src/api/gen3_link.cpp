// The generation-3 API over a real port: its I/O thread and port object.
// Kept apart so that programs and tests that bring their own port layer do
// not pull in the serial port.
#include "panelio/pdp_api.h"
#include "panelio/pdp_port3.h"

namespace panelio {

namespace {

constexpr DWORD kStartWaitMs = 10000;

// The I/O thread and port object of a real port.
class Gen3Link final : public Port3Link {
 public:
  explicit Gen3Link(const PortOptions& options) : driver_(options) { driver_.start(kStartWaitMs); }
  ~Gen3Link() override { driver_.stop(); }

  std::optional<DWORD> enqueue(const std::shared_ptr<PortCommand>& cmd) override {
    std::shared_ptr<PdpPort3> port = driver_.port();
    if (!port) return std::nullopt;
    DWORD before = static_cast<DWORD>(port->count());
    port->enqueue(cmd);
    return before;
  }
  void removeByTag(const CString& tag) override {
    if (std::shared_ptr<PdpPort3> port = driver_.port()) port->removeByTag(tag);
  }
  void applyTimeouts(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) override {
    driver_.setTimeouts(responseWaiting, readingInterval, readingTotal);
  }

 private:
  Gen3PortDriver driver_;
};

}  // namespace

VXPdpApi3::VXPdpApi3(const PortOptions& options, LONG creatorNumber, DWORD delayBetweenCommands, LONG configId)
    : VXPdpApi3(options, creatorNumber, delayBetweenCommands, configId, std::make_unique<Gen3Link>(options)) {}

}  // namespace panelio
