#pragma once
// TLS between machines and the keys behind it.
//
// Each machine has one self-signed certificate, made with OpenSSL at first
// use under <machine root>/com/tls/ (machine.key, owner-only, and
// machine.crt) for this host's name, "localhost", 127.0.0.1 and ::1.
// Servers present it.  A client pins the certificate of each server it
// reaches (the account's known hosts, trust on first use) and trusts only
// that one on the connection.  A client whose account has a certificate of
// its own proves its account inside the connection: it signs the server's
// challenge and the server's key with its key (see credentials.h).
#include <kj/compat/tls.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vw::com::rpc::tls {

// Makes the machine certificate when it is missing; false when it cannot.
bool ensure_machine_certificate();
// The machine certificate (PEM), empty when there is none.
std::string machine_certificate();
// The server side's context, with the machine certificate.
kj::TlsContext& server_context();

// A client context that trusts exactly `pinned_pem`, and the name to verify
// it by (its common name, which its alternative names carry too).
struct PinnedContext {
  std::vector<kj::TlsCertificate> trusted;
  kj::Own<kj::TlsContext> context;
  std::string name;
};
kj::Own<PinnedContext> pinned_context(const std::string& pinned_pem);

// The certificate a server presents on `fd` (a connected TCP socket), read
// in a handshake of its own that trusts nothing and ends within
// `timeout_ms`; the socket is closed.  Empty on failure.
std::string fetch_server_certificate(int fd, const std::string& host, int timeout_ms);

// SHA-256 of a certificate's public key (hex), empty when `pem` holds no
// certificate.  Two certificates of one key have one fingerprint.
std::string key_fingerprint(const std::string& pem);

// A new key and self-signed certificate for a client account (`name` its
// common name).
bool make_client_certificate(const std::string& name, std::string& cert_pem, std::string& key_pem);

// What a client signs to prove its account: the server's challenge and the
// server's key, so that the proof is good for this server and this
// connection only.
std::vector<unsigned char> proof_message(const std::vector<unsigned char>& nonce, const std::string& server_cert_pem);
bool sign(const std::string& key_pem, const std::vector<unsigned char>& message, std::vector<unsigned char>& signature);
bool verify(const std::string& cert_pem, const std::vector<unsigned char>& message,
            const std::vector<unsigned char>& signature);
std::vector<unsigned char> random_bytes(std::size_t n);

}  // namespace vw::com::rpc::tls
