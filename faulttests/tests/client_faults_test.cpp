// A client process killed while its call runs in a local server: the server
// finishes the orphaned call and keeps serving every other client.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "../../platform/tests/com/testobj.h"
#include "platform/machine_root.h"
#include "fresh_process.h"
#include "vwtest.h"

namespace {

// The client: reports the server's process id, then makes a call that runs
// for a while, during which the test kills it.
[[noreturn]] void RunSlowClient(int report) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IComTest> obj;
  LONG pid = 0;
  if (FAILED(CoCreateInstance(comtest::CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid,
                              reinterpret_cast<void**>(&obj.p))) ||
      FAILED(obj->GetPid(&pid)))
    ::_exit(3);
  if (::write(report, &pid, sizeof pid) != sizeof pid) ::_exit(4);
  obj->Sleep(3000);
  ::_exit(0);
}

bool ReadWithin(int fd, void* out, size_t size, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1 && ::read(fd, out, size) == static_cast<ssize_t>(size);
}

}  // namespace

TEST(ClientFaults, ClientKilledMidCallLeavesTheServerServing) {
  if (vwtest::RanInFreshProcess()) return;  // it forks children that use COM
  vwtest::TempMachineRoot root;
  ::setenv("VW_COM_IDLE_MS", "300", 1);  // the server ends soon after its last client
  ASSERT_EQ(comtest::register_test_server(VWCOM_TEST_SERVER), S_OK);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t client = ::fork();  // before this process starts any COM thread
  ASSERT_GE(client, 0);
  if (client == 0) RunSlowClient(report[1]);
  ::close(report[1]);
  LONG server = 0;
  ASSERT_TRUE(ReadWithin(report[0], &server, sizeof server, 20000));
  ::close(report[0]);

  // Killed once its call has reached the server.
  const std::string arrived = platform::machine_path("comtest-sleeping");
  for (int i = 0; i < 2000 && !std::filesystem::exists(arrived); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(arrived));
  ASSERT_EQ(::kill(client, SIGKILL), 0);
  ASSERT_EQ(::waitpid(client, nullptr, 0), client);

  // The same server answers another client at once, the orphaned call still running.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IComTest> obj;
  ASSERT_EQ(CoCreateInstance(comtest::CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid,
                             reinterpret_cast<void**>(&obj.p)),
            S_OK);
  LONG pid = 0;
  ASSERT_EQ(obj->GetPid(&pid), S_OK);
  EXPECT_EQ(pid, server);
  EXPECT_EQ(obj->ReturnHr(S_FALSE), S_FALSE);
  EXPECT_EQ(obj->Count(1), 1);
  obj.Release();
  CoUninitialize();
}
