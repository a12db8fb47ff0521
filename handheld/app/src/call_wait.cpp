#include "call_wait.h"

#include <wx/evtloop.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace palmconsole {
namespace {

// How often the windows are brought up to date while the exchange runs.
constexpr std::chrono::milliseconds kFrame(20);

}  // namespace

void RunWhilePainting(const std::function<void()>& exchange, const std::function<void()>& slow) {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr thrown;
  std::thread worker([&] {
    try {
      exchange();
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard hold(lock);
    done = true;
    ended.notify_one();
  });
  // Joined however this function is left: the worker uses its locals.
  struct Joined {
    std::thread& thread;
    ~Joined() { thread.join(); }
  } joined{worker};
  bool told = false;
  while (true) {
    {
      std::unique_lock hold(lock);
      if (ended.wait_for(hold, kFrame, [&] { return done; })) break;
    }
    if (!told) {
      told = true;
      slow();
    }
    // Window events only: input stays queued for after the exchange.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
  }
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace palmconsole
