/*
 * Checks the string cipher functions in two ways: against each other, and against a second
 * implementation built here on Crypto++ primitives. independentDecipher reads what the tested code
 * writes and independentEncipher writes what it must read, so a mistake made alike in both tested
 * directions still shows. Both helpers get their key material from deriveKey and their MAC from
 * macOf, which rest on mash and sha1. The remaining tests cover damaged, empty and null input,
 * output buffer limits and the XOR function.
 */
#include "vguard/string_cipher.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/des.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// An independent reading of the cipher text layout, built from the bare
// primitives (DES-EDE2 in CBC mode, SHA-1, HMAC-SHA1):
//   salt (8) | CBC( key check (8) | plain | HMAC-SHA1(plain) (20) | PKCS pad )
//   key (16) and IV (8) = mash(passphrase | salt, 24 bytes, 200 rounds)
//   key check = first 8 bytes of SHA-1(passphrase | salt)
//   MAC key = mash(passphrase, 16 bytes, 1 round)
// mash: block i of the output is SHA-1(i as 2 bytes big-endian | input); each
// further round hashes the whole previous output the same way.
Bytes sha1(const Bytes& a, const Bytes& b = {}) {
  CryptoPP::SHA1 h;
  h.Update(a.data(), a.size());
  h.Update(b.data(), b.size());
  Bytes d(CryptoPP::SHA1::DIGESTSIZE);
  h.Final(d.data());
  return d;
}

Bytes mash(const Bytes& in, std::size_t outLen, int rounds) {
  // Rounds up to whole 20-byte digests: 24 bytes need a 40-byte buffer, 16 need 20. The surplus
  // takes part in the later rounds and is cut off only at the end.
  const std::size_t bufLen = (outLen + 19) / 20 * 20;
  Bytes out(bufLen);
  auto hashBlocks = [&](const Bytes& input, std::size_t upTo) {
    for (std::size_t i = 0; i < upTo; i += 20) {
      // The two-byte prefix is the block's byte offset, not its ordinal: a 40-byte buffer uses 00
      // 00 and then 00 14.
      const Bytes d = sha1({static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)}, input);
      std::copy(d.begin(), d.end(), out.begin() + static_cast<long>(i));
    }
  };
  hashBlocks(in, outLen);
  // Counts from 1 because the call above was the first round. The copy matters: hashBlocks writes
  // into out, so without it the second block would hash a first block that was already replaced.
  for (int r = 1; r < rounds; ++r) hashBlocks(Bytes(out), bufLen);
  out.resize(outLen);
  return out;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes hexDecode(const std::string& hex) {
  Bytes b;
  // Takes digits in pairs, in either case; a single digit left at the end is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

std::string hexEncode(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}

Bytes macOf(const Bytes& plain, const std::string& pass) {
  // The MAC key depends on the passphrase alone, so unlike the cipher key it does not change with
  // the salt.
  const Bytes macKey = mash(bytesOf(pass), 16, 1);
  CryptoPP::HMAC<CryptoPP::SHA1> hmac(macKey.data(), macKey.size());
  Bytes mac(20);
  hmac.CalculateDigest(mac.data(), plain.data(), plain.size());
  return mac;
}

struct KeyIv {
  Bytes key, iv, check;
};
KeyIv deriveKey(const std::string& pass, const Bytes& salt) {
  Bytes passSalt = bytesOf(pass);
  passSalt.insert(passSalt.end(), salt.begin(), salt.end());
  // One 24-byte result supplies both values: bytes 0 to 15 are the key, bytes 16 to 23 the IV.
  const Bytes keyIv = mash(passSalt, 24, 200);
  Bytes check = sha1(passSalt);
  check.resize(8);
  return {Bytes(keyIv.begin(), keyIv.begin() + 16), Bytes(keyIv.begin() + 16, keyIv.end()), check};
}

std::optional<std::string> independentDecipher(const std::string& hex, const std::string& pass) {
  Bytes c = hexDecode(hex);
  // The shortest body belongs to an empty text: 8 check bytes, 20 MAC bytes and 4 of padding make
  // 32. After the salt only whole 8-byte DES blocks are accepted.
  if (c.size() < 8 + 32 || (c.size() - 8) % 8 != 0) return std::nullopt;
  const Bytes salt(c.begin(), c.begin() + 8);
  const KeyIv k = deriveKey(pass, salt);
  CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Decryption des(k.key.data(), k.key.size(), k.iv.data());
  Bytes body(c.size() - 8);
  des.ProcessData(body.data(), c.data() + 8, body.size());
  const unsigned pad = body.back();
  if (pad < 1 || pad > 8) return std::nullopt;
  body.resize(body.size() - pad);
  // Comparing the key check first turns away a wrong passphrase before the MAC is computed.
  if (!std::equal(k.check.begin(), k.check.end(), body.begin())) return std::nullopt;
  const Bytes plain(body.begin() + 8, body.end() - 20);
  if (macOf(plain, pass) != Bytes(body.end() - 20, body.end())) return std::nullopt;
  return std::string(plain.begin(), plain.end());
}

// The caller supplies the salt, so the same arguments give the same cipher text on every run.
std::string independentEncipher(const std::string& text, const std::string& pass, const Bytes& salt) {
  const KeyIv k = deriveKey(pass, salt);
  Bytes body = k.check;
  const Bytes plain = bytesOf(text);
  const Bytes mac = macOf(plain, pass);
  body.insert(body.end(), plain.begin(), plain.end());
  body.insert(body.end(), mac.begin(), mac.end());
  // Padding is 1 to 8 bytes, a full block when the body already ends on a boundary. "Wall
  // operators" gives 8 + 14 + 20 = 42 bytes, so six bytes of value 6 bring it to 48.
  const unsigned char pad = static_cast<unsigned char>(8 - body.size() % 8);
  body.insert(body.end(), pad, pad);
  CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Encryption des(k.key.data(), k.key.size(), k.iv.data());
  Bytes out = salt;
  out.resize(8 + body.size());
  des.ProcessData(out.data() + 8, body.data(), body.size());
  return hexEncode(out);
}

// 28 is the key check plus the MAC, and the added 1 is there because padding is never empty. One
// character gives 29 / 8 + 1 = 4 blocks, so 8 + 32 = 40 bytes or 80 digits.
std::size_t expectedHexLength(std::size_t plainLength) { return 2 * (8 + 8 * ((plainLength + 28) / 8 + 1)); }

// The last entry needs its explicit length of 10, or the string would be built only up to the NUL.
const std::vector<std::string> kTexts = {"a", "Operators", "\xD1\xF2\xE5\xED\xE0 (cp1251)", std::string(200, 'x'),
                                         std::string("nul\0inside", 10)};

}  // namespace

