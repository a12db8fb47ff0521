#pragma once
// Who is who between machines.
//
// Servers: a caller over TCP is ANONYMOUS LOGON unless it proves an account:
// its certificate's key is on the machine's list of trusted client keys,
// which maps each key to a Unix account (HKLM\SOFTWARE\Velmora\Remoting\TrustedClients:
// value name the key's fingerprint, data the account name;
// HKLM is written by root only), and it signs the server's challenge with
// that key.  The caller then has that account's identity, as a remote
// caller, and the launch and access lists decide as for any account.
//
// Clients: each account keeps, in its own registry hive
// (HKCU\SOFTWARE\Velmora\Remoting):
// - KnownHosts: the certificate of every server it has reached, by
//   "host:port".  The first connection to a server trusts the certificate
//   the server presents and keeps it; later connections trust only that one.
//   A server whose key differs from the kept one is refused with
//   SEC_E_WRONG_PRINCIPAL (and a line on standard error naming the server);
//   forget_host removes the kept one when the change was intended.
// - ClientCertificate: the account's own key and certificate, made by
//   client_certificate(make = true).  A client with one proves its account
//   to every server it reaches; the server's administrator trusts it with
//   trust_client.
//
// Fingerprints are the SHA-256 of a certificate's public key, in hex.
#include <string>
#include <vector>

#include "platform/com/objbase.h"

// A server whose key is not the one the client kept for it.
inline constexpr HRESULT SEC_E_WRONG_PRINCIPAL = static_cast<HRESULT>(0x80090322);

namespace vw::com {

// The fingerprint of the certificate in `pem`; empty when there is none.
PLATFORM_API std::string certificate_fingerprint(const std::string& pem);

// The machine's trusted client keys (root only: the list is in HKLM).
struct TrustedClient {
  std::string fingerprint;
  std::string account;
};
// E_INVALIDARG: no certificate in `pem`, or no such account;
// E_ACCESSDENIED: not root.
PLATFORM_API HRESULT trust_client(const std::string& certificate_pem, const std::string& account);
// `fingerprint` or a certificate; S_FALSE when it was not on the list.
PLATFORM_API HRESULT untrust_client(const std::string& fingerprint_or_pem);
PLATFORM_API std::vector<TrustedClient> trusted_clients();

// This account's client certificate (PEM); with `make`, made when missing.
// S_FALSE: there is none and `make` was not asked.
PLATFORM_API HRESULT client_certificate(std::string& pem, bool make);

// This account's known hosts.
struct KnownHost {
  std::string host;  // "name:port"
  std::string fingerprint;
};
PLATFORM_API std::vector<KnownHost> known_hosts();
// S_FALSE when `host_port` was not known.
PLATFORM_API HRESULT forget_host(const std::string& host_port);

}  // namespace vw::com
