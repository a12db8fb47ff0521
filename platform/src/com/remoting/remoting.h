#pragma once
// Internal interface of the remoting layer (Cap'n Proto RPC on one event-loop
// thread per process) to the activation code.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/connpt.h"
#include "platform/com/objbase.h"
#include "platform/com/security.h"

namespace vw::com::rpc {

// Calls queued for one serving thread: a connection's dispatch thread, or an
// apartment thread.  A thread waiting for a remote reply runs its queue
// meanwhile.
class CallQueue {
 public:
  void post(std::function<void()> f);
  // Runs queued calls until done() or the deadline; false on time-out.
  bool run_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  // Runs what is queued, waiting up to wait_ms for the first call.
  ULONG run_pending(DWORD wait_ms);
  void stop();
  bool stopped() const;
  void set_wakeup(std::function<void()> wakeup);

 private:
  // Waits until a call is queued, the queue is stopped or the deadline
  // passes; false on time-out.
  bool wait_for_work(std::chrono::steady_clock::time_point deadline);
  void wake_waiters();

  mutable std::mutex mutex_;
  // Waiters sleep on this futex word, which every post and stop changes.  A
  // condition variable would cost the woken thread a second system call:
  // it retakes the mutex marked as contended and wakes nobody on unlock.
  std::atomic<std::uint32_t> posted_{0};
  std::atomic<int> sleepers_{0};
  std::deque<std::function<void()>> calls_;
  std::function<void()> wakeup_;
  // Posts calling a copy of the wake-up hook just now, outside the lock.
  int wakeups_running_ = 0;
  std::condition_variable wakeups_done_;
  bool stopped_ = false;
};

// The current thread's queue (made on first use).
std::shared_ptr<CallQueue> current_queue();
// The current thread's queue when it is an apartment thread, else null.
std::shared_ptr<CallQueue> current_apartment();
void set_apartment(bool on);

class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;

// Client side.  Results: S_OK, RPC_S_SERVER_UNAVAILABLE_HR.
HRESULT connect_local(const std::string& socket_path, ConnectionPtr& out);
HRESULT connect_tcp(const std::string& host, std::uint16_t port, ConnectionPtr& out);
HRESULT remote_create_instance(const ConnectionPtr& conn, REFCLSID clsid, REFIID iid, void** ppv);
// The process of the server at the other end of a local connection; 0 when
// not known (a TCP connection).
std::int32_t server_process(const ConnectionPtr& conn);

// Server side: listeners that serve the class objects of this process.
using ListenerId = std::uint64_t;
// `machine_wide`: every account of the machine may connect (the access lists
// decide what it may do); otherwise only the server's own account.
HRESULT listen_local(const std::string& socket_path, bool machine_wide, ListenerId& id);
HRESULT listen_tcp(const std::string& bind_address, std::uint16_t port, ListenerId& id);
void stop_listener(ListenerId id);

// Provided by the activation code: the class object registered for a CLSID.
struct ClassLookup {
  CComPtr<IClassFactory> factory;
  std::shared_ptr<CallQueue> apartment;  // null: served on the connection's thread
  DWORD cookie = 0;
  bool single_use = false;
};
bool lookup_local_server_class(REFCLSID clsid, ClassLookup& out);
void class_object_used(DWORD cookie);  // a single-use class object was used up
// Holds the server process for an activation (as CoAddRefServerProcess
// does); false once run_server is over: the process is ending and takes no
// new activation.
bool hold_server_for_activation();

// Runs `f` on the event-loop thread: once the reply of the call this thread
// is serving has gone out, or at once when it serves no call.
void post_after_reply(std::function<void()> f);

// Stops the event-loop thread (at process exit).
void shutdown();

}  // namespace vw::com::rpc
