// The largest wall the model allows (256 x 256 panels, over half a GiB of
// UTF-16 text) travels whole between a client and wallsvc in another
// process, over the local socket and over TCP; a message larger than any
// remote message may be is refused and the connection goes on serving.
// Clients that give up on such a load and load again, and a save that comes
// while a load arrives, do not make the service hold more than one large
// call at a time, and a load that makes progress on a service that runs only
// now and then is not cut at its deadline.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "../../platform/tests/com/testobj.h"  // CallDeadline
#include "../com/tests/com_test_util.h"
#include "service_module.h"
#include "wallsvc_rig.h"

namespace wallsvc::test {
namespace {

using namespace wallsvc::testsupport;
using comtest::CallDeadline;

class LargestWall : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);
    // Hundreds of MiB cross on the way: no deadline of a small call applies.
    deadline = CoGetCallTimeout();
    CoSetCallTimeout(600000);
    ASSERT_EQ(RegisterWallService(), S_OK);
    if (!lines.start()) GTEST_SKIP() << "no pseudo-terminal";
  }
  void TearDown() override {
    if (manager && id) manager->closeConfig(id);
    CoSetCallTimeout(deadline);
  }

  // A new configuration of the service, over its local socket.
  void AddConfig(CComPtr<IVXPdpControl3>& control) {
    ASSERT_EQ(CoCreateInstance(CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                               reinterpret_cast<void**>(&manager.p)),
              S_OK);
    ASSERT_EQ(manager->addConfig(&control), S_OK);
    ASSERT_EQ(control->getID(&id), S_OK);
  }

  // A new configuration, and the service's peak resident set measured from
  // now on against `text` bytes.
  void StartMeasuring(CComPtr<IVXPdpControl3>& control, double textBytes) {
    ASSERT_NO_FATAL_FAILURE(AddConfig(control));
    ASSERT_NO_FATAL_FAILURE(Measure(textBytes));
  }
  // Another process, as another client, loads a 256 x 256 wall into this
  // configuration; it has begun once it says "loading".
  void StartLoadClient(std::unique_ptr<PipedChild>& client) {
    std::vector<std::string> args{std::to_string(id), "256", "256"};
    for (const std::string& d : lines.devices()) args.push_back(d);
    client = std::make_unique<PipedChild>("wall_load_client", args);
    ASSERT_TRUE(client->started());
    ASSERT_EQ(client->readLine(300000), "loading");
  }
  // The service's peak resident set measured from now on against `text`
  // bytes.
  void Measure(double textBytes) {
    service = FindServicePid();
    ASSERT_GT(service, 0);
    text = textBytes;
    ASSERT_TRUE(ResetPeakResidentSet(service));
    base = ProcessStatusKib(service, "VmRSS");
  }
  // The service's resident set (or its peak) has grown by `texts` times the text.
  bool Grown(const char* field, double texts) const {
    return (ProcessStatusKib(service, field) - base) * 1024.0 >= texts * text;
  }
  // The peak stayed under `texts` times the text, and the configuration holds
  // a wall of rows x cols.
  void ExpectPeakUnderAndWall(double texts, LONG rows, LONG cols, IVXPdpControl3* control) const {
    EXPECT_LT(ProcessStatusKib(service, "VmHWM") * 1024.0 / text, texts);
    LONG r = 0, c = 0;
    ASSERT_EQ(control->getMapSize(&r, &c), S_OK);
    EXPECT_EQ(r * 1000 + c, rows * 1000 + cols);
  }

  DWORD deadline = 0;
  pid_t service = -1;
  double text = 0;
  long base = 0;
  SimulatedLines lines{4, 3, 4};
  CComPtr<IVQConfMan3> manager;
  LONG id = 0;
};

bool SameText(BSTR a, BSTR b) { return a && b && CComBSTR(a).view() == CComBSTR(b).view(); }

