#pragma once
// Short 8-bit strings enciphered as hex text: a passphrase cipher with a MAC
// (DES-EDE2 in CBC mode keyed from the passphrase and a random salt, SHA-1
// HMAC over the plain text), hex-encoded with upper-case digits.
//
// Cipher text layout (bytes before hex encoding):
//   salt (8) | CBC( key check (8) | plain text | HMAC-SHA1 (20) ), PKCS padded
// so n plain bytes give 8 + 8 * ((n + 28) / 8 + 1) bytes, twice as many digits.
#include <string>

#include "vguard/export.h"

// Enciphers `text` (null counts as empty) under `passphrase`.  Throws
// CryptoPP::Exception on library errors, CryptoPP::InvalidArgument for a
// null passphrase.
VGUARD_API std::string vcEncryptString(const char* text, const char* passphrase);
// Deciphers hex cipher text (upper- or lower-case digits).  Throws
// CryptoPP::Exception when the text is not an even number of hex digits, is
// damaged, or was made under another passphrase.
VGUARD_API std::string vcDecryptString(const char* hex, const char* passphrase);

// The same under the passphrase built into the library.  An empty (or null)
// input gives an empty result; so does every failure: they never throw.
VGUARD_API std::string enENDE(const char* text);
VGUARD_API std::string deENDE(const char* hex);

// enENDE into a caller's buffer of `size` bytes: at most size - 1 digits and a
// terminator.  Returns the length of the string written; 0 for an empty text
// or on failure, and then out holds an empty string.  A null `out` or a
// `size` below 1 writes nothing and returns 0.
extern "C" VGUARD_API int enENDE_P(const char* text, char* out, int size);

// Each byte of the C string combined by XOR with a fixed byte; applying it
// twice gives the text back (as long as no byte becomes 0 on the way).
VGUARD_API std::string deXOR(const char* text);
