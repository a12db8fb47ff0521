/*
 * Creates one temporary directory per process during static initialization, publishes it through
 * the environment, and overwrites a single file inside it on each scratch_file call.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/machine_root.h"

namespace vwfuzz {

namespace {

// Must stay above g_rooted, whose initializer fills it.
std::string g_root;

void remove_root() {
  std::error_code ec;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

// Every target runs on a private machine from the start.
const bool g_rooted = (private_machine_root(), true);

}  // namespace

const std::string& private_machine_root() {
  if (g_root.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vwfuzz.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    g_root = tmpl;
    setenv(platform::kMachineRootEnv, g_root.c_str(), 1);
    // Registered after g_root is constructed, so the handler runs before that string is destroyed.
    std::atexit(remove_root);
  }
  return g_root;
}

const std::string& scratch_file(std::string_view bytes) {
  static const std::string path = private_machine_root() + "/input.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  // Empty input skips the write; opening with "wb" has already cut the file to zero bytes.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}

void silence_stdout() {
  // Flushed first so text already buffered still reaches the old output.
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

}  // namespace vwfuzz
