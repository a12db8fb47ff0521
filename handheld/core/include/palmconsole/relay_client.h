#pragma once
// The handheld's side of the relay exchange: RemoteCreateObject asks the
// relay to create (action 1) or release (action 2) the automation object,
// RemoteInvoke calls one of its methods by dispatch id.  One lock per
// connection makes each request and its reply one exchange.
//
// Every failure of an exchange (a send or receive that fails or times out,
// a reply longer than relayproto::kMaxReplyBody, an unknown VARTYPE on
// either side, a failing result code of the remote method) shuts the
// connection down both ways: later calls give E_FAIL at once.
#include <mutex>
#include <vector>

#include "palmconsole/relay_socket.h"
#include "platform/archive.h"
#include "platform/bstr.h"
#include "platform/com/oaidl.h"
#include "relayproto/relay_codec.h"

namespace palmconsole {

// One argument of RemoteInvoke: its VARTYPE and either its value (in kinds)
// or where the reply's value goes (out kinds).  The out targets keep what
// the caller put there unless the exchange completes.
struct RelayArg {
  VARTYPE vt = VT_EMPTY;
  ULONGLONG bits = 0;           // numbers: the wire bits of the value
  const WCHAR* text = nullptr;  // VT_BSTR
  CMemFile* file = nullptr;     // byte arrays, in and out
  LONG* outLong = nullptr;      // VT_BYREF | VT_I4
  BSTR* outBstr = nullptr;      // VT_BYREF | VT_BSTR: the BSTR it holds is freed and a new one
                                //   stored, which the caller frees
  BYTE* outByte = nullptr;      // VT_BYREF | VT_UI1
  DWORD* outDword = nullptr;    // VT_BYREF | VT_UI4

  static RelayArg I2(SHORT v) { return Number(VT_I2, WORD(v)); }
  static RelayArg I4(LONG v) { return Number(VT_I4, DWORD(v)); }
  static RelayArg R4(FLOAT v);
  static RelayArg R8(DOUBLE v);
  static RelayArg Bstr(const WCHAR* s) { RelayArg a; a.vt = VT_BSTR; a.text = s; return a; }
  // The caller's byte as a DWORD, zero-extended.
  static RelayArg Bool(BYTE v) { return Number(VT_BOOL, v); }
  static RelayArg I1(signed char v) { return Number(VT_I1, BYTE(v)); }
  static RelayArg UI1(BYTE v) { return Number(VT_UI1, v); }
  static RelayArg UI2(WORD v) { return Number(VT_UI2, v); }
  static RelayArg UI4(DWORD v) { return Number(VT_UI4, v); }
  // The whole content of `f`, read from its beginning.
  static RelayArg ByteArray(CMemFile* f) { RelayArg a; a.vt = relayproto::kByteArrayIn; a.file = f; return a; }
  static RelayArg OutI4(LONG* p) { RelayArg a; a.vt = VT_BYREF | VT_I4; a.outLong = p; return a; }
  static RelayArg OutBstr(BSTR* p) { RelayArg a; a.vt = VT_BYREF | VT_BSTR; a.outBstr = p; return a; }
  static RelayArg OutUI1(BYTE* p) { RelayArg a; a.vt = VT_BYREF | VT_UI1; a.outByte = p; return a; }
  static RelayArg OutUI4(DWORD* p) { RelayArg a; a.vt = VT_BYREF | VT_UI4; a.outDword = p; return a; }
  // Written into `f` from its beginning; `f` is at its beginning afterwards.
  static RelayArg OutByteArray(CMemFile* f) { RelayArg a; a.vt = relayproto::kByteArrayOut; a.file = f; return a; }
  static RelayArg Number(VARTYPE vt, ULONGLONG bits) { RelayArg a; a.vt = vt; a.bits = bits; return a; }
};

// Sends the create-object request and returns the relay's 32-bit answer
// (0 success), or E_FAIL when the exchange fails.  No lock: it runs only
// while no other exchange can (connecting, disconnecting).
HRESULT RemoteCreateObject(CBlockingSocket& socket, WORD action, const CString& progid);

// Invokes method `dispid` with `args` in parameter order.  `result` becomes
// VT_I4 holding the method's return value when the exchange completes.
// Returns the remote result code when the exchange completes and that code
// is not a failure (E_NOTIMPL counts as completed: its out values are
// stored too); otherwise E_FAIL for a transport failure, E_INVALIDARG for an
// unknown VARTYPE or an out argument without its target (nothing is sent)
// or in the reply, or the remote failure code.  The reply's VARTYPE of each
// argument decides what is read; a value lands only in a target of its form.
HRESULT RemoteInvoke(std::mutex& lock, CBlockingSocket& socket, DISPID dispid, VARIANT* result,
                     const std::vector<RelayArg>& args);

}  // namespace palmconsole