TEST(StringCipher, RoundTripsAndSaltsEveryEncryption) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    const std::string a = enENDE(text.c_str());
    const std::string b = enENDE(text.c_str());
    // C strings: the text ends at its first NUL.
    const std::string cText = text.c_str();
    // Equal texts must give different cipher texts, which holds only if the salt changes between
    // calls.
    EXPECT_NE(a, b);
    EXPECT_EQ(deENDE(a.c_str()), cText);
    EXPECT_EQ(deENDE(b.c_str()), cText);
    EXPECT_EQ(vcDecryptString(vcEncryptString(text.c_str(), "other").c_str(), "other"), cText);
  }
}

TEST(StringCipher, CipherTextIsUpperCaseHexOfTheDocumentedLength) {
  // Starts at 0 because vcEncryptString turns an empty text into a full 80 digits, whereas enENDE
  // returns an empty string for it. Going to 40 crosses several block boundaries, the first at 4
  // characters.
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string hex = vcEncryptString(std::string(n, 'p').c_str(), "pass");
    EXPECT_EQ(hex.size(), expectedHexLength(n)) << n;
    for (char c : hex) ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << hex;
  }
  // Passwords of 20 to 27 characters give the setup tool's 128 digits.
  EXPECT_EQ(enENDE(std::string(20, 'w').c_str()).size(), 128u);
  EXPECT_EQ(enENDE(std::string(27, 'w').c_str()).size(), 128u);
}

TEST(StringCipher, IndependentDecipherReadsTheCipherText) {
  for (const std::string& text : kTexts) {
    const std::string cText = text.c_str();
    const std::string hex = vcEncryptString(text.c_str(), "wall passphrase");
    EXPECT_EQ(independentDecipher(hex, "wall passphrase"), cText);
    // A passphrase differing only in the case of its last letter must be refused, not yield
    // altered text.
    EXPECT_EQ(independentDecipher(hex, "wall passphrasE"), std::nullopt);
  }
}

TEST(StringCipher, ReadsCipherTextMadeIndependently) {
  const Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string hex = independentEncipher("Wall operators", "wall passphrase", salt);
  EXPECT_EQ(vcDecryptString(hex.c_str(), "wall passphrase"), "Wall operators");
  // The tested code writes upper case but must read lower-case digits too.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(vcDecryptString(hex.c_str(), "wall passphrase"), "Wall operators");
}

