// The machine certificate and the TLS contexts built on it.
#include "tls.h"

#include <fcntl.h>
#include <poll.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/machine_root.h"

namespace vw::com::rpc::tls {

namespace {

// Makes this machine's key and self-signed certificate, keeps them as PEM files and builds TLS
// contexts from them. ensure_machine_certificate has to succeed before server_context is first
// used, because that reads both files once and keeps the result for the life of the process. On
// the client side, the PEM that fetch_server_certificate returns can go to pinned_context, which
// trusts only that certificate. Account proofs go through proof_message, then sign on one side and
// verify on the other. Certificates travel between these functions as PEM text, and an empty
// string or vector means failure.
std::string tls_dir() { return platform::machine_path("com/tls"); }
std::string key_path() { return tls_dir() + "/machine.key"; }
std::string cert_path() { return tls_dir() + "/machine.crt"; }

// The last byte of the buffer is never offered to gethostname, so a name cut short is still
// terminated. A failed call or an empty name gives "localhost".
std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
  return buf;
}

bool write_file(const std::string& path, const std::string& data, mode_t mode) {
  return platform::replace_file(path, data, int(mode)) == 0;
}

// The BIO keeps ownership of the memory `data` points to, so the text is copied out and must be
// taken before BIO_free.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// A new P-256 key and a self-signed certificate for `cn`; `extensions` as
// OpenSSL's configuration names them.
bool make_self_signed(const std::string& cn, const std::vector<std::pair<int, std::string>>& extensions,
                      std::string& cert_pem, std::string& key_pem) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return false;
  X509* x = X509_new();
  bool ok = x != nullptr;
  if (ok) {
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(x, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial fits eight bytes as a positive DER integer; a first byte
    // of 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    // Starting an hour back keeps the certificate valid for a peer whose clock is slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 20L * 365 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    // Subject and issuer are the same name because the certificate is signed with its own key.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto& [nid, value] : extensions) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      // X509_add_ext stores a copy, so `ext` is freed here either way. After one failure `ok`
      // stays false and the certificate is not signed.
      ok = ok && ext && X509_add_ext(x, ext, -1);
      if (ext) X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field and extension set above.
    ok = ok && X509_sign(x, key, EVP_sha256()) > 0;
  }
  if (ok) {
    BIO* kb = BIO_new(BIO_s_mem());
    BIO* cb = BIO_new(BIO_s_mem());
    // No cipher is given, so the key's PEM is not encrypted; generate() relies on file mode 0600
    // for it.
    ok = PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr) && PEM_write_bio_X509(cb, x);
    key_pem = bio_text(kb);
    cert_pem = bio_text(cb);
    BIO_free(kb);
    BIO_free(cb);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

bool generate() {
  std::string host = host_name();
  std::string san = "DNS:" + host + ",DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1,IP:::1";
  std::string key_pem, cert_pem;
  bool ok = make_self_signed(host,
                             {{NID_subject_alt_name, san},
                              {NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,digitalSignature,keyCertSign"}},
                             cert_pem, key_pem);
  // The key first: a certificate without its key is never left behind.
  return ok && write_file(key_path(), key_pem, 0600) && write_file(cert_path(), cert_pem, 0644);
}

// Returns null when `pem` holds no readable certificate; otherwise the caller frees the result.
X509* parse_certificate(const std::string& pem) {
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  return x;
}

std::string pem_of(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  std::string pem = b && PEM_write_bio_X509(b, x) ? bio_text(b) : std::string();
  BIO_free(b);
  return pem;
}

// SHA-256 of a certificate's SubjectPublicKeyInfo.
std::vector<unsigned char> key_digest(X509* x) {
  // Starting from null makes i2d_X509_PUBKEY allocate the buffer itself, which is why OPENSSL_free
  // releases it.
  unsigned char* der = nullptr;
  int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
  if (n <= 0) return {};
  std::vector<unsigned char> digest(SHA256_DIGEST_LENGTH);
  SHA256(der, static_cast<std::size_t>(n), digest.data());
  OPENSSL_free(der);
  return digest;
}

std::string common_name(X509* x) {
  char buf[256] = {};
  int n = X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool ensure_machine_certificate() {
  // The mutex orders the threads of this process; the file lock below orders processes.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (::access(cert_path().c_str(), R_OK) == 0 && ::access(key_path().c_str(), R_OK) == 0) return true;
  if (!platform::make_directories(tls_dir(), 0755)) return false;
  // Several processes may start at once: one makes the certificate.
  std::string lock_path = tls_dir() + "/.lock";
  // The lock file is left in place afterwards, so that all processes lock the same file.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::flock(fd, LOCK_EX);
  // Another process may have made the pair while this one waited for the lock. Without the second
  // look its key would be replaced by a new one.
  bool ok = (::access(cert_path().c_str(), R_OK) == 0 && ::access(key_path().c_str(), R_OK) == 0) || generate();
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return ok;
}

std::string machine_certificate() {
  // Needs only the certificate file, so it also works for an account that may not read the key.
  return ::access(cert_path().c_str(), R_OK) == 0 ? read_file(cert_path()) : std::string();
}

kj::TlsContext& server_context() {
  // These statics are set up once, in this order, at the first call. Files replaced later are not
  // seen until the process restarts.
  static kj::TlsPrivateKey key(read_file(key_path()));
  static kj::TlsCertificate cert(read_file(cert_path()));
  static kj::TlsKeypair pair{key, cert};
  static kj::TlsContext context = [] {
    kj::TlsContext::Options options;
    options.useSystemTrustStore = false;
    // Clients are not asked for a certificate in the handshake; their accounts are proved with
    // signatures checked by verify().
    options.verifyClients = false;
    options.defaultKeypair = pair;
    return options;
  }();
  return context;
}

kj::Own<PinnedContext> pinned_context(const std::string& pinned_pem) {
  auto pinned = kj::heap<PinnedContext>();
  X509* x = parse_certificate(pinned_pem);
  // `context` is still null here, so a caller must test it before use.
  if (!x) return pinned;
  pinned->name = common_name(x);
  X509_free(x);
  pinned->trusted.emplace_back(kj::StringPtr(pinned_pem.c_str()));
  kj::TlsContext::Options options;
  options.useSystemTrustStore = false;
  options.trustedCertificates = kj::arrayPtr(pinned->trusted.data(), pinned->trusted.size());
  pinned->context = kj::heap<kj::TlsContext>(kj::mv(options));
  return pinned;
}

std::string fetch_server_certificate(int fd, const std::string& host, int timeout_ms) {
  // The handshake as a whole ends by the deadline, however slowly the peer
  // answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string pem;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
  if (ssl) {
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);  // only looked at, never trusted here
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set_fd(ssl, fd);
    while (true) {
      // Each call resumes the handshake where the last one stopped for want of data or buffer
      // space.
      int rc = SSL_connect(ssl);
      if (rc == 1) {
        if (X509* x = SSL_get_peer_certificate(ssl)) {
          pem = pem_of(x);
          X509_free(x);
        }
        break;
      }
      int err = SSL_get_error(ssl, rc);
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
      // The time left is worked out anew each round: with a timeout of 5000 ms and 1200 ms spent,
      // poll waits at most 3800 ms.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    }
  }
  // SSL_set_fd leaves the descriptor with its caller, so SSL_free does not close it and the close
  // below is needed.
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return pem;
}

std::string key_fingerprint(const std::string& pem) {
  X509* x = parse_certificate(pem);
  if (!x) return {};
  std::vector<unsigned char> digest = key_digest(x);
  X509_free(x);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte gives two lower-case digits, high half first: 0xA7 becomes "a7", and a whole digest
  // 64 characters.
  for (unsigned char c : digest) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool make_client_certificate(const std::string& name, std::string& cert_pem, std::string& key_pem) {
  return make_self_signed(name,
                          {{NID_basic_constraints, "critical,CA:FALSE"},
                           {NID_key_usage, "critical,digitalSignature"},
                           {NID_ext_key_usage, "clientAuth"}},
                          cert_pem, key_pem);
}

std::vector<unsigned char> proof_message(const std::vector<unsigned char>& nonce, const std::string& server_cert_pem) {
  static const char kPurpose[] = "wall remoting client proof v1";
  // sizeof counts the terminating zero, which stays in the message as a separator. The layout is
  // purpose, nonce, key digest: with a 32-byte nonce, 30 + 32 + 32 = 94 bytes. Both sides must
  // build it identically, so any change here breaks proofs between old and new programs.
  std::vector<unsigned char> m(kPurpose, kPurpose + sizeof kPurpose);
  m.insert(m.end(), nonce.begin(), nonce.end());
  X509* x = parse_certificate(server_cert_pem);
  // The empty result cannot be signed by mistake: sign and verify both refuse an empty message.
  if (!x) return {};
  std::vector<unsigned char> digest = key_digest(x);
  X509_free(x);
  if (digest.empty()) return {};
  m.insert(m.end(), digest.begin(), digest.end());
  return m;
}

bool sign(const std::string& key_pem, const std::vector<unsigned char>& message, std::vector<unsigned char>& signature) {
  BIO* b = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = b ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t n = 0;
  bool ok = key && md && !message.empty() && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(md, nullptr, &n, message.data(), message.size()) == 1;
  // The first EVP_DigestSign call only reported the largest size. An ECDSA signature can come out
  // shorter, so the vector is cut to the real length after the second.
  if (ok) {
    signature.resize(n);
    ok = EVP_DigestSign(md, signature.data(), &n, message.data(), message.size()) == 1;
    signature.resize(n);
  }
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  return ok;
}

bool verify(const std::string& cert_pem, const std::vector<unsigned char>& message,
            const std::vector<unsigned char>& signature) {
  X509* x = parse_certificate(cert_pem);
  EVP_PKEY* key = x ? X509_get_pubkey(x) : nullptr;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // The comparison with 1 matters: OpenSSL may return a negative number for an error, which would
  // otherwise count as true.
  bool ok = key && md && !message.empty() && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  X509_free(x);
  return ok;
}

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> b(n);
  // On failure the vector is emptied, so a caller must check the size before using the bytes as a
  // challenge.
  if (RAND_bytes(b.data(), static_cast<int>(n)) != 1) b.clear();
  return b;
}

}  // namespace vw::com::rpc::tls
