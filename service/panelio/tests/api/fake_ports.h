#pragma once
// In-memory port layers for the command API: they keep every command handed
// to them, answer it at once with a scripted answer (or not at all), and
// record how long the sender would have waited instead of waiting.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panelio/pdp_api.h"

namespace panelio::test {

inline PanelFrame Frame(const std::string& bytes) {
  PanelFrame f;
  f.assign(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  return f;
}
inline std::string Bytes(const PanelFrame& f) {
  return std::string(reinterpret_cast<const char*>(f.data), f.length);
}

// What both fakes share: the commands seen, the scripted outcome of the next
// command and the waits the sender asked for.
struct FakePortState {
  std::vector<std::shared_ptr<PortCommand>> commands;
  std::deque<std::optional<PanelFrame>> answers;  // nullopt: never answered
  HRESULT completion = S_OK;                     // result the port stores
  std::vector<DWORD> waits;
  std::vector<DWORD> appliedTimeouts;  // response, interval, total of the last applyTimeouts

  // Completes the command the way a port would, unless the script says to
  // stay silent; no script: complete with the frame as sent.
  void handle(const std::shared_ptr<PortCommand>& cmd) {
    commands.push_back(cmd);
    std::optional<PanelFrame> answer = cmd->frame();
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (answer) cmd->complete(completion, &*answer);
  }
  bool await(PortCommand& cmd, DWORD ms) {
    waits.push_back(ms);
    return cmd.completed();
  }
};

class FakeQueueLink : public QueuePortLink {
 public:
  explicit FakeQueueLink(FakePortState& s) : s_(s) {}
  bool ready = true;
  bool readyAfterTimeout = true;
  bool managerGone = false;
  DWORD alreadyQueued = 0;
  int notReady = 0, timeouts = 0;
  std::vector<std::shared_ptr<PortCommand>> withdrawn;

  // `ready` before a command is queued, `readyAfterTimeout` after.
  bool waitReady(DWORD) override {
    bool r = queuedSinceReadyCheck_ ? readyAfterTimeout : ready;
    queuedSinceReadyCheck_ = false;
    return r;
  }
  std::optional<DWORD> push(const std::shared_ptr<PortCommand>& cmd) override {
    if (managerGone) return std::nullopt;
    queuedSinceReadyCheck_ = true;
    s_.handle(cmd);
    return alreadyQueued + 1;
  }
  void withdraw(const std::shared_ptr<PortCommand>& cmd) override { withdrawn.push_back(cmd); }
  void countNotReady() override { ++notReady; }
  void countTimeout() override { ++timeouts; }
  bool await(PortCommand& cmd, DWORD ms, platform::Clock&) override { return s_.await(cmd, ms); }
  void applyTimeouts(DWORD r, DWORD i, DWORD t) override { s_.appliedTimeouts = {r, i, t}; }

 private:
  FakePortState& s_;
  bool queuedSinceReadyCheck_ = false;
};

class FakePort3Link : public Port3Link {
 public:
  explicit FakePort3Link(FakePortState& s) : s_(s) {}
  bool portExists = true;
  bool portFailed = false;
  DWORD alreadyQueued = 0;
  std::vector<std::u16string> removedTags;

  std::optional<DWORD> enqueue(const std::shared_ptr<PortCommand>& cmd) override {
    if (!portExists) return std::nullopt;
    s_.handle(cmd);
    return alreadyQueued;
  }
  void removeByTag(const CString& tag) override { removedTags.push_back(tag.str()); }
  bool failed() const override { return portFailed; }
  bool await(PortCommand& cmd, DWORD ms, platform::Clock&) override { return s_.await(cmd, ms); }
  void applyTimeouts(DWORD r, DWORD i, DWORD t) override { s_.appliedTimeouts = {r, i, t}; }

 private:
  FakePortState& s_;
};

inline PortOptions Options(DWORD response = 1000) {
  PortOptions o;
  o.portName = u"COM7";
  o.responseTimeout = response;
  return o;
}

// An API of each generation over a fake port; the fakes stay reachable.
struct FakeApis {
  FakePortState state;
  FakeQueueLink* queue1 = nullptr;
  FakeQueueLink* queue2 = nullptr;
  FakePort3Link* port3 = nullptr;
  std::unique_ptr<VXPdpApi1> api1;
  std::unique_ptr<VXPdpApi2> api2;
  std::unique_ptr<VXPdpApi3> api3;

  explicit FakeApis(DWORD response = 1000) {
    auto q1 = std::make_unique<FakeQueueLink>(state);
    auto q2 = std::make_unique<FakeQueueLink>(state);
    auto p3 = std::make_unique<FakePort3Link>(state);
    queue1 = q1.get();
    queue2 = q2.get();
    port3 = p3.get();
    api1 = std::make_unique<VXPdpApi1>(Options(response), 0, 1, std::move(q1));
    api2 = std::make_unique<VXPdpApi2>(Options(response), 0, 1, std::move(q2));
    api3 = std::make_unique<VXPdpApi3>(Options(response), 0, 0, 1, std::move(p3));
  }
  VXPdpApi& byGeneration(int g) {
    if (g == 1) return *api1;
    if (g == 2) return *api2;
    return *api3;
  }
};

}  // namespace panelio::test
