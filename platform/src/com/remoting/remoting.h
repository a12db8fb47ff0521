#pragma once
// Internal interface of the remoting layer (Cap'n Proto RPC on one event-loop
// thread per process) to the activation code.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call_queue.h"
#include "platform/com/connpt.h"
#include "platform/com/objbase.h"
#include "platform/com/security.h"

namespace vw::com::rpc {

class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;

// Client side.  Results: S_OK, RPC_S_SERVER_UNAVAILABLE_HR.  A local server
// must run as one of the accounts `servers` (its peer credentials say which):
// one of another account (which took the rendezvous of the right one) is
// refused with SEC_E_WRONG_PRINCIPAL and a line on standard error.
HRESULT connect_local(const std::string& socket_path, const std::vector<std::uint32_t>& servers, ConnectionPtr& out);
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
