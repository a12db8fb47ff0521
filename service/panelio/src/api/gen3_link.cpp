// The generation-3 API over a real port: its I/O thread and port object.
// Kept apart so that programs and tests that bring their own port layer do
// not pull in the serial port.
#include <atomic>
#include <cstdint>

#include "panelio/pdp_api.h"
#include "panelio/pdp_port3.h"

namespace panelio {

namespace {

constexpr DWORD kStartWaitMs = 10000;

// How long a command sent while the I/O thread is still opening the port
// waits for the port object, as a generation-1/2 sender waits for its port.
constexpr DWORD kOpenWaitMs = 2000;
constexpr DWORD kOpenPollMs = 10;

// The I/O thread and port object of a real port.
class Gen3Link final : public Port3Link {
 public:
  explicit Gen3Link(PortOptions options)
      : clock_(options.timeSource()), driver_(watchFailures(std::move(options))) {
    driver_.start(kStartWaitMs);
  }
  ~Gen3Link() override { driver_.stop(); }

  std::optional<DWORD> enqueue(const std::shared_ptr<PortCommand>& cmd) override {
    std::shared_ptr<PdpPort3> port = openedPort();
    if (!port) return std::nullopt;
    DWORD before = static_cast<DWORD>(port->count());
    port->enqueue(cmd);
    return before;
  }
  void removeByTag(const CString& tag) override {
    if (std::shared_ptr<PdpPort3> port = driver_.port()) port->removeByTag(tag);
  }
  bool failed() const override { return *failed_; }
  void applyTimeouts(DWORD responseWaiting, DWORD readingInterval, DWORD readingTotal) override {
    driver_.setTimeouts(responseWaiting, readingInterval, readingTotal);
  }

 private:
  // Notes a port failure before passing it on to whom the options name.
  PortOptions watchFailures(PortOptions options) {
    options.onPortFailure = [ended = openEnded_, failed = failed_,
                             report = std::move(options.onPortFailure)](const CString& name) {
      *ended = true;
      *failed = true;
      if (report) report(name);
    };
    return options;
  }
  // The port object.  The I/O thread signals that it runs before it opens
  // the port; a command sent in between waits for the open to end instead of
  // finding no port.
  std::shared_ptr<PdpPort3> openedPort() {
    std::shared_ptr<PdpPort3> port = driver_.port();
    const std::uint64_t deadline = clock_.deadline_after(kOpenWaitMs);
    while (!port && !*openEnded_ && clock_.now_ms() < deadline) {
      clock_.Sleep(kOpenPollMs);
      port = driver_.port();
    }
    if (port) *openEnded_ = true;
    return port;
  }

  platform::Clock& clock_;
  // Shared with the failure report, which the I/O thread may make late.
  std::shared_ptr<std::atomic<bool>> openEnded_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> failed_ = std::make_shared<std::atomic<bool>>(false);
  Gen3PortDriver driver_;
};

}  // namespace

VXPdpApi3::VXPdpApi3(const PortOptions& options, LONG creatorNumber, DWORD delayBetweenCommands, LONG configId)
    : VXPdpApi3(options, creatorNumber, delayBetweenCommands, configId, std::make_unique<Gen3Link>(options)) {}

}  // namespace panelio
