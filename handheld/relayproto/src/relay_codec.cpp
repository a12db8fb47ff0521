#include "relayproto/relay_codec.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace relayproto {

Kind KindOf(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case kByteArrayIn:
      return Kind::kIn;
    case VT_BYREF | VT_I4:
    case VT_BYREF | VT_BSTR:
    case VT_BYREF | VT_UI1:
    case VT_BYREF | VT_UI4:
    case kByteArrayOut:
      return Kind::kOut;
    default:
      return Kind::kUnknown;
  }
}

namespace {

// The width in bytes of a number kind's value (0 for strings and arrays).
size_t NumberWidth(VARTYPE vt) {
  switch (vt & ~VT_BYREF) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_BOOL:
      return 4;
    case VT_R8:
      return 8;
    default:
      return 0;
  }
}

// The value of one argument in the archive form of its kind.
void WriteValue(CArchive& ar, const Argument& a) {
  switch (NumberWidth(a.vt)) {
    case 1: ar << BYTE(a.bits); return;
    case 2: ar << WORD(a.bits); return;
    case 4: ar << DWORD(a.bits); return;
    case 8: ar << ULONGLONG(a.bits); return;
    default: break;
  }
  if ((a.vt & ~VT_BYREF) == VT_BSTR) {
    ar << a.text;
    return;
  }
  ar << DWORD(a.bytes.size());
  if (!a.bytes.empty()) ar.Write(a.bytes.data(), a.bytes.size());
}

// The bytes WriteValue writes for `a`.
size_t ValueBytes(const Argument& a) {
  if (const size_t width = NumberWidth(a.vt)) return width;
  if ((a.vt & ~VT_BYREF) == VT_BSTR) return CArchive::WideStringBytes(size_t(a.text.GetLength()));
  return 4 + a.bytes.size();
}

// Reads one value of `vt` from a loading archive over bytes that are all
// present; the archive refuses what runs past them.
void ReadValue(CArchive& ar, VARTYPE vt, Argument& a) {
  a.vt = vt;
  switch (NumberWidth(vt)) {
    case 1: { BYTE v; ar >> v; a.bits = v; return; }
    case 2: { WORD v; ar >> v; a.bits = v; return; }
    case 4: { DWORD v; ar >> v; a.bits = v; return; }
    case 8: { ULONGLONG v; ar >> v; a.bits = v; return; }
    default: break;
  }
  if ((vt & ~VT_BYREF) == VT_BSTR) {
    ar >> a.text;
    return;
  }
  DWORD n;
  ar >> n;
  if (n > ar.BytesLeft()) throw CArchiveException(CArchiveException::endOfFile, "relay: byte array cut short");
  a.bytes.resize(n);
  if (n) ar.Read(a.bytes.data(), n);
}

}  // namespace

void WriteCreateObjectRequest(CArchive& ar, WORD action, const CString& progid) {
  ar << kCreateObjectMessage << action << progid;
}

bool WriteInvokeRequest(CArchive& ar, DISPID dispid, const std::vector<Argument>& args) {
  if (args.size() > kMaxArguments) return false;
  for (const Argument& a : args)
    if (KindOf(a.vt) == Kind::kUnknown) return false;
  ar << kInvokeMessage << DWORD(dispid) << WORD(args.size());
  for (const Argument& a : args) {
    ar << WORD(a.vt);
    if (KindOf(a.vt) == Kind::kIn) WriteValue(ar, a);
  }
  return true;
}

void WriteReplyBody(CArchive& ar, DWORD returnValue, const std::vector<Argument>& args) {
  ar << returnValue << WORD(args.size());
  for (const Argument& a : args) {
    ar << WORD(a.vt);
    if (KindOf(a.vt) == Kind::kOut) WriteValue(ar, a);
  }
}

size_t ReplyBodyBytes(const std::vector<Argument>& args) {
  size_t n = 4 + 2;
  for (const Argument& a : args) n += 2 + (KindOf(a.vt) == Kind::kOut ? ValueBytes(a) : 0);
  return n;
}

std::vector<BYTE> InvokeReplyBytes(DWORD returnValue, const std::vector<Argument>& args, HRESULT result) {
  const size_t body = ReplyBodyBytes(args);
  CMemFile whole(512);
  whole.Reserve(4 + body + 4);
  CArchive out(&whole, CArchive::store);
  out << DWORD(body);
  WriteReplyBody(out, returnValue, args);
  out << DWORD(result);
  return whole.Detach();
}

HRESULT ReadReplyBody(const BYTE* body, size_t size, size_t argumentCount, DWORD& returnValue,
                      std::vector<Argument>& values) {
  CMemFile file(body, size);
  CArchive ar(&file, CArchive::load);
  // No more arguments than the body has VARTYPEs for.
  if (argumentCount > size / 2) return E_FAIL;
  std::vector<Argument> read(argumentCount);
  DWORD ret = 0;
  try {
    WORD count;
    ar >> ret >> count;
    for (Argument& a : read) {
      WORD vt;
      ar >> vt;
      const Kind kind = KindOf(vt);
      if (kind == Kind::kUnknown) return E_INVALIDARG;
      if (kind == Kind::kOut)
        ReadValue(ar, vt, a);
      else
        a.vt = vt;
    }
  } catch (const CArchiveException&) {
    return E_FAIL;
  }
  returnValue = ret;
  values = std::move(read);
  return S_OK;
}

