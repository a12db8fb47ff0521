// Threads that wait on a device.
#include "platform/device_wait.h"

namespace platform {

namespace {
thread_local std::atomic<int> t_device_waits{0};
}  // namespace

DeviceWait::DeviceWait() { t_device_waits.fetch_add(1, std::memory_order_relaxed); }
DeviceWait::~DeviceWait() { t_device_waits.fetch_sub(1, std::memory_order_relaxed); }

const std::atomic<int>& device_waits_of_this_thread() { return t_device_waits; }

}  // namespace platform
