#pragma once
// What the fuzz targets share: a private machine root for the whole run, a
// scratch file for readers that take a path, and the input cut into a
// selector byte and the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vwfuzz {

// Points the machine root at a fresh temporary directory (once per process,
// before the target's own code runs) and returns it; removed when the process
// exits normally.
const std::string& private_machine_root();

// Replaces the scratch file below the machine root with `bytes`; its path.
const std::string& scratch_file(std::string_view bytes);

// Sends standard output to /dev/null: readers that print diagnostics would
// otherwise flood the fuzzer's log.
void silence_stdout();

// The first byte of the input chooses a variant; the rest is the payload.
struct Input {
  uint8_t selector = 0;
  std::string_view payload;
};
inline Input split_input(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  return {data[0], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)};
}

}  // namespace vwfuzz

// A check that must hold for every input: a failure is a finding.
#define FUZZ_CHECK(cond)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      __builtin_fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond,    \
                        __FILE__, __LINE__);                                 \
      __builtin_trap();                                                      \
    }                                                                        \
  } while (0)