bool MemorySource::ReadExact(void* buffer, size_t count) {
  if (count > size_ - pos_) {
    pos_ = size_;
    return false;
  }
  if (count) std::memcpy(buffer, data_ + pos_, count);
  pos_ += count;
  return true;
}

namespace {

// Reads the fields of one request from a stream; every failure is thrown
// with its result, so the message's structure reads straight through.
class StreamReader {
 public:
  explicit StreamReader(ByteSource& source) : source_(source) {}

  struct Failure {
    ReadResult result;
    const char* why;
  };

  void Bytes(void* buffer, size_t count) {
    if (!source_.ReadExact(buffer, count)) throw Failure{ReadResult::kClosed, "the connection ended"};
    taken_ += count;
  }

  // A string or byte array of `count` bytes is announced: it must fit in
  // what is left of a request and in what the source grants.
  void Claim(size_t count) {
    if (taken_ > kMaxRequestBytes || count > kMaxRequestBytes - taken_)
      throw Failure{ReadResult::kMalformed, "a request larger than the limit"};
    if (!source_.Reserve(count)) throw Failure{ReadResult::kRefused, "no memory is left for requests now"};
  }
  template <class T>
  T Number() {
    BYTE raw[sizeof(T)];
    Bytes(raw, sizeof raw);
    ULONGLONG v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | raw[i];
    return T(v);
  }

  // The archive's string: an optional UTF-16 marker (0xFF, 0xFFFE), then a
  // length prefix that grows by escapes (0xFF, 0xFFFF), then the characters.
  CString String() {
    bool wide = false;
    ULONGLONG n = Number<BYTE>();
    if (n == 0xFF) {
      n = Number<WORD>();
      if (n == 0xFFFE) {
        wide = true;
        n = Number<BYTE>();
        if (n == 0xFF) n = Number<WORD>();
        if (n == 0xFFFE) throw Failure{ReadResult::kMalformed, "a string with two UTF-16 markers"};
      }
      if (n == 0xFFFF) n = Number<DWORD>();
    }
    if (n > kMaxStringChars) throw Failure{ReadResult::kMalformed, "a string longer than the limit"};
    Claim(size_t(n) * (wide ? 2 : 1));
    std::string raw(size_t(n) * (wide ? 2 : 1), '\0');
    Bytes(raw.data(), raw.size());
    if (!wide) return CString(platform::ansi_to_utf16(raw));
    std::u16string text(size_t(n), u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(BYTE(raw[2 * i]) | (BYTE(raw[2 * i + 1]) << 8));
    return CString(std::move(text));
  }

  // A byte array, taken in pieces so that memory grows with the bytes that
  // really arrive, not with the count the peer claims.
  std::vector<BYTE> Blob() {
    const DWORD n = Number<DWORD>();
    if (n > kMaxBlobBytes) throw Failure{ReadResult::kMalformed, "a byte array larger than the limit"};
    Claim(n);
    std::vector<BYTE> bytes;
    constexpr size_t kPiece = 64 * 1024;
    while (bytes.size() < n) {
      const size_t at = bytes.size();
      bytes.resize(at + std::min<size_t>(kPiece, n - at));
      Bytes(bytes.data() + at, bytes.size() - at);
    }
    return bytes;
  }

  void Value(Argument& a) {
    switch (NumberWidth(a.vt)) {
      case 1: a.bits = Number<BYTE>(); return;
      case 2: a.bits = Number<WORD>(); return;
      case 4: a.bits = Number<DWORD>(); return;
      case 8: a.bits = Number<ULONGLONG>(); return;
      default: break;
    }
    if (a.vt == VT_BSTR)
      a.text = String();
    else
      a.bytes = Blob();
  }

 private:
  ByteSource& source_;
  size_t taken_ = 0;  // bytes of this request read so far
};

}  // namespace

ReadResult ReadRequest(ByteSource& source, Request& request, std::string* why) {
  StreamReader in(source);
  request = Request{};
  try {
    request.type = in.Number<WORD>();
    if (request.type == kCreateObjectMessage) {
      request.create.action = in.Number<WORD>();
      request.create.progid = in.String();
      return ReadResult::kOk;
    }
    if (request.type != kInvokeMessage) throw StreamReader::Failure{ReadResult::kMalformed, "an unknown message type"};
    request.invoke.dispid = DISPID(in.Number<DWORD>());
    const WORD count = in.Number<WORD>();
    if (count > kMaxArguments) throw StreamReader::Failure{ReadResult::kMalformed, "more arguments than the limit"};
    request.invoke.args.resize(count);
    for (Argument& a : request.invoke.args) {
      a.vt = in.Number<WORD>();
      const Kind kind = KindOf(a.vt);
      if (kind == Kind::kUnknown) throw StreamReader::Failure{ReadResult::kMalformed, "an unknown VARTYPE"};
      if (kind == Kind::kIn) in.Value(a);
    }
    return ReadResult::kOk;
  } catch (const StreamReader::Failure& f) {
    if (why) *why = f.why;
    return f.result;
  }
}

}  // namespace relayproto
