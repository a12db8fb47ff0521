// The machine certificate and the TLS contexts built on it.
#include "tls.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/machine_root.h"

namespace vw::com::rpc::tls {

namespace {

std::string tls_dir() { return platform::machine_path("com/tls"); }
std::string key_path() { return tls_dir() + "/machine.key"; }
std::string cert_path() { return tls_dir() + "/machine.crt"; }

std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
  return buf;
}

bool write_file(const std::string& path, const std::string& data, mode_t mode) {
  return platform::replace_file(path, data, int(mode)) == 0;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

bool generate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return false;
  X509* x = X509_new();
  bool ok = x != nullptr;
  std::string host = host_name();
  if (ok) {
    X509_set_version(x, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 20L * 365 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    std::string san = "DNS:" + host + ",DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1,IP:::1";
    const std::pair<int, std::string> exts[] = {{NID_subject_alt_name, san},
                                                {NID_basic_constraints, "critical,CA:TRUE"},
                                                {NID_key_usage, "critical,digitalSignature,keyCertSign"}};
    for (auto& [nid, value] : exts) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      ok = ok && ext && X509_add_ext(x, ext, -1);
      if (ext) X509_EXTENSION_free(ext);
    }
    ok = ok && X509_sign(x, key, EVP_sha256()) > 0;
  }
  std::string key_pem, cert_pem;
  if (ok) {
    BIO* kb = BIO_new(BIO_s_mem());
    BIO* cb = BIO_new(BIO_s_mem());
    ok = PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr) && PEM_write_bio_X509(cb, x);
    key_pem = bio_text(kb);
    cert_pem = bio_text(cb);
    BIO_free(kb);
    BIO_free(cb);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  // The key first: a certificate without its key is never left behind.
  return ok && write_file(key_path(), key_pem, 0600) && write_file(cert_path(), cert_pem, 0644);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool ensure_machine_certificate() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (::access(cert_path().c_str(), R_OK) == 0 && ::access(key_path().c_str(), R_OK) == 0) return true;
  if (!platform::make_directories(tls_dir(), 0755)) return false;
  // Several processes may start at once: one makes the certificate.
  std::string lock_path = tls_dir() + "/.lock";
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::flock(fd, LOCK_EX);
  bool ok = (::access(cert_path().c_str(), R_OK) == 0 && ::access(key_path().c_str(), R_OK) == 0) || generate();
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return ok;
}

bool ensure_client_trust() {
  return ::access(cert_path().c_str(), R_OK) == 0 || ensure_machine_certificate();
}

kj::TlsContext& server_context() {
  static kj::TlsPrivateKey key(read_file(key_path()));
  static kj::TlsCertificate cert(read_file(cert_path()));
  static kj::TlsKeypair pair{key, cert};
  static kj::TlsContext context = [] {
    kj::TlsContext::Options options;
    options.useSystemTrustStore = false;
    options.verifyClients = false;
    options.defaultKeypair = pair;
    return options;
  }();
  return context;
}

kj::TlsContext& client_context() {
  static std::vector<kj::TlsCertificate> trusted = [] {
    std::vector<kj::TlsCertificate> certs;
    certs.emplace_back(read_file(cert_path()));
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(tls_dir() + "/trusted", ec))
      if (entry.path().extension() == ".pem") certs.emplace_back(read_file(entry.path().string()));
    return certs;
  }();
  static kj::TlsContext context = [] {
    kj::TlsContext::Options options;
    options.useSystemTrustStore = false;
    options.trustedCertificates = kj::arrayPtr(trusted.data(), trusted.size());
    return options;
  }();
  return context;
}

}  // namespace vw::com::rpc::tls
