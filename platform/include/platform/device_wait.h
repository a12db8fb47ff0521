#pragma once
// A thread that waits on a device (a serial line's answer, within the line's
// own time-out) works for whatever it serves, though it uses no processor.
// While a DeviceWait lives the calling thread counts as such; a server reads
// the count of a thread that serves a remote call, and tells the caller that
// its call is being worked on.
#include <atomic>

#include "platform/export.h"

namespace platform {

class PLATFORM_API DeviceWait {
 public:
  DeviceWait();
  ~DeviceWait();
  DeviceWait(const DeviceWait&) = delete;
  DeviceWait& operator=(const DeviceWait&) = delete;
};

// The calling thread's count of device waits under way.  Another thread may
// read it for as long as this thread lives.
PLATFORM_API const std::atomic<int>& device_waits_of_this_thread();

}  // namespace platform
