// The local server of the relay tests: serves "relaytest.Document".
//   relay_test_server /RegServer | /UnregServer
//   relay_test_server -Embedding      serves until idle
#include <unistd.h>

#include "relaytest_document.h"
#include "local_test_server.h"

namespace {

std::string self_path() {
  char path[4096] = {};
  // The buffer starts zeroed and readlink adds no terminator, so the string is cut by the returned
  // length; a failed read (-1) gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? size_t(n) : 0);
}

}  // namespace

// The first registration switch found decides, before the embedding check. FAILED turns its result
// into the exit code, 0 for success and 1 for failure.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "/RegServer" || a == "-RegServer")
      return FAILED(vw::com::register_type_library(relaytest::library(), relaytest::registration(self_path())));
    if (a == "/UnregServer" || a == "-UnregServer")
      return FAILED(vw::com::unregister_type_library(relaytest::library(), relaytest::registration(self_path())));
  }
  if (!vw::com::is_embedding_start(argc, argv)) return 2;
  return vwtest::serve_class_until_idle<relaytest::Document>(relaytest::CLSID_Document);
}
