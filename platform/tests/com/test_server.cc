// The local server of the two-process tests and of the benchmark: serves the
// test type library's classes.
//   vwcom_test_server /RegServer | /UnregServer   registers or removes them
//   vwcom_test_server -Embedding                  serves until idle
//   vwcom_test_server --sink-client N            a client: advises a sink on the
//       shared object, prints "ready", then prints the N ticks and the text it
//       receives on one line
//   vwcom_test_server --hold-sink                a client that advises a sink and
//       waits to be killed
//   vwcom_test_server --work MS TICKS            a client that creates ComTest,
//       prints "calling" and calls Work(MS, TICKS) (a test kills it meanwhile)
//   vwcom_test_server --activate-and-call        a client that creates ComTest,
//       calls GetPid and asks for IConnectionPointContainer; prints the three
//       results as "activation call query" in hexadecimal
// VWTEST_DENY=launch refuses every activation, VWTEST_DENY=access refuses
// calls of anonymous (remote) callers: the access check hook's refusal path.
// Without it the default check of the DCOM lists decides.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <string>

#include "platform/machine_root.h"
#include "platform/text.h"
#include "testobj.h"

namespace {

HRESULT deny_hook(vw::com::AccessKind kind, const vw::com::CallerIdentity& caller, REFGUID appid, REFCLSID clsid) {
  const char* deny = std::getenv("VWTEST_DENY");
  if (!deny) return vw::com::default_access_check(kind, caller, appid, clsid);
  if (kind == vw::com::AccessKind::Launch && std::strcmp(deny, "launch") == 0) return E_ACCESSDENIED;
  if (kind == vw::com::AccessKind::Access && std::strcmp(deny, "access") == 0 && caller.anonymous)
    return E_ACCESSDENIED;
  return S_OK;
}

vw::com::ServerRegistration registration() {
  char path[4096] = {};
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  vw::com::ServerRegistration r;
  r.command = u"\"" + platform::utf8_to_utf16(std::string(path, n > 0 ? std::size_t(n) : 0)) + u"\"";
  r.appid = &comtest::APPID_ComTest;
  r.app_name = u"vwcomtest";
  r.exe_name = u"vwcom_test_server.EXE";
  return r;
}

struct PrintingSink final : vw::com::ComObject<PrintingSink, vw::com::DispatchImpl<_IComTestEvents>> {
  std::mutex mutex;
  std::condition_variable cv;
  std::string line;
  bool text_seen = false;
  HRESULT onTick(LONG n) override {
    std::lock_guard lock(mutex);
    line += std::to_string(n) + " ";
    return S_OK;
  }
  HRESULT onText(BSTR t) override {
    std::lock_guard lock(mutex);
    line += platform::utf16_to_utf8(t ? t : u"");
    text_seen = true;
    cv.notify_all();
    return S_OK;
  }
};

int run_client(bool hold) {
  CComPtr<IComTest> obj;
  HRESULT hr = CoCreateInstance(comtest::CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid,
                                reinterpret_cast<void**>(&obj.p));
  if (FAILED(hr)) return 4;
  auto container = com_query<IConnectionPointContainer>(obj.p);
  CComPtr<IConnectionPoint> cp;
  if (!container || FAILED(container->FindConnectionPoint(_IComTestEvents::iid, &cp))) return 5;
  auto sink = vw::com::make_object<PrintingSink>();
  DWORD cookie = 0;
  if (FAILED(cp->Advise(static_cast<_IComTestEvents*>(sink.p), &cookie))) return 6;
  std::printf("ready\n");
  std::fflush(stdout);
  std::unique_lock lock(sink->mutex);
  if (hold) {
    sink->cv.wait_for(lock, std::chrono::seconds(60));
    return 0;
  }
  if (!sink->cv.wait_for(lock, std::chrono::seconds(20), [&] { return sink->text_seen; })) return 7;
  std::printf("%s\n", sink->line.c_str());
  std::fflush(stdout);
  return 0;
}

int run_activate_and_call() {
  CComPtr<IComTest> obj;
  HRESULT created = CoCreateInstance(comtest::CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid,
                                     reinterpret_cast<void**>(&obj.p));
  HRESULT called = E_POINTER, queried = E_POINTER;
  if (obj) {
    LONG pid = 0;
    called = obj->GetPid(&pid);
    CComPtr<IConnectionPointContainer> container;
    queried = obj->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container.p));
  }
  std::printf("%08X %08X %08X\n", unsigned(created), unsigned(called), unsigned(queried));
  std::fflush(stdout);
  return 0;
}

int run_work(LONG ms, LONG ticks) {
  CComPtr<IComTest> obj;
  if (FAILED(CoCreateInstance(comtest::CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid,
                              reinterpret_cast<void**>(&obj.p))))
    return 4;
  std::printf("calling\n");
  std::fflush(stdout);
  std::printf("%08X\n", unsigned(obj->Work(ms, ticks)));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "/RegServer" || a == "-RegServer")
      return FAILED(vw::com::register_type_library(comtest::library(), registration())) ? 1 : 0;
    if (a == "/UnregServer" || a == "-UnregServer")
      return FAILED(vw::com::unregister_type_library(comtest::library(), registration())) ? 1 : 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--sink-client") return run_client(false);
  if (argc > 1 && std::string(argv[1]) == "--hold-sink") return run_client(true);
  if (argc > 1 && std::string(argv[1]) == "--activate-and-call") return run_activate_and_call();
  if (argc > 3 && std::string(argv[1]) == "--work") return run_work(std::atoi(argv[2]), std::atoi(argv[3]));
  if (!vw::com::is_embedding_start(argc, argv)) return 2;
  vw::com::set_access_check_hook(deny_hook);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  DWORD multi = 0, single = 0;
  CComPtr<IClassFactory> f1, f2;
  // Every client of ComTest shares one object; ComTestSingle makes one per
  // server process.
  f1.Attach(new vw::com::SingletonFactory<comtest::TestObject>());
  f2.Attach(new vw::com::ClassFactory<comtest::TestObject>());
  if (FAILED(CoRegisterClassObject(comtest::CLSID_ComTest, f1, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &multi)) ||
      FAILED(CoRegisterClassObject(comtest::CLSID_ComTestSingle, f2, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &single)))
    return 3;
  vw::com::run_server(vw::com::default_idle_ms());
  // For tests of a server that is ending: it says so in a file, then lingers
  // with its class objects still registered.
  if (const char* linger = std::getenv("VWCOM_TEST_LINGER_MS")) {
    std::FILE* f = std::fopen(platform::machine_path("ending-" + std::to_string(::getpid())).c_str(), "w");
    if (f) std::fclose(f);
    ::usleep(static_cast<useconds_t>(std::atoi(linger)) * 1000);
  }
  CoRevokeClassObject(multi);
  CoRevokeClassObject(single);
  CoUninitialize();
  return 0;
}
