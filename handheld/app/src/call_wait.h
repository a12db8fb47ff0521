#pragma once
// A call to the console that keeps the window alive while it waits.
#include <functional>

namespace palmconsole {

// Runs `exchange` on a worker thread and returns once it has ended (with
// what it threw, if it threw).  Meanwhile this thread keeps the windows
// painted a frame at a time: paint, size, focus and the other window events
// run, but the pointer's buttons, the wheel and the keys wait in their queue
// until the exchange has ended, so that no second command starts.
// `slow` runs once, when the exchange has not ended within the first frame.
// The exchange bounds its own wait (the relay socket's bound of an exchange).
void RunWhilePainting(const std::function<void()>& exchange, const std::function<void()>& slow);

}  // namespace palmconsole
