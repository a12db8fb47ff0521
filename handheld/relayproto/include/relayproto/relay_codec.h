#pragma once
// The messages of the TCP relay (port 6666) between the handheld console and
// the relay on the desktop PC, written and read in one place for both ends.
//
// Requests (client to relay), in the archive encoding (little-endian):
//   create-object: WORD 2, WORD action (1 create, 2 release), STRING ProgID
//   invoke:        WORD 1, DWORD dispatch id, WORD argument count, then per
//                  argument WORD VARTYPE and, for the in kinds, its value
// Replies (relay to client), read straight from the socket:
//   create-object: DWORD result
//   invoke:        DWORD body length n, n body bytes, DWORD result code;
//                  the body is DWORD return value, WORD argument count, then
//                  per argument of the request WORD VARTYPE and, for the out
//                  kinds, its value.
//
// Argument kinds: VT_I2 WORD, VT_I4 DWORD, VT_R4 DWORD (IEEE bits), VT_R8
// QWORD (IEEE bits), VT_BSTR STRING, VT_BOOL DWORD, VT_I1 BYTE, VT_UI1 BYTE,
// VT_UI2 WORD, VT_UI4 DWORD, VT_ARRAY (a byte array) BLOB = DWORD count and
// the bytes; out kinds VT_BYREF with VT_I4 (DWORD), VT_BSTR (STRING), VT_UI1
// (BYTE), VT_UI4 (DWORD) and VT_ARRAY (BLOB), whose values travel in the
// reply only.  Every other VARTYPE is refused.
//
// Readers bound every count and length before they allocate: a message that
// is malformed or too large is refused whole.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/com/oaidl.h"
#include "wallmodel/panel_forms.h"

namespace relayproto {

inline constexpr unsigned short kDefaultPort = 6666;

inline constexpr WORD kInvokeMessage = 1;
inline constexpr WORD kCreateObjectMessage = 2;
inline constexpr WORD kCreateAction = 1;
inline constexpr WORD kReleaseAction = 2;

inline constexpr VARTYPE kByteArrayIn = VT_ARRAY;
inline constexpr VARTYPE kByteArrayOut = VT_BYREF | VT_ARRAY;

// Limits of one message; a peer that claims more is refused before anything
// is allocated for it.  A byte array may be as large as the largest data
// dump of the console's document (a 256 x 256 wall, about 34 MiB); no other
// method of the console's automation interface comes near the limits.
inline constexpr size_t kMaxArguments = 64;
inline constexpr DWORD kMaxStringChars = 1u << 20;
inline constexpr DWORD kMaxBlobBytes = DWORD(wallmodel::kMaxPanelsDataDumpBytes);
// An invoke reply body: the return value, the argument count, the VARTYPEs
// of as many arguments as a request may have, and one byte array at its
// largest with its byte count.  Every out argument at its largest would not
// fit; the relay measures what it would send against the same limit before
// it builds the reply.
inline constexpr DWORD kMaxReplyBody = 4 + 2 + 2 * kMaxArguments + 4 + kMaxBlobBytes;
// A whole request: the fixed fields of an invoke with as many arguments as a
// request may have and one byte array at its largest.  Strings and arrays
// together never claim more; the reader refuses the claim that would pass it.
inline constexpr size_t kMaxRequestBytes = 2 + 4 + 2 + 2 * kMaxArguments + 4 + size_t(kMaxBlobBytes);

enum class Kind { kUnknown, kIn, kOut };
Kind KindOf(VARTYPE vt);

// One argument as it travels: its VARTYPE and its value.  Numbers (and
// VT_BOOL) keep their wire bits zero-extended; strings are `text`, byte
// arrays `bytes`.  Out kinds carry a value in the reply only.
struct Argument {
  VARTYPE vt = VT_EMPTY;
  ULONGLONG bits = 0;
  CString text;
  std::vector<BYTE> bytes;
};

struct InvokeRequest {
  DISPID dispid = 0;
  std::vector<Argument> args;
};

struct CreateObjectRequest {
  WORD action = 0;
  CString progid;
};

struct Request {
  WORD type = 0;  // kInvokeMessage or kCreateObjectMessage
  InvokeRequest invoke;
  CreateObjectRequest create;
};

// ---- Writers (into a storing archive) ----

void WriteCreateObjectRequest(CArchive& ar, WORD action, const CString& progid);
// False, writing nothing, when an argument's VARTYPE is not a known kind or
// there are more than kMaxArguments.
bool WriteInvokeRequest(CArchive& ar, DISPID dispid, const std::vector<Argument>& args);
// The reply body: the return value, the argument count, each argument's
// VARTYPE and the values of the out kinds.
void WriteReplyBody(CArchive& ar, DWORD returnValue, const std::vector<Argument>& args);
// The bytes WriteReplyBody would write for `args`, counted without writing.
size_t ReplyBodyBytes(const std::vector<Argument>& args);
// A whole invoke reply: body length, body, result code, in one buffer of
// its exact size.
std::vector<BYTE> InvokeReplyBytes(DWORD returnValue, const std::vector<Argument>& args, HRESULT result);

// ---- Readers ----

// Reads an invoke reply body for a request of `argumentCount` arguments:
// the return value, the reply's own argument count (read and not used),
// then per argument of the request the reply's VARTYPE and, for the out
// kinds, the value of that VARTYPE (strings and arrays bounded by the bytes
// present).  The reply's VARTYPE, not the request's, decides what is read;
// `values` holds it in each argument's `vt`.  Bytes after the last argument
// are not read.  S_OK; E_INVALIDARG when a VARTYPE is not a known kind;
// E_FAIL when the body is cut short.
HRESULT ReadReplyBody(const BYTE* body, size_t size, size_t argumentCount, DWORD& returnValue,
                      std::vector<Argument>& values);

// Where a request is read from: `ReadExact` delivers exactly `count` bytes or
// fails (end of stream, error, time-out).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool ReadExact(void* buffer, size_t count) = 0;
  // Asked before a string's or byte array's `bytes` are allocated; false
  // refuses the request (a source that shares memory among peers says no
  // when its share is taken).
  virtual bool Reserve(size_t bytes) {
    (void)bytes;
    return true;
  }
};

// A source over bytes in memory.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool ReadExact(void* buffer, size_t count) override;
  size_t Remaining() const { return size_ - pos_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

enum class ReadResult {
  kOk,
  kClosed,     // the source ended or failed (before or inside a message)
  kMalformed,  // an unknown message type or VARTYPE, or a count or length past its limit
  kRefused,    // well formed so far, but the source would not grant the memory
};

// Reads one request.  A byte array's bytes are taken in pieces as they come,
// so memory follows what the peer really sent; a request whose claims pass
// kMaxRequestBytes, or whose memory the source does not grant, is refused
// before anything is allocated for the claim.  `why` says what was wrong.
ReadResult ReadRequest(ByteSource& source, Request& request, std::string* why = nullptr);

}  // namespace relayproto
