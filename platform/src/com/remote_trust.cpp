// Known hosts and the client certificate of an account (its own hive), and
// the machine's trusted client keys (HKLM, root only).
#include "platform/com/remote_trust.h"

#include <unistd.h>

#include <mutex>

#include "platform/accounts.h"
#include "platform/text.h"
#include "reg_key.h"
#include "remoting/credentials.h"
#include "remoting/tls.h"

namespace vw::com {

namespace {

// Here a value's name is a certificate fingerprint and its text the account that the certificate
// stands for.
constexpr const char16_t* kTrustedClientsKey = u"SOFTWARE\\Velmora\\Remoting\\TrustedClients";
// Here a value's name is the host_port string and its text the host's PEM.
constexpr const char16_t* kKnownHostsKey = u"SOFTWARE\\Velmora\\Remoting\\KnownHosts";
constexpr const char16_t* kClientCertificateKey = u"SOFTWARE\\Velmora\\Remoting\\ClientCertificate";

std::u16string wide(const std::string& s) { return platform::utf8_to_utf16(s); }
std::string narrow(const std::u16string& s) { return platform::utf16_to_utf8(s); }

// A missing key, a missing value and a value that is not text all give false, and `value` is then
// left as it was.
bool read_text(HKEY root, const char16_t* key, const std::u16string& name, std::string& value) {
  RegKey k;
  std::u16string v;
  if (!k.open(root, key) || !k.get(name.c_str(), v)) return false;
  value = narrow(v);
  return true;
}

// Removes value `name` of `key`: S_OK, S_FALSE when it was not there.
HRESULT delete_value(HKEY root, const char16_t* key, const std::u16string& name) {
  HKEY k = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, key, 0, KEY_ALL_ACCESS, &k);
  // A key that was never created holds no values, so this counts as "not there" and not as a
  // failure.
  if (rc == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (rc != 0) return HRESULT_FROM_WIN32(rc);
  rc = RegDeleteValueW(k, name.c_str());
  RegCloseKey(k);
  return rc == 0 ? S_OK : rc == ERROR_FILE_NOT_FOUND ? S_FALSE : HRESULT_FROM_WIN32(rc);
}

// Creates the key when it is missing and replaces a value of the same name. Success comes back as
// S_OK, since HRESULT_FROM_WIN32 maps 0 to it.
HRESULT write_text(HKEY root, const char16_t* key, const std::u16string& name, const std::string& value) {
  HKEY k = nullptr;
  LSTATUS rc = RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (rc != 0) return HRESULT_FROM_WIN32(rc);
  const std::u16string v = wide(value);
  rc = RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                      static_cast<DWORD>((v.size() + 1) * 2));
  RegCloseKey(k);
  return HRESULT_FROM_WIN32(rc);
}

}  // namespace

std::string certificate_fingerprint(const std::string& pem) { return rpc::tls::key_fingerprint(pem); }

// The fingerprint is the value's name, so trusting the same certificate for another account
// replaces the first account; one fingerprint never maps to two.
HRESULT trust_client(const std::string& certificate_pem, const std::string& account) {
  const std::string fingerprint = certificate_fingerprint(certificate_pem);
  // The account layer's database: the machine root's own when it has one.
  if (fingerprint.empty() || !platform::unix_user_named(account)) return E_INVALIDARG;
  return write_text(HKEY_LOCAL_MACHINE, kTrustedClientsKey, wide(fingerprint), account);
}

HRESULT untrust_client(const std::string& fingerprint_or_pem) {
  std::string fingerprint = certificate_fingerprint(fingerprint_or_pem);
  // Input that yields no fingerprint as a PEM is taken to be a fingerprint already, so a name
  // listed by trusted_clients() can be passed in directly.
  if (fingerprint.empty()) fingerprint = fingerprint_or_pem;
  return delete_value(HKEY_LOCAL_MACHINE, kTrustedClientsKey, wide(fingerprint));
}

std::vector<TrustedClient> trusted_clients() {
  std::vector<TrustedClient> out;
  RegKey k;
  if (!k.open(HKEY_LOCAL_MACHINE, kTrustedClientsKey)) return out;
  for (const std::u16string& name : k.value_names()) {
    std::u16string account;
    // An entry whose value is not text, or that was removed since the names were listed, is left
    // out.
    if (k.get(name.c_str(), account)) out.push_back({narrow(name), narrow(account)});
  }
  return out;
}

