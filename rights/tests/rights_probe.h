/*
 * Declares what the client and server programs of a COM test must agree on: the interface, its
 * identities, the type library description and the registration record. A test hands ProbeLibrary
 * and ProbeRegistration together to register_type_library; after that, activating
 * CLSID_RightsProbe can start the named server program.
 */
#pragma once
// The type library of the rights manager's two-process tests: one object
// whose method runs the process-wide rights manager for its caller.
#include <string>

#include "platform/com/connpt.h"
#include "platform/com/objbase.h"
#include "platform/text.h"

// The HRESULT of Probe tells whether the call itself ran; the answer for the permission comes back
// in result, so a denial is not mistaken for a failed call. Callers pass right as an index from 0,
// not as a mask.
#define IRightsProbe_METHODS(M, MR)                                                               \
  M(0x01, Probe, "Checks the caller for a permission", (in, LONG, right), (out, LONG, result))   \
  M(0x02, GetPid, "The server's process id", (out, LONG, pid))
VW_INTERFACE(IRightsProbe, "{6A3E21C0-5B7D-4E1A-9C2F-3D8B1E7A4001}", "IRightsProbe Interface",
             IRightsProbe_METHODS)

namespace vguardtest {

inline constexpr CLSID CLSID_RightsProbe = vw::com::guid("{6A3E21C0-5B7D-4E1A-9C2F-3D8B1E7A4010}");
inline constexpr GUID LIBID_RightsProbe = vw::com::guid("{6A3E21C0-5B7D-4E1A-9C2F-3D8B1E7A4000}");
inline constexpr GUID APPID_RightsProbe = LIBID_RightsProbe;

inline const vw::com::TypeLibDesc& ProbeLibrary() {
  static const vw::com::TypeLibDesc lib{LIBID_RightsProbe,
                                        u"vguardprobe",
                                        u"Rights Probe 1.0 Type Library",
                                        1,
                                        0,
                                        {&IRightsProbe::vw_desc()},
                                        {{CLSID_RightsProbe, u"RightsProbe", u"RightsProbe Class",
                                          &IRightsProbe::vw_desc(), nullptr, u"Apartment"}}};
  return lib;
}

// The quotes keep a path with spaces together as one program name in the command.
inline vw::com::ServerRegistration ProbeRegistration(const std::string& exe, DWORD tcpPort = 0) {
  vw::com::ServerRegistration r;
  r.command = u"\"" + platform::utf8_to_utf16(exe) + u"\"";
  r.appid = &APPID_RightsProbe;
  r.app_name = u"vguardprobe";
  r.tcp_port = tcpPort;
  r.tcp_bind = u"127.0.0.1";
  return r;
}

}  // namespace vguardtest
