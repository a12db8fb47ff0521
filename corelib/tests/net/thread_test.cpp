/*
 * Runs VLThread on real threads and checks starting, suspending, restarting, copying, messaging,
 * self-deletion and priority. Bodies either bump an atomic counter, block on an event or return a
 * value, so a test can tell whether and when a body ran. Events hold a thread alive while its
 * state is examined, and wait_for_end comes before its results are read.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>

#include "platform/sync.h"
#include "platform/thread_queue.h"
#include "vcore/thread.h"

namespace {

int add_one(void* data) {
  ++*static_cast<std::atomic<int>*>(data);
  // A nonzero return lets the later result() == 0 check tell an ignored return value from a stored
  // one.
  return 7;
}

class Answer : public VLThread {
 public:
  int thread_function() override { return 42; }
};

// Blocks until `release` is set.
int wait_for_release(void* release) {
  // The 10 s limit lets the body end even if the event is never set.
  platform::WaitForSingleObject(*static_cast<platform::Event*>(release), 10000);
  return 0;
}

}  // namespace

TEST(VLThread, RunsUserFunctionOrThreadFunction) {
  std::atomic<int> calls{0};
  VLThread user;
  ASSERT_TRUE(user.create(&add_one, &calls));
  // Zero here means wait until the thread ends, not poll: the counter is read straight afterwards.
  EXPECT_TRUE(user.wait_for_end(0));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(user.result(), 0);  // a user function's result is the exit code only

  Answer answer;
  ASSERT_TRUE(answer.create());
  EXPECT_TRUE(answer.wait_for_end(0));
  EXPECT_EQ(answer.result(), 42);
  EXPECT_TRUE(VLThread().wait_for_end(0));  // no thread
}

TEST(VLThread, SuspendedStartRunsOnlyAfterResume) {
  std::atomic<int> calls{0};
  VLThread thread;
  ASSERT_TRUE(thread.create(&add_one, &calls, true));
  // The 20 ms run out because the suspended body cannot finish; a nonzero argument is a time
  // limit.
  EXPECT_FALSE(thread.wait_for_end(20));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(thread.suspend());
  EXPECT_TRUE(thread.resume());
  EXPECT_TRUE(thread.wait_for_end(0));
  EXPECT_EQ(calls, 1);

  // Destroyed before it was resumed: the body never runs.
  auto* never = new VLThread();
  ASSERT_TRUE(never->create(&add_one, &calls, true));
  delete never;
  // Still 1 from the first thread, as both threads were given the same counter.
  EXPECT_EQ(calls, 1);
}

TEST(VLThread, RestartOnlyAfterTheThreadEnded) {
  platform::Event release(platform::Event::kManual);
  VLThread thread;
  ASSERT_TRUE(thread.create(&wait_for_release, &release));
  // A second create is refused while the first body still blocks on the event; after wait_for_end
  // the same object can start again.
  EXPECT_FALSE(thread.create(&wait_for_release, &release));
  EXPECT_FALSE(thread.wait_for_end(10));
  release.Set();
  EXPECT_TRUE(thread.wait_for_end(0));
  std::atomic<int> calls{0};
  ASSERT_TRUE(thread.create(&add_one, &calls));
  EXPECT_TRUE(thread.wait_for_end(0));
  EXPECT_EQ(calls, 1);
}

TEST(VLThread, CopiesShareTheHandle) {
  platform::Event release(platform::Event::kManual);
  auto* original = new VLThread();
  ASSERT_TRUE(original->create(&wait_for_release, &release));
  VLThread copy(*original);
  // The thread is still blocked here, so the copy must keep the handle usable without the original
  // object.
  delete original;
  EXPECT_EQ(copy.thread_id() != 0, true);
  release.Set();
  EXPECT_TRUE(copy.wait_for_end(0));
}

TEST(VLThread, PostMessageReachesTheThreadsQueue) {
  struct Receiver : VLThread {
    platform::ThreadMessage got;
    int thread_function() override { return platform::GetThreadMessage(got, 10000) ? 1 : 0; }
  } receiver;
  EXPECT_FALSE(receiver.post_message(1, 2, 3));  // no thread yet
  // With a null function the thread runs thread_function. Starting suspended proves that a message
  // posted before the body runs is kept for it.
  ASSERT_TRUE(receiver.create(nullptr, nullptr, true));
  EXPECT_TRUE(receiver.post_message(0x400, 5, -6));
  receiver.resume();
  ASSERT_TRUE(receiver.wait_for_end(0));
  EXPECT_EQ(receiver.result(), 1);
  EXPECT_EQ(receiver.got.message, 0x400u);
  EXPECT_EQ(receiver.got.wParam, 5u);
  EXPECT_EQ(receiver.got.lParam, -6);
  EXPECT_FALSE(receiver.post_message(1, 2, 3));  // ended
}

TEST(VLThread, AutoDeleteEndsWithoutWaitingForItself) {
  struct Self : VLThread {
    platform::Event* deleted;
    explicit Self(platform::Event* e) : VLThread(true), deleted(e) {}
    ~Self() override { deleted->Set(); }
  };
  for (bool user_function : {false, true}) {
    platform::Event deleted(platform::Event::kManual);
    std::atomic<int> calls{0};
    // Nothing may touch self after create, since the thread may already have deleted it; only the
    // event and counter, which outlive it, are used.
    auto* self = new Self(&deleted);
    ASSERT_TRUE(user_function ? self->create(&add_one, &calls) : self->create());
    EXPECT_EQ(platform::WaitForSingleObject(deleted, 10000), platform::WAIT_OBJECT_0);
    EXPECT_EQ(calls, user_function ? 1 : 0);
  }
}

TEST(VLThread, PriorityBecomesTheNiceValue) {
  platform::Event release(platform::Event::kManual);
  VLThread thread;
  ASSERT_TRUE(thread.create(&wait_for_release, &release));
  EXPECT_TRUE(thread.set_priority(THREAD_PRIORITY_LOWEST));
  // Linux keeps a nice value per thread, so the thread id works as the process argument. The
  // thread must still be alive, hence the event.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, thread.thread_id()), 10);
  release.Set();
  EXPECT_TRUE(thread.wait_for_end(0));
  EXPECT_FALSE(thread.set_priority(THREAD_PRIORITY_NORMAL));
}
