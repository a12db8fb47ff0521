#pragma once
// The keys the remoting layer keeps in the registry (see
// platform/com/remote_trust.h): known hosts and the client certificate of
// this account, the machine's trusted client keys.
#include <string>

#include "platform/com/security.h"

namespace vw::com::rpc::credentials {

// The certificate kept for "host:port"; empty when the host is not known.
std::string known_host(const std::string& host_port);
bool remember_host(const std::string& host_port, const std::string& pem);
// This account's certificate and key; false when it has none.
bool client_key(std::string& cert_pem, std::string& key_pem);
// The identity of a remote caller whose key is `cert_pem`; false when the
// key is not trusted or its account does not exist.
bool trusted_caller(const std::string& cert_pem, const std::string& address, CallerIdentity& out);

}  // namespace vw::com::rpc::credentials
