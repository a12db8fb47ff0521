// Passphrase cipher of short strings: Crypto++'s DES-EDE2/SHA-1 encryptor
// with MAC, hex encoded.  Stored cipher texts (permission names, the setup
// tool's account password) are in this form, so the algorithm and the
// built-in passphrase must never change.
#include "vguard/string_cipher.h"

#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Shared by every program that reads or writes the stored cipher texts.
constexpr const char* kBuiltInPassphrase = "VgRd-2.0:wall/rights#5c91e7a4";

// Combined with every byte by deXOR.
constexpr char kXorByte = 0x5A;

const char* orEmpty(const char* s) { return s ? s : ""; }

void requirePassphrase(const char* passphrase) {
  if (!passphrase) throw CryptoPP::InvalidArgument("vguard cipher: null passphrase");
}

// HexDecoder skips characters that are not hex digits; a stored cipher text
// with such characters, or with an odd digit count, is damaged and refused.
bool isHexText(const std::string& s) {
  return s.size() % 2 == 0 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Runs one cipher direction under the built-in passphrase; an empty input
// gives an empty result without calling it, and every failure is empty too.
std::string underBuiltInPassphrase(std::string (*cipher)(const char*, const char*), const char* input) {
  if (!input || !*input) return {};
  try {
    return cipher(input, kBuiltInPassphrase);
  } catch (...) {
    return {};
  }
}

}  // namespace

std::string vcEncryptString(const char* text, const char* passphrase) {
  requirePassphrase(passphrase);
  std::string result;
  CryptoPP::LegacyEncryptorWithMAC encryptor(
      passphrase, new CryptoPP::HexEncoder(new CryptoPP::StringSink(result)));
  const char* plain = orEmpty(text);
  encryptor.Put(reinterpret_cast<const CryptoPP::byte*>(plain), std::strlen(plain));
  encryptor.MessageEnd();
  return result;
}

std::string vcDecryptString(const char* hex, const char* passphrase) {
  requirePassphrase(passphrase);
  const std::string digits = orEmpty(hex);
  if (!isHexText(digits))
    throw CryptoPP::Exception(CryptoPP::Exception::INVALID_DATA_FORMAT,
                              "vguard cipher: cipher text is not an even number of hex digits");
  std::string result;
  CryptoPP::HexDecoder decoder(
      new CryptoPP::LegacyDecryptorWithMAC(passphrase, new CryptoPP::StringSink(result)));
  decoder.Put(reinterpret_cast<const CryptoPP::byte*>(digits.data()), digits.size());
  decoder.MessageEnd();
  return result;
}

std::string enENDE(const char* text) { return underBuiltInPassphrase(vcEncryptString, text); }

std::string deENDE(const char* hex) { return underBuiltInPassphrase(vcDecryptString, hex); }

int enENDE_P(const char* text, char* out, int size) {
  if (!out || size < 1) return 0;
  out[0] = 0;
  // enENDE never throws and gives an empty text on failure.
  const std::string hex = enENDE(text);
  const std::size_t n = std::min(hex.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, hex.data(), n);
  out[n] = 0;
  out[size - 1] = 0;
  return static_cast<int>(n);
}

std::string deXOR(const char* text) {
  std::string result = orEmpty(text);
  for (char& c : result) c = static_cast<char>(c ^ kXorByte);
  return result;
}
