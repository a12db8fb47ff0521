#pragma once
// Who is calling: the identity of the peer of an incoming call, the access
// check hook that decides launch (activation) and access (calls), and
// impersonation of the caller on the serving thread with its token.
//
// Local peers are known by their Unix credentials (SO_PEERCRED): user SID
// S-1-22-1-<uid>, group SIDs S-1-22-2-<gid>.  Remote peers over TCP are not
// authenticated and are ANONYMOUS LOGON (S-1-5-7).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/token.h"
#include "platform/winerror.h"

namespace vw::com {

inline constexpr const char* kAnonymousLogonSid = "S-1-5-7";

struct CallerIdentity {
  bool remote = false;      // came over TCP
  bool anonymous = false;   // no account known (remote peers)
  std::uint32_t uid = 0, gid = 0;
  std::int32_t pid = 0;
  std::vector<std::uint32_t> groups;  // supplementary groups of a local peer
  std::string user_sid;                // "S-1-22-1-<uid>" or "S-1-5-7"
  std::vector<std::string> group_sids;
  std::string address;                 // remote peer's address and port
};

// The identity of this process (what an in-process caller is).
PLATFORM_API CallerIdentity process_identity();
// A local peer's identity from its credentials.
PLATFORM_API CallerIdentity local_identity(std::uint32_t uid, std::uint32_t gid, std::int32_t pid,
                                           const std::vector<std::uint32_t>& groups);
PLATFORM_API CallerIdentity anonymous_identity(const std::string& address);

enum class AccessKind {
  Launch,  // activation of a class (launch and activation permission)
  Access,  // a call on an object
};

// Decides whether `caller` may launch/activate `clsid` of application `appid`
// or call objects of it: S_OK to allow, E_ACCESSDENIED (or another failure)
// to refuse.  A hook replaces the default check; a null hook restores it.
using AccessCheckHook = HRESULT (*)(AccessKind kind, const CallerIdentity& caller, REFGUID appid, REFCLSID clsid);
PLATFORM_API void set_access_check_hook(AccessCheckHook hook);
PLATFORM_API HRESULT check_access(AccessKind kind, const CallerIdentity& caller, REFGUID appid, REFCLSID clsid);
// The default check: the caller's token (caller_token) against the DCOM
// lists of the registry (platform/dcom_security.h), the machine-wide limits
// and then the application's own list or else the machine default.  An
// activation reaches a running server, so it needs the activation right
// (local or remote); a call needs the access right.  A null `appid` (a class
// without AppID) is checked against the machine defaults only.
PLATFORM_API HRESULT default_access_check(AccessKind kind, const CallerIdentity& caller, REFGUID appid,
                                          REFCLSID clsid);

// The access token of a caller: its Unix ids, or ANONYMOUS LOGON.
PLATFORM_API platform::TokenPtr caller_token(const CallerIdentity& caller);

// The caller of the incoming call this thread is serving (null outside one).
PLATFORM_API const CallerIdentity* current_caller();
// The identity this thread acts as while impersonating (null otherwise).
PLATFORM_API const CallerIdentity* impersonated_caller();

// Sets the thread's current caller for the length of one incoming call.
class PLATFORM_API CallContextScope {
 public:
  explicit CallContextScope(const CallerIdentity* caller);
  ~CallContextScope();
  CallContextScope(const CallContextScope&) = delete;
  CallContextScope& operator=(const CallContextScope&) = delete;

 private:
  const CallerIdentity* previous_;
  bool was_impersonating_;
};

}  // namespace vw::com

// Impersonation on the thread serving an incoming call: the thread takes the
// caller's token (platform/token.h) until CoRevertToSelf or the end of the
// call.
PLATFORM_API HRESULT CoImpersonateClient();
PLATFORM_API HRESULT CoRevertToSelf();
