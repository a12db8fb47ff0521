#pragma once
// Hand-written expected bytes of binary messages: pieces joined in order,
// little-endian numbers and UTF-16LE text.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vwtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// UTF-16LE bytes of an ASCII text.
inline Bytes Wide(const std::string& s) {
  Bytes b;
  for (char c : s) b.insert(b.end(), {std::uint8_t(c), 0});
  return b;
}

inline Bytes Dword(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

}  // namespace vwtest
