#pragma once
// The TCP relay: serves the handheld console's requests on a TCP port
// (6666 unless told otherwise), creating automation objects by ProgID through
// COM activation and invoking their methods by dispatch id.  One thread per
// connection; every connection owns the object it created, and the object is
// released when the connection ends, however it ends.
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/oaidl.h"
#include "platform/sync.h"
#include "relayproto/relay_codec.h"

namespace relay {

// The deadline of the remote calls a relay process makes (CoSetCallTimeout):
// a call may take as long as the console's operation on a whole wall (a
// power sequence pauses between blocks of panels, opening a 256 x 256 file
// reads a quarter of a GiB), and the handheld waits for it, so the relay
// does too, up to this bound.
inline constexpr DWORD kCallTimeoutMs = 10 * 60 * 1000;

struct RelayOptions {
  std::string address = "127.0.0.1";  // numeric IPv4 or IPv6 address to listen on
  unsigned short port = relayproto::kDefaultPort;  // 0: any free port
  size_t max_connections = 64;  // further clients are closed at once
  // Once a message has begun, all of it must arrive (and a reply must be
  // taken) within this time; between messages a client may stay idle.
  DWORD message_timeout_ms = 30000;
};

// Invokes `request` on `object`: the arguments become VARIANTs (a byte array
// a one-dimensional VT_UI1 SAFEARRAY in a VARIANT passed by reference), and
// the out values, the return value (as a 32-bit number) and the result code
// come back.  A dispatch exception gives its own code as the result, and
// its description goes to `exception` when one is given.
HRESULT InvokeByDispatchId(IDispatch* object, const relayproto::InvokeRequest& request, DWORD& returnValue,
                           std::vector<relayproto::Argument>& replyArgs, std::string* exception = nullptr);

// Serves one connected socket until the client goes, sends a malformed
// message, a transfer fails or `stop` is set; then releases the client's
// object and closes the socket.
void ServeConnection(int fd, platform::Event& stop, DWORD messageTimeoutMs);

class RelayServer {
 public:
  explicit RelayServer(RelayOptions options) : options_(std::move(options)) {}
  ~RelayServer() { Stop(); }
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds, listens and starts accepting; false with a message when it cannot.
  bool Start(std::string& error);
  // Stops accepting, ends every connection and joins every thread.
  void Stop();
  unsigned short port() const { return port_; }

 private:
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void AcceptLoop();
  void Reap(bool all);

  RelayOptions options_;
  int listener_ = -1;
  unsigned short port_ = 0;
  platform::Event stop_{platform::Event::kManual};
  std::thread acceptor_;
  std::list<Connection> connections_;  // accepting thread only
};

}  // namespace relay
