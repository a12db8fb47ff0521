// The relay's request reader over a stream of requests, and the client's
// reply-body reader.  Even selector: the payload is what a client sent; every
// request read must write out (through the client's writer) as bytes that
// read back to the same request.  Odd selector: the payload is a reply body
// for a request of every out kind and two in kinds; the values of a body that
// is accepted must write out as a body that reads back to the same values
// (the VARTYPEs the body names are read, whatever the request's).
#include <cstdint>

#include "fuzz_support.h"
#include "relayproto/relay_codec.h"

namespace {

bool Same(const relayproto::Request& a, const relayproto::Request& b) {
  if (a.type != b.type || a.create.action != b.create.action || a.create.progid != b.create.progid ||
      a.invoke.dispid != b.invoke.dispid || a.invoke.args.size() != b.invoke.args.size())
    return false;
  for (size_t i = 0; i < a.invoke.args.size(); ++i) {
    const auto &x = a.invoke.args[i], &y = b.invoke.args[i];
    if (x.vt != y.vt || x.bits != y.bits || x.text != y.text || x.bytes != y.bytes) return false;
  }
  return true;
}

void Requests(const BYTE* data, size_t size) {
  relayproto::MemorySource source(data, size);
  relayproto::Request request;
  while (relayproto::ReadRequest(source, request) == relayproto::ReadResult::kOk) {
    CMemFile file(512);
    CArchive ar(&file, CArchive::store);
    if (request.type == relayproto::kCreateObjectMessage)
      relayproto::WriteCreateObjectRequest(ar, request.create.action, request.create.progid);
    else
      FUZZ_CHECK(relayproto::WriteInvokeRequest(ar, request.invoke.dispid, request.invoke.args));
    relayproto::MemorySource again(file.Data().data(), file.GetLength());
    relayproto::Request copy;
    FUZZ_CHECK(relayproto::ReadRequest(again, copy) == relayproto::ReadResult::kOk);
    FUZZ_CHECK(again.Remaining() == 0);
    FUZZ_CHECK(Same(request, copy));
  }
}

void ReplyBody(const BYTE* data, size_t size) {
  const std::vector<VARTYPE> kinds = {VT_BYREF | VT_I4, VT_I4,           VT_BYREF | VT_BSTR, VT_BYREF | VT_UI1,
                                      VT_BSTR,          VT_BYREF | VT_UI4, relayproto::kByteArrayOut};
  DWORD ret = 0;
  std::vector<relayproto::Argument> values;
  const HRESULT hr = relayproto::ReadReplyBody(data, size, kinds.size(), ret, values);
  FUZZ_CHECK(hr == S_OK || hr == E_FAIL || hr == E_INVALIDARG);
  if (hr != S_OK) return;
  FUZZ_CHECK(values.size() == kinds.size());
  CMemFile file(512);
  CArchive ar(&file, CArchive::store);
  relayproto::WriteReplyBody(ar, ret, values);
  DWORD ret2 = 0;
  std::vector<relayproto::Argument> again;
  FUZZ_CHECK(relayproto::ReadReplyBody(file.Data().data(), file.GetLength(), kinds.size(), ret2, again) == S_OK);
  FUZZ_CHECK(ret2 == ret && again.size() == values.size());
  for (size_t i = 0; i < values.size(); ++i)
    FUZZ_CHECK(again[i].vt == values[i].vt && again[i].bits == values[i].bits && again[i].text == values[i].text &&
               again[i].bytes == values[i].bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::Input in = vwfuzz::split_input(data, size);
  const BYTE* payload = reinterpret_cast<const BYTE*>(in.payload.data());
  if (in.selector & 1)
    ReplyBody(payload, in.payload.size());
  else
    Requests(payload, in.payload.size());
  return 0;
}
