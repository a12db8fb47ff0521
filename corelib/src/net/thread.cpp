// VLThread over std::thread and the platform's events and thread queues.
#include "vcore/thread.h"

#include <sys/resource.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sync.h"
#include "platform/thread_queue.h"

// The shared thread handle: the thread itself and the events of its life.
// The running thread holds it too, so it outlives an object that deletes
// itself; the last holder detaches a thread nobody joined.
struct VLThreadHandle {
  std::thread thread;
  const VLThread* owner = nullptr;  // the object whose thread this is
  VLThread::UserFunction function = nullptr;
  void* data = nullptr;
  bool auto_delete = false;  // as the object said when the thread was made
  DWORD tid = 0;
  int exit_code = 0;
  bool cancelled = false;  // set before `gate` opens when the owner is gone
  platform::Event started{platform::Event::kManual};
  platform::Event gate{platform::Event::kManual};
  platform::Event done{platform::Event::kManual};
  std::mutex join_lock;

  ~VLThreadHandle() {
    if (thread.joinable()) thread.detach();
  }
};

VLThread::VLThread(bool autoDelete) : m_autoDelete(autoDelete) {}

VLThread::~VLThread() {
  if (m_handle && m_handle->owner == this && !m_handle->gate.IsSet()) {
    m_handle->cancelled = true;
    m_handle->gate.Set();
  }
}

void VLThread::run(VLThread* self, std::shared_ptr<VLThreadHandle> handle) {
  handle->tid = platform::current_thread_id();
  platform::ThreadQueue();  // post_message works from the start
  handle->started.Set();
  platform::WaitForSingleObject(handle->gate, INFINITE);
  if (!handle->cancelled) {
    // A user function runs without the object: the object may be gone
    // before it starts, or be deleted by it (a socket that deletes itself).
    if (handle->function)
      handle->exit_code = handle->function(handle->data);
    else
      self->m_result = self->thread_function();
    if (handle->auto_delete) delete self;
  }
  handle->done.Set();
}

bool VLThread::create(UserFunction fn, void* data, bool suspended) {
  if (m_handle) {
    if (!m_handle->done.IsSet() || m_handle->tid == platform::current_thread_id()) return false;
    std::lock_guard<std::mutex> guard(m_handle->join_lock);
    if (m_handle->thread.joinable()) m_handle->thread.join();
  }
  m_function = fn;
  m_data = data;
  auto handle = std::make_shared<VLThreadHandle>();
  handle->owner = this;
  handle->function = fn;
  handle->data = data;
  handle->auto_delete = m_autoDelete;
  try {
    handle->thread = std::thread(&VLThread::run, this, handle);
  } catch (const std::system_error&) {
    return false;
  }
  platform::WaitForSingleObject(handle->started, INFINITE);
  // The fields are set before the thread may run (and perhaps delete us).
  m_handle = handle;
  m_id = handle->tid;
  if (!suspended) handle->gate.Set();
  return true;
}

bool VLThread::wait_for_end(DWORD ms) {
  std::shared_ptr<VLThreadHandle> handle = m_handle;
  if (!handle) return true;
  if (handle->tid == platform::current_thread_id()) return false;
  if (platform::WaitForSingleObject(handle->done, ms == 0 ? INFINITE : ms) != platform::WAIT_OBJECT_0)
    return false;
  std::lock_guard<std::mutex> guard(handle->join_lock);
  if (handle->thread.joinable()) handle->thread.join();
  return true;
}

bool VLThread::resume() {
  if (!m_handle) return false;
  m_handle->gate.Set();
  return true;
}

bool VLThread::suspend() { return false; }

bool VLThread::set_priority(int priority) {
  if (!m_handle || m_handle->done.IsSet()) return false;
  int nice = std::clamp(-5 * priority, -20, 19);
  return ::setpriority(PRIO_PROCESS, m_handle->tid, nice) == 0;
}

bool VLThread::post_message(UINT msg, UINT wParam, LONG lParam) {
  if (!m_handle || m_handle->done.IsSet()) return false;
  return platform::PostThreadMessage(m_handle->tid, msg, wParam, lParam);
}