TEST(StringCipher, DamagedOrForeignCipherTextGivesEmptyResult) {
  const std::string good = enENDE("Operators");
  ASSERT_EQ(deENDE(good.c_str()), "Operators");
  // Swaps one digit for a different one that is still hexadecimal, so the damage must be found by
  // decryption and not by the digit parser.
  auto changedAt = [&](std::size_t i) {
    std::string s = good;
    s[i] = s[i] == '0' ? '1' : '0';
    return s;
  };
  // "Operators" gives 96 digits. Dropping 16 removes exactly one cipher block and leaves 40 bytes,
  // a length that is still valid, so only the decrypted content can reveal the loss.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not hex", "Operators"},
      {"another passphrase", vcEncryptString("Operators", "another")},
      {"digit changed in the salt", changedAt(3)},
      {"digit changed in the middle", changedAt(good.size() / 2)},
      {"last digit changed", changedAt(good.size() - 1)},
      {"one byte short", good.substr(0, good.size() - 2)},
      {"odd digit count", good.substr(0, good.size() - 1)},
      {"one block short", good.substr(0, good.size() - 16)},
      {"space inside", good.substr(0, 10) + " " + good.substr(10)},
      {"dash inside", good.substr(0, 10) + "-" + good.substr(10)},
  };
  for (const auto& [what, hex] : cases) {
    SCOPED_TRACE(what);
    // The same damage shows in two ways: deENDE returns an empty string, while vcDecryptString
    // throws. Callers of deENDE therefore cannot tell a failure from an empty text.
    EXPECT_EQ(deENDE(hex.c_str()), "");
    EXPECT_THROW(vcDecryptString(hex.c_str(), "VgRd-never-used"), CryptoPP::Exception);
  }
}

TEST(StringCipher, EmptyOrNullInputGivesEmptyResult) {
  EXPECT_EQ(enENDE(""), "");
  EXPECT_EQ(enENDE(nullptr), "");
  EXPECT_EQ(deENDE(""), "");
  EXPECT_EQ(deENDE(nullptr), "");
  EXPECT_THROW(vcEncryptString("x", nullptr), CryptoPP::Exception);
}

TEST(StringCipher, EnENDE_PCopiesWhatFitsWithATerminator) {
  // The size argument includes the terminator and the return value does not: with 80 digits in
  // full, a buffer of 80 receives 79 and one of 81 receives them all.
  const std::size_t full = expectedHexLength(1);  // "a"
  struct Case {
    const char* text;
    int size;
    int written;
  } cases[] = {
      {"a", 1, 0},
      {"a", 2, 1},
      {"a", 10, 9},
      {"a", static_cast<int>(full), static_cast<int>(full) - 1},
      {"a", static_cast<int>(full) + 1, static_cast<int>(full)},
      {"a", 300, static_cast<int>(full)},
      {"", 300, 0},
      {nullptr, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // One byte more than the function is told about serves as a guard; '#' is neither a hex digit
    // nor a terminator, so an overrun is noticed.
    std::string out(static_cast<std::size_t>(c.size) + 1, '#');
    EXPECT_EQ(enENDE_P(c.text, out.data(), c.size), c.written);
    EXPECT_EQ(std::strlen(out.c_str()), static_cast<std::size_t>(c.written));
    EXPECT_EQ(out[static_cast<std::size_t>(c.size)], '#');  // nothing past the buffer
    // A shortened copy is not decipherable, so only the cases that hold every digit are read back.
    if (c.written == static_cast<int>(full)) {
      EXPECT_EQ(deENDE(out.c_str()), "a");
    }
  }
  // With a size of zero or less not even a terminator may be written.
  char untouched[4] = "###";
  EXPECT_EQ(enENDE_P("a", untouched, 0), 0);
  EXPECT_EQ(enENDE_P("a", untouched, -5), 0);
  EXPECT_STREQ(untouched, "###");
  EXPECT_EQ(enENDE_P("a", nullptr, 10), 0);
}

TEST(StringCipher, DeXorCombinesEveryByteWithOneConstant) {
  const std::string text = "Operators 1251 \xFF\x80";
  const std::string once = deXOR(text.c_str());
  ASSERT_EQ(once.size(), text.size());
  // The constant is recovered from the first byte, so the test holds for whatever nonzero value
  // the function uses.
  const char key = static_cast<char>(once[0] ^ text[0]);
  EXPECT_NE(key, 0);
  for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(static_cast<char>(once[i] ^ text[i]), key);
  // A second pass restores the text. It reads a C string, so this relies on no byte of the text
  // equalling the constant: such a byte would become NUL and end the input early.
  EXPECT_EQ(deXOR(once.c_str()), text);
  EXPECT_EQ(deXOR(""), "");
  EXPECT_EQ(deXOR(nullptr), "");
}
