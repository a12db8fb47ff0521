/*
 * Converts text between UTF-8, UTF-16 and named code pages, compares and case-maps UTF-16, and
 * formats it printf-style. UTF-8 is decoded and encoded by hand here, while other encodings go
 * through iconv as UTF-16LE bytes that are then packed into char16_t units. The lenient
 * conversions put a replacement in place of bad input, and only decode_to_utf16 reports it as a
 * failure. The ANSI code page is shared process state behind a mutex. Case mapping is a fixed set
 * of ranges that does not depend on the locale.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Writes `cp` as UTF-8 at `at` and returns the end.
char* put_utf8(char* at, char32_t cp) {
  if (cp < 0x80) {
    *at++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *at++ = static_cast<char>(0xC0 | (cp >> 6));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *at++ = static_cast<char>(0xE0 | (cp >> 12));
    *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *at++ = static_cast<char>(0xF0 | (cp >> 18));
    *at++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return at;
}

// The code point of the UTF-16 unit or pair at s[i] (U+FFFD for a lone
// surrogate); `i` moves past a pair's first unit.
char32_t decode_utf16(std::u16string_view s, std::size_t& i) {
  const char32_t c = s[i];
  // Only a high surrogate followed by a low one is a pair. The bounds test comes first, so a high
  // surrogate at the end counts as lone.
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    ++i;
    // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((c - 0xD800) << 10) + (s[i] - 0xDC00);
  }
  return c >= 0xD800 && c <= 0xDFFF ? kReplacement : c;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point, or -1 for an
// invalid sequence (then `len` is 1 so the caller skips one byte).
long decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Set before any check, so that each failing return below leaves it at 1.
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t n;
  char32_t cp;
  // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so neither can
  // start a sequence.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return -1;
  }
  // A sequence cut off by the end of the input is invalid.
  if (i + n > s.size()) return -1;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    // Each continuation byte adds 6 bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  len = n;
  return static_cast<long>(cp);
}

// A function-local static is built on first use and thread-safely, so static initialisers
// elsewhere can already use it. Hold this lock around codepage_override().
std::mutex& codepage_lock() {
  static std::mutex m;
  return m;
}
std::string& codepage_override() {
  static std::string name;
  return name;
}

// Converts with iconv; `strict` fails on any invalid or unmappable input,
// otherwise invalid input is replaced (by `bad` encoded in the target).
bool iconv_convert(std::string_view in, const char* from, const char* to, std::string& out,
                   bool strict, std::string_view bad) {
  iconv_t cd = ::iconv_open(to, from);
  // The encoding pair is unknown to iconv. This is the only failure when `strict` is off, and
  // callers use it to choose a fallback.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char buf[1024];
  bool ok = true;
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    // iconv moves src and dst and lowers left and room, so each pass resumes where the last one
    // stopped.
    std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
    // Must come before the error check: a failing call may still have converted text ahead of the
    // bad spot.
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r == static_cast<std::size_t>(-1)) {
      // The output buffer is merely full; its content is saved, so go round with an empty one.
      if (errno == E2BIG) continue;
      if (strict) {
        ok = false;
        break;
      }
      // EILSEQ or EINVAL: skip one input unit and emit the replacement.
      const std::size_t unit = (std::strncmp(from, "UTF-16", 6) == 0) ? 2 : 1;
      // A lone trailing byte is less than a unit, and the limit keeps `left` from wrapping below
      // zero.
      const std::size_t skip = left < unit ? left : unit;
      src += skip;
      left -= skip;
      out.append(bad.data(), bad.size());
    }
  }
  if (ok) {
    // A call with no input makes iconv write the closing sequence that a stateful encoding needs
    // to return to its initial state.
    char* dst = buf;
    std::size_t room = sizeof buf;
    ::iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
  }
  ::iconv_close(cd);
  return ok;
}

// Builds units from low and high byte explicitly, so the host's byte order does not matter: 41 04
// becomes 0x0441. The unsigned casts stop a byte of 0x80 or more from sign-extending into the
// other half. An odd last byte is dropped.
std::u16string bytes_to_u16(const std::string& le) {
  std::u16string r(le.size() / 2, u'\0');
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                                 (static_cast<unsigned char>(le[2 * i + 1]) << 8));
  return r;
}

std::string u16_to_bytes(std::u16string_view s) {
  std::string r(s.size() * 2, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    r[2 * i] = static_cast<char>(s[i] & 0xFF);
    r[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return r;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: a sequence never gives more units than it has bytes, and an invalid byte
  // gives one.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    long cp = decode_utf8(s, i, len);
    i += len;
    if (cp < 0) {
      // One replacement for each rejected byte, so a truncated E2 82 at the end gives two.
      out.push_back(kReplacement);
    } else if (cp >= 0x10000) {
      // For 0x1F600 the remainder is 0xF600; its top 10 bits give D83D and its low 10 bits DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  // The exact length first, so that the text is written in place into a
  // string of its final size: a long text is never regrown and copied.
  std::size_t length = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = decode_utf16(s, i);
    // These limits must match those in put_utf8, or the second pass would write past the end or
    // leave NULs behind.
    length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  std::string out(length, '\0');
  char* at = out.data();
  for (std::size_t i = 0; i < s.size(); ++i) at = put_utf8(at, decode_utf16(s, i));
  return out;
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    if (decode_utf8(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

// An override wins, then the environment variable, then the built-in default. The result is a
// copy, so callers convert without holding the lock.
std::string ansi_codepage() {
  std::lock_guard<std::mutex> g(codepage_lock());
  if (!codepage_override().empty()) return codepage_override();
  const char* env = std::getenv("VW_ANSI_CODEPAGE");
  return (env && *env) ? env : "WINDOWS-1251";
}

// An empty name removes the override and brings back the environment or default choice.
void set_ansi_codepage(const std::string& iconv_name) {
  std::lock_guard<std::mutex> g(codepage_lock());
  codepage_override() = iconv_name;
}

std::u16string ansi_to_utf16(std::string_view s) {
  std::string out;
  const std::string cp = ansi_codepage();
  // U+FFFD in UTF-16LE.
  if (!iconv_convert(s, cp.c_str(), "UTF-16LE", out, false, std::string_view("\xFD\xFF", 2)))
    return utf8_to_utf16(s);  // unknown code page name: treat as UTF-8
  return bytes_to_u16(out);
}

std::string utf16_to_ansi(std::u16string_view s) {
  std::string out;
  const std::string cp = ansi_codepage();
  const std::string in = u16_to_bytes(s);
  // Characters the code page lacks become "?". A code page name iconv does not know yields UTF-8
  // instead, mirroring ansi_to_utf16.
  if (!iconv_convert(in, "UTF-16LE", cp.c_str(), out, false, "?")) return utf16_to_utf8(s);
  return out;
}

bool decode_to_utf16(std::string_view bytes, const std::string& encoding, std::u16string& out) {
  std::string raw;
  out.clear();
  // Converts into `raw` so that a failure part way leaves `out` empty rather than half filled.
  if (!iconv_convert(bytes, encoding.c_str(), "UTF-16LE", raw, true, {})) return false;
  out = bytes_to_u16(raw);
  return true;
}

std::size_t wcslen16(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Compares unit by unit by value, not by language rules, with null treated as an empty string. The
// result is exactly -1, 0 or 1.
int wcscmp16(const char16_t* a, const char16_t* b) {
  static const char16_t empty = 0;
  if (!a) a = &empty;
  if (!b) b = &empty;
  while (*a && *a == *b) ++a, ++b;
  return (*a < *b) ? -1 : (*a > *b) ? 1 : 0;
}

char16_t to_upper16(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 32;
  if (c < 0x80) return c;
  // 0xF7 is the division sign, which sits among the letters but has no case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;  // Latin-1
  // The capital of this letter lies outside Latin-1, so the offset of 32 does not apply.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: mostly pairs
    // In these two stretches capitals are odd, so 0x13A goes to 0x139; in the rest of the block
    // they are even, so 0x101 goes to 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    // The excluded letters have no partner next to them and stay as they are.
    if (c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) return (c % 2 == 1) ? c - 1 : c;
    return c;
  }
  // 0x3C2 is the final sigma; subtracting 32 would give an unassigned code, so it is left alone.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 32;                 // Cyrillic
  // The second Cyrillic run sits 80 above its capitals: 0x451 goes to 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c % 2 == 1) ? c - 1 : c;
  return c;
}

// Reverses to_upper16 range by range, so a change to one needs the matching change in the other.
char16_t to_lower16(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) return (c % 2 == 0) ? c + 1 : c;
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c % 2 == 0) ? c + 1 : c;
  return c;
}

// Maps unit by unit, so the length never changes, and surrogate pairs pass through because no
// range covers them.
std::u16string to_upper16(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = to_upper16(c);
  return r;
}

std::u16string to_lower16(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = to_lower16(c);
  return r;
}

int wcsicmp16(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Folding to upper case also decides the order: "a" compares as 0x41 and so sorts before "_"
    // at 0x5F. When one string is a prefix of the other, the shorter sorts first.
    const char16_t x = to_upper16(a[i]), y = to_upper16(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int wcsicmp16(const char16_t* a, const char16_t* b) {
  return wcsicmp16(std::u16string_view(a ? a : u""), std::u16string_view(b ? b : u""));
}

// Parses each conversion itself, because the defaults differ from the C library's: %s and %c take
// UTF-16, %S and %C narrow text. Numbers go to snprintf with a rebuilt narrow spec, while text is
// padded here. Arguments must match the format in type and number. The caller still owns `args`
// and must call va_end.
std::u16string wvformat(const char16_t* fmt, va_list args) {
  std::u16string out;
  if (!fmt) return out;
  const char16_t* p = fmt;
  while (*p) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    // Flags, width and precision are copied into a narrow format.
    std::string spec = "%";
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') spec.push_back(static_cast<char>(*p++));
    int width = -1, precision = -1;
    bool left_align = spec.find('-') != std::string::npos;
    if (*p == u'*') {
      width = va_arg(args, int);
      // A negative width from an argument means left alignment with its absolute value, as in
      // printf.
      if (width < 0) {
        left_align = true;
        spec.push_back('-');
        width = -width;
      }
      spec += std::to_string(width);
      ++p;
    } else {
      std::string w;
      while (*p >= u'0' && *p <= u'9') w.push_back(static_cast<char>(*p++));
      if (!w.empty()) width = std::atoi(w.c_str());
      spec += w;
    }
    if (*p == u'.') {
      ++p;
      spec.push_back('.');
      if (*p == u'*') {
        precision = va_arg(args, int);
        spec += std::to_string(precision);
        ++p;
      } else {
        std::string pr;
        while (*p >= u'0' && *p <= u'9') pr.push_back(static_cast<char>(*p++));
        // A point without digits means precision 0, so "%.s" prints nothing.
        precision = pr.empty() ? 0 : std::atoi(pr.c_str());
        spec += pr;
      }
    }
    // Length modifiers: h, l, ll, I64, I32.
    enum { kNone, kShort, kLong, kWide64 } len = kNone;
    if (*p == u'h') {
      len = kShort;
      ++p;
    } else if (*p == u'l') {
      ++p;
      if (*p == u'l') {
        len = kWide64;
        ++p;
      } else {
        len = kLong;
      }
    } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
      len = kWide64;
      p += 3;
    } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
      p += 3;
    } else if (*p == u'z') {
      len = kWide64;
      ++p;
    }
    // Does not step past the terminator, so a format ending in a bare "%" still ends the loop.
    const char16_t conv = *p ? *p++ : u'\0';
    char buf[512];
    // Counts UTF-16 units, which snprintf could not do on UTF-8 bytes. Precision cuts first and
    // width pads after: "%5.3s" with "abcdef" gives two spaces and "abc".
    auto pad = [&](std::u16string text) {
      if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) text.resize(precision);
      if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
        const std::u16string fill(width - text.size(), u' ');
        text = left_align ? text + fill : fill + text;
      }
      out += text;
    };
    switch (conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        const char c = static_cast<char>(conv);
        if (len == kWide64) {
          spec += "ll";
          spec.push_back(c);
          long long v = va_arg(args, long long);
          std::snprintf(buf, sizeof buf, spec.c_str(), v);
        } else {
          spec.push_back(c);
          int v = va_arg(args, int);
          // Short arguments arrive promoted to int, so they are cut back to 16 bits: 70000 prints
          // as 4464 with %hd, and -1 as 65535 with %hu.
          if (len == kShort) v = (c == 'd' || c == 'i') ? static_cast<short>(v) : static_cast<unsigned short>(v);
          std::snprintf(buf, sizeof buf, spec.c_str(), v);
        }
        out += utf8_to_utf16(buf);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G': {
        spec.push_back(static_cast<char>(conv));
        std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double));
        out += utf8_to_utf16(buf);
        break;
      }
      case u'p': {
        std::snprintf(buf, sizeof buf, "%p", va_arg(args, void*));
        out += utf8_to_utf16(buf);
        break;
      }
      case u'c':
      case u'C': {
        const int v = va_arg(args, int);
        // h flips the default width: %hc is narrow and %hC is wide.
        const bool narrow = (conv == u'C') != (len == kShort);
        // Precision must not cut a single character, as "%.0c" would otherwise print nothing.
        precision = -1;
        pad(std::u16string(1, narrow ? static_cast<char16_t>(static_cast<unsigned char>(v)) : static_cast<char16_t>(v)));
        break;
      }
      case u's':
      case u'S': {
        // %S stays narrow unless l is given, and %s turns narrow only with h. Narrow text is read
        // as UTF-8, not as the ANSI code page.
        const bool narrow = (conv == u'S' && len != kLong) || (conv == u's' && len == kShort);
        if (narrow) {
          const char* s = va_arg(args, const char*);
          pad(utf8_to_utf16(s ? s : "(null)"));
        } else {
          const char16_t* s = va_arg(args, const char16_t*);
          pad(s ? std::u16string(s) : std::u16string(u"(null)"));
        }
        break;
      }
      // An unknown conversion is echoed without its flags and width and takes no argument: "%5q"
      // prints "%q".
      default:
        out.push_back(u'%');
        if (conv) out.push_back(conv);
        break;
    }
  }
  return out;
}

std::u16string wformat(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string r = wvformat(fmt, ap);
  va_end(ap);
  return r;
}

}  // namespace platform
