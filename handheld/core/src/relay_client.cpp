#include "palmconsole/relay_client.h"

#include <algorithm>
#include <cstring>

namespace palmconsole {

using relayproto::Argument;
using relayproto::Kind;
using relayproto::KindOf;

RelayArg RelayArg::R4(FLOAT v) {
  DWORD bits;
  std::memcpy(&bits, &v, sizeof bits);
  return Number(VT_R4, bits);
}

RelayArg RelayArg::R8(DOUBLE v) {
  ULONGLONG bits;
  std::memcpy(&bits, &v, sizeof bits);
  return Number(VT_R8, bits);
}

namespace {

bool ReceiveDword(CBlockingSocket& socket, DWORD& value) {
  BYTE raw[4];
  if (!socket.ReceiveAll(raw, sizeof raw)) return false;
  value = DWORD(raw[0]) | DWORD(raw[1]) << 8 | DWORD(raw[2]) << 16 | DWORD(raw[3]) << 24;
  return true;
}

// Receives a body of `count` bytes, already bounded by the caller, in
// pieces: memory grows with the bytes that really arrive, not with the
// length the peer claimed.
bool ReceiveBody(CBlockingSocket& socket, size_t count, std::vector<BYTE>& body) {
  constexpr size_t kPiece = 64 * 1024;
  body.clear();
  while (body.size() < count) {
    const size_t at = body.size();
    body.resize(at + std::min(kPiece, count - at));
    if (!socket.ReceiveAll(body.data() + at, body.size() - at)) return false;
  }
  return true;
}

bool SendFile(CBlockingSocket& socket, const CMemFile& file) {
  return socket.SendAll(file.Data().data(), file.GetLength());
}

// The wire form of the caller's arguments; false for an unknown VARTYPE, an
// argument without its value or target, or one the relay would refuse as
// too large.
bool ToWire(const std::vector<RelayArg>& args, std::vector<Argument>& wire) {
  if (args.size() > relayproto::kMaxArguments) return false;
  wire.resize(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const RelayArg& a = args[i];
    Argument& w = wire[i];
    w.vt = a.vt;
    switch (a.vt) {
      case VT_BSTR:
        w.text = CString(a.text ? a.text : u"");
        if (DWORD(w.text.GetLength()) > relayproto::kMaxStringChars) return false;
        break;
      case relayproto::kByteArrayIn:
        if (!a.file || a.file->GetLength() > relayproto::kMaxBlobBytes) return false;
        w.bytes = a.file->Data();
        break;
      case VT_BYREF | VT_I4: if (!a.outLong) return false; break;
      case VT_BYREF | VT_BSTR: if (!a.outBstr) return false; break;
      case VT_BYREF | VT_UI1: if (!a.outByte) return false; break;
      case VT_BYREF | VT_UI4: if (!a.outDword) return false; break;
      case relayproto::kByteArrayOut: if (!a.file) return false; break;
      default:
        if (KindOf(a.vt) != Kind::kIn) return false;
        w.bits = a.bits;
        break;
    }
  }
  return true;
}

// Stores each out value of the reply where the caller's argument of that
// position gives a place of its form: a DWORD (VT_BYREF with VT_I4 or
// VT_UI4) in a 32-bit target, a BYTE in a byte, a string in a BSTR, a byte
// array in an out memory file.  A value whose position has no such place
// was read and is dropped.
void StoreOuts(const std::vector<RelayArg>& args, const std::vector<Argument>& values) {
  for (size_t i = 0; i < args.size(); ++i) {
    const RelayArg& a = args[i];
    const Argument& v = values[i];
    switch (v.vt) {
      case VT_BYREF | VT_I4:
      case VT_BYREF | VT_UI4:
        if (a.vt == (VT_BYREF | VT_I4)) *a.outLong = LONG(DWORD(v.bits));
        if (a.vt == (VT_BYREF | VT_UI4)) *a.outDword = DWORD(v.bits);
        break;
      case VT_BYREF | VT_UI1:
        if (a.vt == v.vt) *a.outByte = BYTE(v.bits);
        break;
      case VT_BYREF | VT_BSTR:
        if (a.vt != v.vt) break;
        SysFreeString(*a.outBstr);
        *a.outBstr = SysAllocStringLen(v.text.GetString(), UINT(v.text.GetLength()));
        break;
      case relayproto::kByteArrayOut:
        if (a.vt != v.vt) break;
        a.file->SetLength(0);
        a.file->SeekToBegin();
        if (!v.bytes.empty()) a.file->Write(v.bytes.data(), v.bytes.size());
        a.file->SeekToBegin();
        break;
      default: break;
    }
  }
}

}  // namespace

HRESULT RemoteCreateObject(CBlockingSocket& socket, WORD action, const CString& progid) {
  CMemFile request(512);
  CArchive ar(&request, CArchive::store);
  relayproto::WriteCreateObjectRequest(ar, action, progid);
  DWORD answer;
  if (!SendFile(socket, request) || !ReceiveDword(socket, answer)) return E_FAIL;
  return HRESULT(answer);
}

HRESULT RemoteInvoke(std::mutex& lock, CBlockingSocket& socket, DISPID dispid, VARIANT* result,
                     const std::vector<RelayArg>& args) {
  std::lock_guard guard(lock);
  // Every failure ends the connection: the stream may stand anywhere inside
  // an exchange, and a peer that failed once is not asked again.  Later
  // calls find it shut down and fail with E_FAIL.
  auto fail = [&socket](HRESULT hr) {
    socket.ShutDown();
    return hr;
  };
  std::vector<Argument> wire;
  if (!ToWire(args, wire)) return fail(E_INVALIDARG);
  if (!socket.IsConnected()) return E_FAIL;

  CMemFile request(512);
  CArchive ar(&request, CArchive::store);
  relayproto::WriteInvokeRequest(ar, dispid, wire);
  DWORD length = 0, code = 0;
  if (!SendFile(socket, request) || !ReceiveDword(socket, length)) return fail(E_FAIL);
  // Bounded before anything is allocated for it.
  if (length > relayproto::kMaxReplyBody) return fail(E_FAIL);
  std::vector<BYTE> body;
  if (!ReceiveBody(socket, length, body) || !ReceiveDword(socket, code)) return fail(E_FAIL);

  const HRESULT hr = HRESULT(code);
  if (FAILED(hr) && hr != E_NOTIMPL) return fail(hr);

  DWORD returnValue = 0;
  std::vector<Argument> values;
  const HRESULT parsed = relayproto::ReadReplyBody(body.data(), body.size(), wire.size(), returnValue, values);
  if (FAILED(parsed)) return fail(parsed);
  if (result) {
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = LONG(returnValue);
  }
  StoreOuts(args, values);
  return hr;
}

}  // namespace palmconsole
