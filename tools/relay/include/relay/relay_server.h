#pragma once
// The TCP relay: serves the handheld console's requests on a loopback TCP
// port (6666 unless told otherwise), creating automation objects by ProgID
// through COM activation and invoking their methods by dispatch id.
//
// It serves only its own account: a peer is taken when it connects from a
// loopback address and the kernel reports its socket as owned by the relay's
// effective uid, or by an account in one of the groups the relay was given.
// Objects are created only from the relay's list of ProgIDs.  Peers are
// bounded: a request's size, the memory of all requests in flight, the
// connections in all and per peer address, and the time of the first
// message and of every message once begun.  A connection may rest between
// messages, but when the relay is full the longest-resting one makes room;
// a client whose machine is gone is noticed by TCP keep-alive
// (relayproto/liveness.h), as the client notices a relay that is gone.
//
// One thread per connection; every connection owns the object it created,
// and the object is released when the connection ends, however it ends.
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/oaidl.h"
#include "platform/sync.h"
#include "relayproto/relay_codec.h"

namespace relay {

inline constexpr char16_t kConsoleProgId[] = u"wallconsole.Document";

struct RelayOptions {
  std::string address = "127.0.0.1";  // a numeric loopback address (IPv4 or IPv6)
  unsigned short port = relayproto::kDefaultPort;  // 0: any free port
  // The objects peers may create; nothing else is activated.
  std::vector<std::u16string> progids = {kConsoleProgId};
  // Accounts in these groups are served besides the relay's own account.
  std::vector<gid_t> groups;
  size_t max_connections = 64;
  size_t max_connections_per_address = 16;
  // All requests of all connections together hold at most this much memory
  // for their strings and byte arrays; a request that would pass it is
  // refused and its connection closed.
  size_t request_budget_bytes = 4 * relayproto::kMaxRequestBytes;
  // The first message (the create request) must arrive whole within this
  // time of the connection; every later one within message_timeout_ms of its
  // first byte (a reply, too, must be taken in that time).  Between messages
  // a client may stay idle.
  DWORD first_message_timeout_ms = 10000;
  DWORD message_timeout_ms = 30000;
};

// Invokes `request` on `object`: the arguments become VARIANTs (a byte array
// a one-dimensional VT_UI1 SAFEARRAY in a VARIANT passed by reference), and
// the out values, the return value (as a 32-bit number) and the result code
// come back.  A dispatch exception gives its own code as the result, and
// its description goes to `exception` when one is given.
HRESULT InvokeByDispatchId(IDispatch* object, const relayproto::InvokeRequest& request, DWORD& returnValue,
                           std::vector<relayproto::Argument>& replyArgs, std::string* exception = nullptr);

// The memory that requests in flight may hold, shared by all connections.
class RequestBudget {
 public:
  explicit RequestBudget(size_t limit) : limit_(limit) {}
  bool Take(size_t bytes);
  void Give(size_t bytes);

 private:
  std::mutex lock_;
  const size_t limit_;
  size_t used_ = 0;
};

class RelayServer {
 public:
  explicit RelayServer(RelayOptions options) : options_(std::move(options)), budget_(options_.request_budget_bytes) {}
  ~RelayServer() { Stop(); }
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds, listens and starts accepting; false with a message when it cannot
  // (also for an address that is not a loopback address).
  bool Start(std::string& error);
  // Stops accepting, ends every connection and joins every thread.
  void Stop();
  unsigned short port() const { return port_; }

  // One client's connection, shared by its thread and the accepting thread
  // (which may end it to make room while it is idle).
  struct Connection {
    std::mutex lock;
    int fd = -1;  // -1 once closed
    std::string address;
    bool idle = true;
    std::chrono::steady_clock::time_point idle_since;
    bool evicted = false;
    std::atomic<bool> done{false};
    std::thread thread;
    // Between messages (or before the first one) since `now`; in a message.
    void Rest();
    void Work();
  };

 private:
  void AcceptLoop();
  // True when the peer on `fd` may be served; otherwise says why in `why`.
  bool Admissible(int fd, const sockaddr_storage& peer, std::string& why) const;
  // Makes room for a connection from `address`: true when there is room,
  // after ending the longest-idle connection if need be.
  bool MakeRoom(const std::string& address);
  void Reap(bool all);

  RelayOptions options_;
  RequestBudget budget_;
  int listener_ = -1;
  unsigned short port_ = 0;
  platform::Event stop_{platform::Event::kManual};
  std::thread acceptor_;
  std::list<std::shared_ptr<Connection>> connections_;  // accepting thread only
};

// The relay program's command line:
//   [--port N] [--listen ADDRESS] [--group NAME]... [--progid PROGID]...
// Fills `options`; gives the exit status when the program should end at once
// (0 after --help, 2 after a usage error, each with its text printed).
std::optional<int> ParseCommandLine(int argc, char** argv, RelayOptions& options);

// Runs the relay until SIGINT or SIGTERM: prints "listening on ADDRESS:PORT"
// once ready.  The exit status.
int ServeUntilSignalled(const RelayOptions& options);

}  // namespace relay