// Gives the stored certificate, or with `make` creates and stores one. S_FALSE means that there is
// none and none was asked for. Use `pem` only on S_OK: the lookup may fill it before finding that
// the key is missing.
HRESULT client_certificate(std::string& pem, bool make) {
  static std::mutex mutex;  // one certificate even when two threads ask at once
  // Held from the lookup through both writes, so a second thread finds the pair that the first one
  // stored.
  std::lock_guard lock(mutex);
  std::string key;
  if (rpc::credentials::client_key(pem, key)) return S_OK;
  if (!make) return S_FALSE;
  const auto self = platform::unix_user_of_uid(::geteuid());
  // A uid without an account entry still gets a name, such as "uid1000".
  const std::string name = self ? self->name : "uid" + std::to_string(::geteuid());
  std::string cert;
  if (!rpc::tls::make_client_certificate(name, cert, key)) return E_FAIL;
  // The key first: a certificate without its key is never left behind.
  HRESULT hr = write_text(HKEY_CURRENT_USER, kClientCertificateKey, u"Key", key);
  if (SUCCEEDED(hr)) hr = write_text(HKEY_CURRENT_USER, kClientCertificateKey, u"Certificate", cert);
  if (FAILED(hr)) return hr;
  // Handed out only once both parts are stored, so a caller never gets a new certificate that the
  // next lookup would not find.
  pem = cert;
  return S_OK;
}

// Lists the fingerprint of each stored PEM; the PEM itself is what known_host() returns.
std::vector<KnownHost> known_hosts() {
  std::vector<KnownHost> out;
  RegKey k;
  if (!k.open(HKEY_CURRENT_USER, kKnownHostsKey)) return out;
  for (const std::u16string& name : k.value_names()) {
    std::u16string pem;
    if (k.get(name.c_str(), pem)) out.push_back({narrow(name), certificate_fingerprint(narrow(pem))});
  }
  return out;
}

// S_FALSE means that the host was not remembered. After a removal, known_host() gives an empty
// string for it.
HRESULT forget_host(const std::string& host_port) {
  return delete_value(HKEY_CURRENT_USER, kKnownHostsKey, wide(host_port));
}

namespace rpc::credentials {

// An empty string means that the host is not known, so callers need no separate error.
std::string known_host(const std::string& host_port) {
  std::string pem;
  return read_text(HKEY_CURRENT_USER, kKnownHostsKey, wide(host_port), pem) ? pem : std::string();
}

// Replaces any PEM remembered for the same `host_port`.
bool remember_host(const std::string& host_port, const std::string& pem) {
  return SUCCEEDED(write_text(HKEY_CURRENT_USER, kKnownHostsKey, wide(host_port), pem));
}

// True only when both parts are there and not empty. If client_certificate() stored the key but
// failed on the certificate, this gives false, and the next call with `make` writes a new pair
// over the half one.
bool client_key(std::string& cert_pem, std::string& key_pem) {
  return read_text(HKEY_CURRENT_USER, kClientCertificateKey, u"Certificate", cert_pem) &&
         read_text(HKEY_CURRENT_USER, kClientCertificateKey, u"Key", key_pem) && !cert_pem.empty() &&
         !key_pem.empty();
}

// Goes from certificate to fingerprint, to the account trusted for it, to that account's present
// uid and groups. The registry is read on every call, so trust_client() and untrust_client() take
// effect from the next call on. `out` is written only when true is returned.
bool trusted_caller(const std::string& cert_pem, const std::string& address, CallerIdentity& out) {
  const std::string fingerprint = certificate_fingerprint(cert_pem);
  std::string account;
  if (fingerprint.empty() || !read_text(HKEY_LOCAL_MACHINE, kTrustedClientsKey, wide(fingerprint), account))
    return false;
  // Its groups come from the same account layer as a local caller's account.
  const auto user = platform::unix_user_named(account);
  // An account deleted after its client was trusted is refused here, although the registry entry
  // is still there.
  if (!user) return false;
  out = local_identity(user->uid, user->gid, 0, user->groups);
  // Set after local_identity(), whose result replaces the whole of `out`.
  out.remote = true;
  out.address = address;
  return true;
}

}  // namespace rpc::credentials

}  // namespace vw::com
