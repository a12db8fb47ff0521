// Byte blocks as hex text.
#include "vcore/hex_text.h"

// Turns a byte block into upper-case hex text, high digit first, and back, so 0x3F becomes "3F";
// null data or a length of zero or less gives an empty string.
std::string storeDataToString(const void* data, LONG length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  if (!data || length <= 0) return out;
  const auto* p = static_cast<const unsigned char*>(data);
  out.reserve(static_cast<std::size_t>(length) * 2);
  for (LONG i = 0; i < length; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 0x0F]);
  }
  return out;
}

// The text must hold exactly two digits per byte; otherwise -1 is returned before anything is
// written.
int loadDataFromString(std::string text, void* out, LONG length) {
  if (length < 0 || text.size() != static_cast<std::size_t>(length) * 2 || (!out && length > 0)) return -1;
  auto* p = static_cast<unsigned char*>(out);
  for (LONG i = 0; i < length; ++i)
    p[i] = static_cast<unsigned char>((hex2dec(text[2 * i]) << 4) + hex2dec(text[2 * i + 1]));
  return 0;
}

char hex2dec(char c) {
  if (c >= '0' && c <= '9') return static_cast<char>(c - '0');
  // 'A' is 65, so 65 - 55 gives 10.
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 55);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 87);
  return 0;
}
