#pragma once
// A blocking TCP stream socket for the relay connection: every send and
// receive moves all of its bytes or fails, a broken pipe raises no signal,
// and an optional time-out bounds each wait for the peer.
#include <cstddef>
#include <string>

#include "platform/wintypes.h"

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
  // resolved) on `port`, creating the socket first when none is open.  The
  // wait is bounded by the time-out.  False when it cannot; the socket is
  // then closed.
  bool Connect(const std::string& host, unsigned short port);
  // Time-out of every wait for the peer in milliseconds; 0 waits as long as
  // the connection lasts.
  void SetTimeout(DWORD ms);

  // All `count` bytes, or false (connection lost, time-out).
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
  bool Wait(short events);

  int fd_ = -1;
  bool connected_ = false;
  DWORD timeout_ms_ = 0;
};

}  // namespace palmconsole
