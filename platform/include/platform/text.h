#pragma once
// Wide text as the system uses it: UTF-16 (char16_t), conversions to UTF-8 and
// to the one fixed 8-bit "ANSI" code page, Windows-style wide formatting, and
// small helpers over zero-terminated wide strings.
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// UTF-8 <-> UTF-16.  Malformed input never stops a conversion: an invalid
// UTF-8 sequence or a lone surrogate becomes U+FFFD.
PLATFORM_API std::u16string utf8_to_utf16(std::string_view s);
PLATFORM_API std::string utf16_to_utf8(std::u16string_view s);
PLATFORM_API bool is_valid_utf8(std::string_view s);

// The ANSI code page: Windows-1251 unless VW_ANSI_CODEPAGE names another
// iconv encoding, or set_ansi_codepage was called.  Characters the code page
// lacks become '?'; bytes it does not define become U+FFFD.
PLATFORM_API std::string ansi_codepage();
PLATFORM_API void set_ansi_codepage(const std::string& iconv_name);
PLATFORM_API std::u16string ansi_to_utf16(std::string_view s);
PLATFORM_API std::string utf16_to_ansi(std::u16string_view s);
// Any encoding iconv knows to UTF-16; false when the encoding is unknown or the
// bytes are not valid in it (out then holds nothing).
PLATFORM_API bool decode_to_utf16(std::string_view bytes, const std::string& encoding, std::u16string& out);

// Zero-terminated wide strings.  A null pointer counts as the empty string.
PLATFORM_API std::size_t wcslen16(const char16_t* s);
PLATFORM_API int wcscmp16(const char16_t* a, const char16_t* b);
// Compares without regard to case (simple case folding of the Latin, Greek and
// Cyrillic letters), as Windows compares registry and colour names.
PLATFORM_API int wcsicmp16(const char16_t* a, const char16_t* b);
PLATFORM_API int wcsicmp16(std::u16string_view a, std::u16string_view b);
PLATFORM_API char16_t to_upper16(char16_t c);
PLATFORM_API char16_t to_lower16(char16_t c);
PLATFORM_API std::u16string to_upper16(std::u16string_view s);
PLATFORM_API std::u16string to_lower16(std::u16string_view s);

// Windows-style formatting of wide text: %s and %ls take a wide (char16_t)
// string, %S and %hs a narrow UTF-8 string, %c a wide character; %d, %i, %u,
// %x, %X, %o take 32-bit values (with l too, as `long` is 32-bit there); %I64d
// and %lld take 64-bit values; %f, %e, %g, %p and %% as in C.  Flags, width,
// precision and '*' are honoured.
PLATFORM_API std::u16string wformat(const char16_t* fmt, ...);
PLATFORM_API std::u16string wvformat(const char16_t* fmt, va_list args);

}  // namespace platform
