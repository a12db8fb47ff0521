/*
 * Describes the test class once for both sides: the method list becomes the interface that
 * Document implements, and library() ties that interface to the class id. registration() adds what
 * depends on the executable, its start command. The test fixture and the server's own switches
 * pass the same pair to register_type_library, so they differ only in the path they supply.
 */
#pragma once
// The automation class the relay tests create by ProgID ("relaytest.Document"):
// one method per group of argument kinds the relay carries, one that raises a
// dispatch exception, one that takes its time, and a count of live objects.
#include <atomic>
#include <string>

#include "platform/com/objbase.h"
#include "platform/text.h"

// The ids and the argument order are also written out as bytes in the tests' requests (kObjects
// carries 0x07 right after its message type), and Document::Invoke compares with 0x05. Renumbering
// or reordering here means changing those too.
#define IRelayTest_METHODS(M, MR)                                                                        \
  MR(0x01, LONG, Scalars, "Describes every in kind as text; returns the number of values",                \
     (in, SHORT, i2), (in, LONG, i4), (in, FLOAT, r4), (in, DOUBLE, r8), (in, ::vw::com::VBool, flag),     \
     (in, CHAR, i1), (in, BYTE, ui1), (in, USHORT, ui2), (in, ULONG, ui4), (in, BSTR, text),              \
     (out, BSTR, summary))                                                                                 \
  MR(0x02, LONG, Outs, "One out of each kind made from seed; returns seed * 10", (in, LONG, seed),       \
     (out, LONG, o4), (out, BSTR, text), (out, BYTE, o1), (out, ULONG, ou4))                               \
  MR(0x03, LONG, AppendBytes, "Appends count copies of value to the byte array; returns its length",      \
     (inout, VARIANT, bytes), (in, BYTE, value), (in, LONG, count))                                        \
  MR(0x04, LONG, SumBytes, "The sum of a byte array's elements", (in, VARIANT, bytes))                     \
  MR(0x05, LONG, Raise, "Raises a dispatch exception with the given code", (in, LONG, code))              \
  MR(0x06, LONG, Sleep, "Waits, then returns", (in, LONG, ms))                                             \
  MR(0x07, LONG, Objects, "Objects of this class alive in the server")
VW_INTERFACE(IRelayTest, "{6A3E51C2-1B7D-4E0A-8F52-93D0C4B7A101}", "IRelayTest Interface", IRelayTest_METHODS)

namespace relaytest {

inline constexpr CLSID CLSID_Document = vw::com::guid("{6A3E51C2-1B7D-4E0A-8F52-93D0C4B7A110}");
inline constexpr GUID LIBID_RelayTest = vw::com::guid("{6A3E51C2-1B7D-4E0A-8F52-93D0C4B7A100}");

inline const vw::com::TypeLibDesc& library() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const vw::com::TypeLibDesc lib{LIBID_RelayTest,
                                        u"relaytest",
                                        u"Relay Test 1.0 Type Library",
                                        1,
                                        0,
                                        {&IRelayTest::vw_desc()},
                                        {{CLSID_Document, u"Document", u"Document Class", &IRelayTest::vw_desc(),
                                          nullptr, u"Apartment"}}};
  return lib;
}

inline vw::com::ServerRegistration registration(const std::string& exe) {
  vw::com::ServerRegistration r;
  // The quotes keep a path that contains spaces together as one word of the command.
  r.command = u"\"" + platform::utf8_to_utf16(exe) + u"\"";
  // Points at a namespace-scope constant, so the pointer outlives this function.
  r.appid = &LIBID_RelayTest;
  r.app_name = u"relaytest";
  return r;
}

}  // namespace relaytest
