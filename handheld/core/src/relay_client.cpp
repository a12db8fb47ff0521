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

// Reads and drops `count` bytes in pieces, allocating nothing for them.
bool SkipBytes(CBlockingSocket& socket, size_t count) {
  BYTE piece[64 * 1024];
  while (count) {
    const size_t n = std::min(count, sizeof piece);
    if (!socket.ReceiveAll(piece, n)) return false;
    count -= n;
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

// Stores the reply's out values through the caller's targets.
void StoreOuts(const std::vector<RelayArg>& args, const std::vector<Argument>& values) {
  for (size_t i = 0; i < args.size(); ++i) {
    const RelayArg& a = args[i];
    const Argument& v = values[i];
    switch (a.vt) {
      case VT_BYREF | VT_I4: *a.outLong = LONG(DWORD(v.bits)); break;
      case VT_BYREF | VT_UI4: *a.outDword = DWORD(v.bits); break;
      case VT_BYREF | VT_UI1: *a.outByte = BYTE(v.bits); break;
      case VT_BYREF | VT_BSTR:
        SysFreeString(*a.outBstr);
        *a.outBstr = SysAllocStringLen(v.text.GetString(), UINT(v.text.GetLength()));
        break;
      case relayproto::kByteArrayOut:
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
  std::vector<Argument> wire;
  if (!ToWire(args, wire)) return E_INVALIDARG;
  if (!socket.IsConnected()) return E_FAIL;

  CMemFile request(512);
  CArchive ar(&request, CArchive::store);
  relayproto::WriteInvokeRequest(ar, dispid, wire);
  // A failed transfer leaves the stream at an unknown point: the connection
  // is of no further use.
  auto lost = [&socket](HRESULT hr) {
    socket.ShutDown();
    return hr;
  };
  DWORD length = 0, code = 0;
  if (!SendFile(socket, request) || !ReceiveDword(socket, length)) return lost(E_FAIL);
  if (length > relayproto::kMaxReplyBody) {
    // Refused before anything is allocated for it; the body is passed over
    // so that the connection stays in step and serves the next call.
    if (!SkipBytes(socket, length) || !ReceiveDword(socket, code)) return lost(E_FAIL);
    return DISP_E_OVERFLOW;
  }
  std::vector<BYTE> body(length);
  if (!socket.ReceiveAll(body.data(), body.size()) || !ReceiveDword(socket, code)) return lost(E_FAIL);

  const HRESULT hr = HRESULT(code);
  if (FAILED(hr) && hr != E_NOTIMPL) return hr;

  std::vector<VARTYPE> kinds;
  for (const Argument& w : wire) kinds.push_back(w.vt);
  DWORD returnValue = 0;
  std::vector<Argument> values;
  // A body that does not answer its request means the peer speaks something
  // else: nothing is stored and the connection is dropped.
  const HRESULT parsed = relayproto::ReadReplyBody(body.data(), body.size(), kinds, returnValue, values);
  if (FAILED(parsed)) return lost(parsed);
  if (result) {
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = LONG(returnValue);
  }
  StoreOuts(args, values);
  return hr;
}

}  // namespace palmconsole
