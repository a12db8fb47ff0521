// comcert: the keys of remote access (see platform/com/remote_trust.h).
//
//   comcert show                     this account's client certificate (made
//                                    when missing), to hand to a server's
//                                    administrator
//   comcert trust FILE ACCOUNT       (root) callers proving the key of the
//                                    certificate in FILE are ACCOUNT
//   comcert untrust FILE|FINGERPRINT (root) that key is trusted no more
//   comcert clients                  the trusted client keys and accounts
//   comcert hosts                    the servers this account knows
//   comcert forget HOST:PORT         forgets a server's key (after the
//                                    server's key was changed on purpose)
//
// The machine root is VW_MACHINE_ROOT's, as for every program of the system.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/com/remote_trust.h"
#include "platform/program_options.h"
#include "platform/winerror.h"

namespace {

const platform::ProgramInfo kProgram = {
    "comcert",
    "usage: comcert show | trust FILE ACCOUNT | untrust FILE|FINGERPRINT | clients | hosts | forget HOST:PORT",
    "The keys of remote access.\n"
    "  show                      this account's client certificate (made when missing)\n"
    "  trust FILE ACCOUNT        (root) callers proving the key of FILE's certificate are ACCOUNT\n"
    "  untrust FILE|FINGERPRINT  (root) that key is trusted no more\n"
    "  clients                   the trusted client keys and their accounts\n"
    "  hosts                     the servers this account knows\n"
    "  forget HOST:PORT          forget a server's key (after it was changed on purpose)"};

int usage() { return platform::usage_error(kProgram, "unknown command or wrong number of arguments"); }

int fail(const std::string& what, HRESULT hr) {
  std::fprintf(stderr, "comcert: %s: %s (0x%08X)\n", what.c_str(), win_error_message(static_cast<std::uint32_t>(hr)).c_str(), unsigned(hr));
  return 1;
}

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = platform::answer_standard_options(argc, argv, kProgram); code >= 0) return code;
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "show" && argc == 2) {
    std::string pem;
    HRESULT hr = vw::com::client_certificate(pem, true);
    if (FAILED(hr)) return fail("cannot make this account's certificate", hr);
    std::fputs(pem.c_str(), stdout);
    return 0;
  }
  if (command == "trust" && argc == 4) {
    std::string pem;
    if (!read_file(argv[2], pem)) return fail(std::string("cannot read ") + argv[2], E_INVALIDARG);
    if (vw::com::certificate_fingerprint(pem).empty())
      return fail(std::string(argv[2]) + " holds no certificate", E_INVALIDARG);
    HRESULT hr = vw::com::trust_client(pem, argv[3]);
    if (hr == E_INVALIDARG) return fail(std::string("no account ") + argv[3], hr);
    if (FAILED(hr)) return fail("cannot change the trusted client keys", hr);
    std::printf("%s %s\n", vw::com::certificate_fingerprint(pem).c_str(), argv[3]);
    return 0;
  }
  if (command == "untrust" && argc == 3) {
    std::string what = argv[2];
    std::string pem;
    if (read_file(what, pem)) what = pem;
    HRESULT hr = vw::com::untrust_client(what);
    if (FAILED(hr)) return fail("cannot change the trusted client keys", hr);
    if (hr == S_FALSE) std::fprintf(stderr, "comcert: %s was not trusted\n", argv[2]);
    return 0;
  }
  if (command == "clients" && argc == 2) {
    for (const auto& c : vw::com::trusted_clients()) std::printf("%s %s\n", c.fingerprint.c_str(), c.account.c_str());
    return 0;
  }
  if (command == "hosts" && argc == 2) {
    for (const auto& h : vw::com::known_hosts()) std::printf("%s %s\n", h.host.c_str(), h.fingerprint.c_str());
    return 0;
  }
  if (command == "forget" && argc == 3) {
    HRESULT hr = vw::com::forget_host(argv[2]);
    if (FAILED(hr)) return fail("cannot change the known hosts", hr);
    if (hr == S_FALSE) std::fprintf(stderr, "comcert: %s was not known\n", argv[2]);
    return 0;
  }
  return usage();
}
