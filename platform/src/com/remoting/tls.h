#pragma once
// TLS between machines.  Each machine has one self-signed certificate, made
// with OpenSSL at first use under <machine root>/com/tls/ (machine.key,
// owner-only, and machine.crt) for this host's name, "localhost",
// 127.0.0.1 and ::1.  Servers present it; clients verify the server's
// certificate chain against the certificates they trust (this machine's own
// and every *.pem under <machine root>/com/tls/trusted/) and its host name.
// Clients present none: remote callers stay anonymous.
#include <kj/compat/tls.h>

namespace vw::com::rpc::tls {

// Makes the machine certificate when it is missing; false when it cannot.
bool ensure_machine_certificate();
// What a client needs: the machine certificate to trust (readable by every
// account), made when missing; the key is the server's alone.
bool ensure_client_trust();
// Contexts for the event-loop thread.
kj::TlsContext& server_context();
kj::TlsContext& client_context();

}  // namespace vw::com::rpc::tls
