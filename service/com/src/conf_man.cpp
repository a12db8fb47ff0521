/*
 * Holds state shared by all configurations in the process: the id counter and the keep-server
 * flag, both usable from several threads.
 */
#include "svccom/conf_man.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace wallsvc {

LONG NextConfigId() {
  static std::mutex lock;
  static LONG last = 0;
  // Without the lock two callers could get the same id.
  std::lock_guard guard(lock);
  last = last == INT32_MAX ? 1 : last + 1;  // positive, after 2^31 - 1 IDs from 1 again
  return last;
}

namespace {
std::atomic<bool> g_configurationsKeepServer{true};
}  // namespace

void SetConfigurationsKeepServer(bool keep) { g_configurationsKeepServer = keep; }
bool ConfigurationsKeepServer() { return g_configurationsKeepServer; }

}  // namespace wallsvc