// Stops a process (SIGSTOP) as a machine under heavy load may leave it
// without a processor, and lets it go on (SIGCONT), at the latest when it
// goes out of scope.
class Stopper {
 public:
  explicit Stopper(pid_t pid) : pid_(pid) {}
  ~Stopper() { resume(); }
  Stopper(const Stopper&) = delete;
  Stopper& operator=(const Stopper&) = delete;
  void stop() { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
  void resume() {
    if (stopped_) ::kill(pid_, SIGCONT);
    stopped_ = false;
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

TEST_F(LargestWall, LoadsSavesAndReloadsOverTheLocalSocketAndTcp) {
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(AddConfig(control));

  const CComBSTR text = WallXml(256, 256, lines.devices());
  ASSERT_GT(text.Length(), 256u << 20);  // larger than any message could be before
  ASSERT_EQ(control->loadConfiguration(text), S_OK);
  LONG rows = 0, cols = 0;
  ASSERT_EQ(control->getMapSize(&rows, &cols), S_OK);
  EXPECT_EQ(rows, 256);
  EXPECT_EQ(cols, 256);
  {
    CComBSTR saved;
    ASSERT_EQ(control->saveConfiguration(&saved), S_OK);
    ASSERT_TRUE(SameText(saved, text));
    // What was saved loads again and saves the same.
    ASSERT_EQ(control->loadConfiguration(saved), S_OK);
  }
  {
    CComBSTR again;
    ASSERT_EQ(control->saveConfiguration(&again), S_OK);
    EXPECT_TRUE(SameText(again, text));
  }

  // Over TCP (TLS) the same configuration saves and loads too.
  COSERVERINFO server{0, const_cast<LPWSTR>(u"localhost"), nullptr, 0};
  MULTI_QI qi{&IVQConfMan3::iid, nullptr, S_OK};
  ASSERT_EQ(CoCreateInstanceEx(CLSID_VQConfMan3, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi), S_OK);
  CComPtr<IVQConfMan3> overTcp;
  overTcp.Attach(static_cast<IVQConfMan3*>(qi.pItf));
  CComPtr<IVXPdpControl3> remote;
  ASSERT_EQ(overTcp->connectToConfig(id, &remote), S_OK);
  {
    CComBSTR saved;
    ASSERT_EQ(remote->saveConfiguration(&saved), S_OK);
    ASSERT_TRUE(SameText(saved, text));
    ASSERT_EQ(remote->loadConfiguration(saved), S_OK);
  }
  CComBSTR overLocal;
  ASSERT_EQ(control->saveConfiguration(&overLocal), S_OK);
  EXPECT_TRUE(SameText(overLocal, text));
}

TEST_F(LargestWall, AMessageOverTheLimitIsRefusedAndTheConnectionServesOn) {
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(AddConfig(control));
  ASSERT_EQ(control->loadConfiguration(WallXml(2, 2, lines.devices())), S_OK);

  {
    CComBSTR huge;
    huge.Attach(SysAllocStringLen(nullptr, static_cast<UINT>(kMaxRemoteMessageBytes / 2 + 1)));
    ASSERT_TRUE(huge);
    EXPECT_EQ(control->loadConfiguration(huge), RPC_E_MESSAGE_TOO_LARGE_HR);
  }
  // The configuration loaded before is still there, on the same connection.
  LONG rows = 0, cols = 0;
  ASSERT_EQ(control->getMapSize(&rows, &cols), S_OK);
  EXPECT_EQ(rows * 10 + cols, 22);
  LONG again = 0;
  ASSERT_EQ(control->getID(&again), S_OK);
  EXPECT_EQ(again, id);
}

// A client gives up on a large load at its deadline (the service was
// stopped meanwhile, as a machine under heavy load may leave it without a
// processor for a while) and loads again at once.  The service drops the
// load given up on or ends it before it reads the next one: its peak stays
// under two and a half times the text, and the configuration holds the wall
// of the second load.
TEST_F(LargestWall, ALoadGivenUpAtItsDeadlineAndMadeAgainLeavesTheServiceUnderTwoAndAHalfTexts) {
  const CComBSTR first = WallXml(256, 256, lines.devices());
  const CComBSTR second = WallXml(256, 255, lines.devices());
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(StartMeasuring(control, first.Length() * 2.0));
  HRESULT givenUp = E_PENDING, again = E_PENDING;
  {
    CallDeadline deadline(10000);
    Stopper stopper(service);
    auto loading = std::async(std::launch::async, [&] { return control->loadConfiguration(first); });
    // Stopped once a quarter of the text has come.
    ASSERT_TRUE(Eventually([&] { return Grown("VmRSS", 0.25); }, std::chrono::minutes(5)));
    stopper.stop();
    givenUp = loading.get();
    auto reloading = std::async(std::launch::async, [&] { return control->loadConfiguration(second); });
    stopper.resume();
    again = reloading.get();
  }
  EXPECT_EQ(givenUp, RPC_E_TIMEOUT);
  EXPECT_EQ(again, S_OK);
  ExpectPeakUnderAndWall(2.5, 256, 255, control);
}

// Another client's load comes while the service receives a large load, and
// the client of that load is killed once the service has its whole text: the
// service ends or drops the load of the killed client before it reads the
// other, so its peak stays under two and a half times the text.
TEST_F(LargestWall, ALoadWhoseClientIsKilledAndALoadBehindItLeaveTheServiceUnderTwoAndAHalfTexts) {
  const CComBSTR second = WallXml(256, 255, lines.devices());
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(StartMeasuring(control, second.Length() * 2.0 * 256 / 255));
  std::unique_ptr<PipedChild> client;
  ASSERT_NO_FATAL_FAILURE(StartLoadClient(client));
  // This load comes once the other's text has begun to arrive.
  ASSERT_TRUE(Eventually([&] { return Grown("VmRSS", 0.25); }, std::chrono::minutes(5)));
  auto loading = std::async(std::launch::async, [&] { return control->loadConfiguration(second); });
  // The other's client is killed once the service has its whole text (the
  // message and the text copied out of it), while it reads the wall.
  ASSERT_TRUE(Eventually([&] { return Grown("VmHWM", 1.8); }, std::chrono::minutes(5)));
  client->kill();
  EXPECT_EQ(loading.get(), S_OK);
  ExpectPeakUnderAndWall(2.5, 256, 255, control);
}

// A client saves the configuration while another client's load of the same
// wall arrives: what the save gives back is as large as the text, so it
// waits for its turn, and the service's peak stays under two and a half
// times the text; both calls succeed.
TEST_F(LargestWall, ASaveOverALoadLeavesTheServiceUnderTwoAndAHalfTexts) {
  const CComBSTR text = WallXml(256, 256, lines.devices());
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(AddConfig(control));
  ASSERT_EQ(control->loadConfiguration(text), S_OK);
  ASSERT_NO_FATAL_FAILURE(Measure(text.Length() * 2.0));
  std::unique_ptr<PipedChild> client;
  ASSERT_NO_FATAL_FAILURE(StartLoadClient(client));
  ASSERT_TRUE(Eventually([&] { return Grown("VmRSS", 0.25); }, std::chrono::minutes(5)));
  CComBSTR saved;
  EXPECT_EQ(control->saveConfiguration(&saved), S_OK);
  EXPECT_EQ(client->readLine(300000), "load 00000000");
  EXPECT_TRUE(SameText(saved, text));
  ExpectPeakUnderAndWall(2.5, 256, 256, control);
}

// A load on a service that runs only in short turns (stopped for a second,
// let go for a fifth, again and again, as a machine under heavy load runs
// it) takes several times its deadline, but it makes progress in its turns
// and is not cut.
TEST_F(LargestWall, ALoadThatProgressesOnAServiceRunningInShortTurnsOutlastsItsDeadline) {
  const CComBSTR text256 = WallXml(256, 256, lines.devices());
  CComPtr<IVXPdpControl3> control;
  ASSERT_NO_FATAL_FAILURE(StartMeasuring(control, text256.Length() * 2.0));
  std::atomic<bool> done{false};
  HRESULT hr = E_PENDING;
  {
    CallDeadline deadline(8000);
    Stopper stopper(service);
    std::thread turns([&] {
      while (!done) {
        stopper.stop();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stopper.resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    hr = control->loadConfiguration(text256);
    done = true;
    turns.join();
  }
  EXPECT_EQ(hr, S_OK);
  ExpectPeakUnderAndWall(2.5, 256, 256, control);
}

}  // namespace
}  // namespace wallsvc::test
