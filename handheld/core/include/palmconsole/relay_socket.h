#pragma once
// A blocking TCP stream socket for the relay connection: every send and
// receive moves all of its bytes or fails, and a broken pipe raises no
// signal.  A request and its reply are one exchange, bounded as a whole: the
// relay may be busy with the console's work on a whole wall for minutes, up
// to its call limit, and a relay that keeps silent past that limit and the
// margin of relayproto::kReplyWaitMs is stopped or hung.  Within the bound,
// a relay or machine that is gone shows itself by the connection (its end,
// or keep-alive probes it no longer answers; relayproto/liveness.h).
// Establishing the connection is bounded by the liveness window.
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/wintypes.h"
#include "relayproto/liveness.h"

namespace palmconsole {

class CBlockingSocket {
 public:
  CBlockingSocket() = default;
  ~CBlockingSocket() { Close(); }
  CBlockingSocket(const CBlockingSocket&) = delete;
  CBlockingSocket& operator=(const CBlockingSocket&) = delete;

  // Makes a new stream socket (closing any open one); false when the system
  // gives none.
  bool Create();
  // Connects to `host` (a dotted IPv4 address, else a host name that is
  // resolved) on `port`, creating the socket first when none is open, and
  // watches the connection for a vanished peer.  The wait is bounded by the
  // liveness window.  False when it cannot; the socket is then closed.
  bool Connect(const std::string& host, unsigned short port);
  // How a vanished peer is noticed (kPeerLiveness unless a test says
  // otherwise); applies to the next Connect.
  void SetLiveness(const relayproto::PeerLiveness& liveness) { liveness_ = liveness; }
  // The bound of one exchange in milliseconds (relayproto::kReplyWaitMs
  // unless a test or tool says otherwise).
  void SetTimeout(DWORD ms) { timeout_ms_ = ms; }

  // All `count` bytes, or false (connection lost, time-out).  Each send
  // begins an exchange: it and the receives after it end within the bound.
  bool SendAll(const void* data, size_t count);
  bool ReceiveAll(void* data, size_t count);

  // Shuts the connection down both ways and marks it disconnected; the
  // descriptor stays open until Close.  Later sends and receives fail.
  void ShutDown();
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  // Open and not shut down after a failure.
  bool IsConnected() const { return fd_ >= 0 && connected_; }

 private:
  bool Wait(short events, DWORD timeoutMs);
  // Waits until the socket is ready for `events` or the exchange's bound
  // has passed.
  bool WaitInExchange(short events);

  int fd_ = -1;
  bool connected_ = false;
  DWORD timeout_ms_ = relayproto::kReplyWaitMs;
  std::chrono::steady_clock::time_point deadline_;
  relayproto::PeerLiveness liveness_ = relayproto::kPeerLiveness;
};

}  // namespace palmconsole
