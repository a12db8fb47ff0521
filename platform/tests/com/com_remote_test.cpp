// Two processes: the test is the client, vwcom_test_server the local server
// started by activation (and reached over TCP with TLS on loopback).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/com/remote_trust.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "child_process.h"
#include "comtest_checks.h"
#include "testobj.h"
#include "vwtest.h"

extern char** environ;

using namespace comtest;

namespace {

std::string server_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vwcom_test_server").string();
}

// Waits (bounded) until a process that is not our child has ended.
bool wait_for_exit(pid_t pid, int timeout_ms) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  bool ended = ::poll(&p, 1, timeout_ms) == 1;
  ::close(fd);
  return ended;
}

// A client process (the test server binary in a client mode) with its
// standard output read line by line.
class ClientProcess {
 public:
  explicit ClientProcess(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    std::string path = server_path();
    argv.push_back(path.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    fd_ = out[0];
  }
  ~ClientProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(fd_);
  }
  std::string read_line(int timeout_ms = 20000) {
    std::string line;
    char c;
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) != 1 || ::read(fd_, &c, 1) != 1) return line + "<eof>";
      if (c == '\n') return line;
      line += c;
    }
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// Waits (bounded) until the file exists.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 4000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return std::filesystem::exists(path);
}

// A slow link on loopback TCP: it takes connections on a port of its own and
// passes each one's bytes to and from `target`, at most `bytes` each way per
// `step`.
class SlowLink {
 public:
  SlowLink(DWORD target, std::size_t bytes, std::chrono::milliseconds step)
      : target_(static_cast<std::uint16_t>(target)), bytes_(bytes), step_(step) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~SlowLink() {
    stop_ = true;
    acceptor_.join();
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    ::close(listener_);
    for (int fd : sockets_) ::close(fd);
  }
  DWORD port() const { return port_; }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      int in = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (in < 0) continue;
      int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(target_);
      if (::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(in);
        ::close(out);
        continue;
      }
      sockets_.push_back(in);
      sockets_.push_back(out);
      threads_.emplace_back([this, in, out] { pass(in, out); });
      threads_.emplace_back([this, in, out] { pass(out, in); });
    }
  }
  // Passes what `from` sends to `to`, `bytes_` a step, until `from` ends.
  void pass(int from, int to) {
    std::vector<char> buf(bytes_);
    auto step_end = std::chrono::steady_clock::now() + step_;
    std::size_t left = bytes_;
    while (!stop_) {
      if (left == 0) {
        std::this_thread::sleep_until(step_end);
        step_end += step_;
        left = bytes_;
      }
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const ssize_t n = ::read(from, buf.data(), left);
      if (n <= 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::send(to, buf.data() + done, std::size_t(n - done), MSG_NOSIGNAL);
        if (w <= 0) return;
        done += w;
      }
      left -= std::size_t(n);
    }
    ::shutdown(to, SHUT_WR);
  }

  std::uint16_t target_;
  std::size_t bytes_;
  std::chrono::milliseconds step_;
  int listener_ = -1;
  DWORD port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> sockets_;          // the accepting thread's until it is joined
  std::vector<std::thread> threads_;  // the same
  std::thread acceptor_;
};

struct WaitingSink final : vw::com::ComObject<WaitingSink, vw::com::DispatchImpl<_IComTestEvents>> {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<LONG> ticks;
  std::vector<std::thread::id> threads;
  std::u16string text;
  HRESULT onTick(LONG n) override {
    std::lock_guard lock(mutex);
    ticks.push_back(n);
    threads.push_back(std::this_thread::get_id());
    cv.notify_all();
    return S_OK;
  }
  HRESULT onText(BSTR t) override {
    std::lock_guard lock(mutex);
    text = t ? t : u"<null>";
    cv.notify_all();
    return S_OK;
  }
  bool wait_text() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return !text.empty(); });
  }
};

class ComRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VW_COM_IDLE_MS", "300", 1);
    // Names of this machine reach the TCP listener too, so that the remote
    // path is tested on one machine.
    ::setenv("VW_COM_LOOPBACK_TCP", "1", 1);
    ASSERT_EQ(register_test_server(server_path()), S_OK);
  }
  void TearDown() override { ::unsetenv("VW_COM_LOOPBACK_TCP"); }

  // Servers started from now on also listen on loopback TCP.
  void enable_tcp() { ASSERT_EQ(register_test_server(server_path(), free_loopback_port()), S_OK); }

  CComPtr<IComTest> create_local(REFCLSID clsid = CLSID_ComTest, HRESULT expected = S_OK) {
    CComPtr<IComTest> obj;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid, reinterpret_cast<void**>(&obj.p)),
              expected);
    return obj;
  }

  CComPtr<IComTest> create_remote(const char16_t* machine, HRESULT expected = S_OK) {
    COSERVERINFO server{0, const_cast<LPWSTR>(machine), nullptr, 0};
    MULTI_QI qi{&IComTest::iid, nullptr, S_OK};
    EXPECT_EQ(CoCreateInstanceEx(CLSID_ComTest, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi), expected);
    CComPtr<IComTest> obj;
    obj.Attach(static_cast<IComTest*>(qi.pItf));
    return obj;
  }

  // The connection point of the object's events.
  static CComPtr<IConnectionPoint> events_of(IComTest* obj) {
    CComPtr<IConnectionPoint> cp;
    auto container = com_query<IConnectionPointContainer>(obj);
    EXPECT_TRUE(container);
    if (container) {
      EXPECT_EQ(container->FindConnectionPoint(_IComTestEvents::iid, &cp), S_OK);
    }
    return cp;
  }

  static LONG pid_of(IComTest* obj) {
    LONG pid = 0;
    EXPECT_EQ(obj->GetPid(&pid), S_OK);
    return pid;
  }

};

TEST_F(ComRemote, CreatesByClsidAndProgIdLocallyAndOverTcp) {
  enable_tcp();
  CComPtr<IComTest> local = create_local();
  ASSERT_TRUE(local);
  LONG server = pid_of(local);
  EXPECT_NE(server, LONG(::getpid()));
  CLSID byProgId;
  ASSERT_EQ(CLSIDFromProgID(u"vwcomtest.ComTest", &byProgId), S_OK);
  CComPtr<IComTest> again = create_local(byProgId);
  ASSERT_TRUE(again);
  EXPECT_EQ(pid_of(again), server);  // the running server is reached, not a second one
  CComBSTR sid;
  ASSERT_EQ(local->CallerSid(&sid), S_OK);
  EXPECT_EQ(sid.utf8(), "S-1-22-1-" + std::to_string(::geteuid()));

  for (const char16_t* machine : {u"localhost", u"\\\\127.0.0.1"}) {
    CComPtr<IComTest> remote = create_remote(machine);
    ASSERT_TRUE(remote) << platform::utf16_to_utf8(machine);
    EXPECT_EQ(pid_of(remote), server);
    CComBSTR anonymous;
    ASSERT_EQ(remote->CallerSid(&anonymous), S_OK);
    EXPECT_EQ(anonymous.utf8(), "S-1-5-7");
  }
}

// A name of this machine takes the local path, as DCOM on one machine does:
// the caller keeps its own identity and no TCP listener is needed.
TEST_F(ComRemote, NamesOfThisMachineReachTheLocalServerWithTheCallersIdentity) {
  ::unsetenv("VW_COM_LOOPBACK_TCP");
  CComPtr<IComTest> local = create_local();
  ASSERT_TRUE(local);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::u16string hostName = platform::utf8_to_utf16(host);
  for (const char16_t* machine : {u"localhost", u"LOCALHOST", u"\\\\127.0.0.1", u"127.0.0.2", u"::1", hostName.c_str()}) {
    CComPtr<IComTest> remote = create_remote(machine);
    ASSERT_TRUE(remote) << platform::utf16_to_utf8(machine);
    EXPECT_EQ(pid_of(remote), pid_of(local));
    CComBSTR sid;
    ASSERT_EQ(remote->CallerSid(&sid), S_OK);
    EXPECT_EQ(sid.utf8(), "S-1-22-1-" + std::to_string(::geteuid())) << platform::utf16_to_utf8(machine);
  }
}

// A dispatch exception reaches the remote caller with its texts and codes.
TEST_F(ComRemote, DispatchExceptionsReachTheCaller) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = DISP_E_EXCEPTION;
  DISPPARAMS dp{&arg, nullptr, 1, 0};
  EXCEPINFO ei{};
  ASSERT_EQ(obj->Invoke(0x04, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, &ei, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(ei.wCode, 1001);
  EXPECT_EQ(std::u16string(ei.bstrSource ? ei.bstrSource : u""), u"ComTest");
  EXPECT_EQ(std::u16string(ei.bstrDescription ? ei.bstrDescription : u""), u"Raised on request");
  EXPECT_EQ(ei.bstrHelpFile, nullptr);
  EXPECT_EQ(ei.dwHelpContext, 7u);
  EXPECT_EQ(ei.scode, E_FAIL);
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  // Without an EXCEPINFO the caller still learns of the exception.
  EXPECT_EQ(obj->Invoke(0x04, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), DISP_E_EXCEPTION);
}

// The type information of a remote dual interface tells its caller how to
// call each method: dispatch id, parameters with their directions, result,
// vtable slot.
TEST_F(ComRemote, TypeInformationOfARemoteDualInterface) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  UINT count = 0;
  ASSERT_EQ(obj->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(obj->GetTypeInfo(0, 0, &info.p), S_OK);
  ASSERT_TRUE(info);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IComTest::iid);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, 15);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  info->ReleaseTypeAttr(attr);
  const struct {
    UINT index;
    MEMBERID id;
    std::vector<std::pair<VARTYPE, USHORT>> params;
    VARTYPE result;
  } table[] = {
      {3, 0x04, {{VT_I4, vw::com::PARAMFLAG_FIN}}, VT_HRESULT},                                   // ReturnHr
      {2, 0x03, {{VT_BYREF | VT_I4, 3}, {VT_BYREF | VT_BSTR, 3}, {VT_BYREF | VT_VARIANT, 3}}, VT_HRESULT},  // Twice
      {12, 0x0D, {{VT_BYREF | VT_BSTR, vw::com::PARAMFLAG_FOUT}}, VT_HRESULT},                     // CallerSid
      {13, 0x0E, {{VT_I4, vw::com::PARAMFLAG_FIN}}, VT_I4},                                         // Count
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.index);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(row.index, &f), S_OK);
    EXPECT_EQ(f->memid, row.id);
    EXPECT_EQ(f->oVft, SHORT((7 + row.index) * sizeof(void*)));
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, row.result);
    ASSERT_EQ(f->cParams, SHORT(row.params.size()));
    for (std::size_t k = 0; k < row.params.size(); ++k) {
      EXPECT_EQ(f->lprgelemdescParam[k].tdesc.vt, row.params[k].first);
      EXPECT_EQ(f->lprgelemdescParam[k].paramdesc.wParamFlags, row.params[k].second);
    }
    info->ReleaseFuncDesc(f);
  }
  BSTR names[3] = {};
  UINT got = 0;
  ASSERT_EQ(info->GetNames(0x0D, names, 3, &got), S_OK);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(std::u16string(names[0]), u"CallerSid");
  EXPECT_EQ(std::u16string(names[1]), u"sid");
  for (UINT i = 0; i < got; ++i) SysFreeString(names[i]);
  FUNCDESC* none = nullptr;
  EXPECT_EQ(info->GetFuncDesc(15, &none), TYPE_E_ELEMENTNOTFOUND);
  CComPtr<ITypeInfo> second;
  EXPECT_EQ(obj->GetTypeInfo(1, 0, &second.p), DISP_E_BADINDEX);
}

TEST_F(ComRemote, EveryArgumentTypeInAndOut) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  expect_types_round_trip(obj, {-128, 255, -32768, 65535, -2147483647 - 1, 4294967295u, -0.125f, 1e300,
                                 VARIANT_FALSE, std::u16string(u"\u0416\u00e9\0tail", 7)});  // a NUL inside

  // VARIANTs of every type come back as they went.
  CComPtr<IComTestChild> child;
  ASSERT_EQ(obj->GetChild(CComBSTR(u"kid"), &child), S_OK);
  std::vector<CComVariant> values;
  auto add = [&](VARTYPE vt, auto setter) {
    CComVariant v;
    v.vt = vt;
    setter(v);
    values.push_back(v);
  };
  add(VT_EMPTY, [](VARIANT&) {});
  add(VT_I1, [](VARIANT& v) { v.cVal = -7; });
  add(VT_UI1, [](VARIANT& v) { v.bVal = 200; });
  add(VT_I2, [](VARIANT& v) { v.iVal = -300; });
  add(VT_UI2, [](VARIANT& v) { v.uiVal = 60000; });
  add(VT_I4, [](VARIANT& v) { v.lVal = -70000; });
  add(VT_UI4, [](VARIANT& v) { v.ulVal = 3000000000u; });
  add(VT_R4, [](VARIANT& v) { v.fltVal = 0.5f; });
  add(VT_R8, [](VARIANT& v) { v.dblVal = -1e-9; });
  add(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; });
  add(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"text"); });
  add(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; });
  add(VT_ARRAY | VT_UI1, [](VARIANT& v) {
    v.parray = SafeArrayCreateVector(VT_UI1, 3, 4);
    for (int i = 0; i < 4; ++i) static_cast<BYTE*>(v.parray->pvData)[i] = BYTE(i * 60);
  });
  add(VT_ARRAY | VT_BSTR, [](VARIANT& v) {
    v.parray = SafeArrayCreateVector(VT_BSTR, -1, 2);
    LONG i = 0;
    SafeArrayPutElement(v.parray, &i, CComBSTR(u"zero").m_str);
  });
  for (std::size_t k = 0; k < values.size(); ++k) {
    CComVariant back;
    ASSERT_EQ(obj->EchoVariant(values[k], &back), S_OK) << k;
    ASSERT_EQ(back.vt, values[k].vt) << k;
    if (values[k].vt & VT_ARRAY) {
      LONG lo = 0, hi = 0;
      SafeArrayGetLBound(back.parray, 1, &lo);
      SafeArrayGetUBound(back.parray, 1, &hi);
      EXPECT_EQ(lo, values[k].parray->rgsabound[0].lLbound) << k;
      EXPECT_EQ(ULONG(hi - lo + 1), values[k].parray->rgsabound[0].cElements) << k;
      if (back.parray->vt == VT_UI1) {
        EXPECT_EQ(static_cast<BYTE*>(back.parray->pvData)[3], 180);
      }
      if (back.parray->vt == VT_BSTR) {
        BSTR s = nullptr;
        LONG i = 0;
        SafeArrayGetElement(back.parray, &i, &s);
        EXPECT_EQ(std::u16string(s), u"zero");
        SysFreeString(s);
      }
    } else if (values[k].vt == VT_BSTR) {
      EXPECT_EQ(back.bstrVal == nullptr, values[k].bstrVal == nullptr) << k;
      if (back.bstrVal) {
        EXPECT_EQ(std::u16string(back.bstrVal), u"text");
      }
    } else {
      EXPECT_EQ(back.ullVal, values[k].ullVal) << k;
    }
  }

  // An interface inside a VARIANT crosses and back.
  CComVariant object(static_cast<IDispatch*>(child.p)), objectBack;
  ASSERT_EQ(obj->EchoVariant(object, &objectBack), S_OK);
  ASSERT_EQ(objectBack.vt, VT_DISPATCH);
  auto kid = com_query<IComTestChild>(objectBack.pdispVal);
  ASSERT_TRUE(kid);
  CComBSTR name;
  ASSERT_EQ(kid->GetName(&name), S_OK);
  EXPECT_EQ(name.view(), u"kid");

  // [in, out] arguments.
  LONG n = 21;
  CComBSTR s(u"ab");
  CComVariant v(LONG(5));
  ASSERT_EQ(obj->Twice(&n, &s, &v), S_OK);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(s.view(), u"abab");
  EXPECT_EQ(v.lVal, 10);

  // Arrays with lower bounds both ways.
  CComVariant arr;
  ASSERT_EQ(obj->MakeArray(-2, 4, &arr), S_OK);
  ASSERT_EQ(arr.vt, VT_ARRAY | VT_I4);
  LONG lo = 0, sum = 0;
  SafeArrayGetLBound(arr.parray, 1, &lo);
  EXPECT_EQ(lo, -2);
  ASSERT_EQ(obj->SumArray(arr, &sum), S_OK);
  EXPECT_EQ(sum, 0 + 10 + 20 + 30);

  // Values far larger than a message's first segment cross whole both ways.
  std::u16string long_text(100000, u'x');
  long_text.back() = u'!';
  CComVariant text_in, text_back;
  text_in.vt = VT_BSTR;
  text_in.bstrVal = SysAllocStringLen(long_text.data(), UINT(long_text.size()));
  ASSERT_EQ(obj->EchoVariant(text_in, &text_back), S_OK);
  ASSERT_EQ(text_back.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(text_back.bstrVal, SysStringLen(text_back.bstrVal)), long_text);
  CComVariant long_array;
  ASSERT_EQ(obj->MakeArray(0, 2000, &long_array), S_OK);
  ASSERT_EQ(obj->SumArray(long_array, &sum), S_OK);
  EXPECT_EQ(sum, 10 * (1999 * 2000 / 2));
  EXPECT_EQ(obj->Count(1), 1);
}

TEST_F(ComRemote, ResultsPassThroughUnchanged) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  for (HRESULT hr : {S_OK, S_FALSE, HRESULT(2), E_NOTIMPL, E_INVALIDARG, hr_(0x80040201)})
    EXPECT_EQ(obj->ReturnHr(hr), hr);
}

TEST_F(ComRemote, ReturnedInterfacePointerWorks) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  CComPtr<IComTestChild> child;
  ASSERT_EQ(obj->GetChild(CComBSTR(u"first"), &child), S_OK);
  ASSERT_TRUE(child);
  CComBSTR name;
  ASSERT_EQ(child->GetName(&name), S_OK);
  EXPECT_EQ(name.view(), u"first");
  LONG sum = 0;
  ASSERT_EQ(child->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  // It answers for its own interface and not for others.
  CComPtr<IComTest> wrong;
  EXPECT_EQ(child->QueryInterface(IComTest::iid, reinterpret_cast<void**>(&wrong.p)), E_NOINTERFACE);
}

TEST_F(ComRemote, TwoAdvisedClientsReceiveEventsInOrder) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  ClientProcess other({"--sink-client"});
  ASSERT_EQ(other.read_line(), "ready");
  CComPtr<IConnectionPoint> cp = events_of(obj);
  ASSERT_TRUE(cp);
  IID iid;
  ASSERT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, _IComTestEvents::iid);
  auto sink = vw::com::make_object<WaitingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(sink.p), &cookie), S_OK);
  LONG count = 0;
  ASSERT_EQ(obj->WaitSinkCount(2, 10000, &count), S_OK);
  ASSERT_EQ(count, 2);

  ASSERT_EQ(obj->Fire(50, CComBSTR(u"end")), S_OK);
  ASSERT_TRUE(sink->wait_text());
  std::vector<LONG> expected;
  std::string line;
  for (LONG i = 1; i <= 50; ++i) {
    expected.push_back(i);
    line += std::to_string(i) + " ";
  }
  EXPECT_EQ(sink->ticks, expected);
  EXPECT_EQ(sink->text, u"end");
  EXPECT_EQ(other.read_line(), line + "end");

  ASSERT_EQ(cp->Unadvise(cookie), S_OK);
  EXPECT_EQ(cp->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

// Two sinks on one connection get small events and then a large one (longer
// than what the connection gathers into one write) while the other sink's
// small events are still being gathered: each sink sees its events whole and
// in order.
TEST_F(ComRemote, SmallAndLargeEventsToTwoSinksOfOneClientArriveWholeAndInOrder) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  CComPtr<IConnectionPoint> cp = events_of(obj);
  ASSERT_TRUE(cp);
  auto first = vw::com::make_object<WaitingSink>();
  auto second = vw::com::make_object<WaitingSink>();
  DWORD cookies[2] = {};
  ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(first.p), &cookies[0]), S_OK);
  ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(second.p), &cookies[1]), S_OK);
  std::u16string big(200000, u'a');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char16_t(u'a' + i % 26);

  ASSERT_EQ(obj->Fire(30, CComBSTR(big.c_str())), S_OK);
  std::vector<LONG> expected;
  for (LONG i = 1; i <= 30; ++i) expected.push_back(i);
  for (WaitingSink* sink : {first.p, second.p}) {
    ASSERT_TRUE(sink->wait_text());
    std::lock_guard lock(sink->mutex);
    EXPECT_EQ(sink->ticks, expected);
    EXPECT_TRUE(sink->text == big);
  }
  for (DWORD c : cookies) EXPECT_EQ(cp->Unadvise(c), S_OK);
}

// A sink that raises an event itself while it handles one (a call into the
// server during an event): the call is answered, and the event it raised
// comes after the ones already queued for the sink, each one whole.
TEST_F(ComRemote, ASinkThatCallsTheServerDuringAnEventGetsItsAnswerAndItsEventsInOrder) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  struct CallingSink final : vw::com::ComObject<CallingSink, vw::com::DispatchImpl<_IComTestEvents>> {
    CComPtr<IComTest> server;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;
    HRESULT inner = E_PENDING;
    HRESULT onTick(LONG n) override {
      if (n == 1) {
        HRESULT hr = server->Fire(0, CComBSTR(u"inner"));
        std::lock_guard lock(mutex);
        inner = hr;
      }
      std::lock_guard lock(mutex);
      seen.push_back(std::to_string(n));
      return S_OK;
    }
    HRESULT onText(BSTR t) override {
      std::lock_guard lock(mutex);
      seen.push_back(platform::utf16_to_utf8(t ? t : u""));
      cv.notify_all();
      return S_OK;
    }
  };
  auto sink = vw::com::make_object<CallingSink>();
  sink->server = obj;
  CComPtr<IConnectionPoint> cp = events_of(obj);
  ASSERT_TRUE(cp);
  DWORD cookie = 0;
  ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(sink.p), &cookie), S_OK);

  ASSERT_EQ(obj->Fire(3, CComBSTR(u"end")), S_OK);
  {
    std::unique_lock lock(sink->mutex);
    ASSERT_TRUE(sink->cv.wait_for(lock, std::chrono::seconds(20), [&] { return sink->seen.size() >= 5; }));
    EXPECT_EQ(sink->inner, S_OK);
    EXPECT_EQ(sink->seen, (std::vector<std::string>{"1", "2", "3", "end", "inner"}));
  }
  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  sink->server.Release();
}

TEST_F(ComRemote, KillingAClientMakesTheServerDropItsSink) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  ClientProcess holder({"--hold-sink"});
  ASSERT_EQ(holder.read_line(), "ready");
  LONG count = 0;
  ASSERT_EQ(obj->WaitSinkCount(1, 10000, &count), S_OK);
  ASSERT_EQ(count, 1);
  holder.kill();
  ASSERT_EQ(obj->WaitSinkCount(0, 10000, &count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(obj->Fire(1, nullptr), S_OK);  // raising goes on without it
}

TEST_F(ComRemote, KilledServerGivesUnavailableBeforeAndCallFailedDuringACall) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  pid_t server = pid_of(obj);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(wait_for_exit(server, 10000));
  EXPECT_EQ(obj->Count(1), RPC_S_SERVER_UNAVAILABLE_HR);
  EXPECT_EQ(obj->ReturnHr(S_OK), HRESULT(0x800706BA));

  // A new activation starts a new server; it dies while serving a call.
  CComPtr<IComTest> next = create_local();
  ASSERT_TRUE(next);
  pid_t second = pid_of(next);
  EXPECT_NE(second, server);
  std::string marker = platform::machine_path("comtest-sleeping");
  std::thread killer([&] {
    for (int i = 0; i < 2000 && !std::filesystem::exists(marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(second, SIGKILL);
  });
  EXPECT_EQ(next->Sleep(20000), HRESULT(0x800706BE));
  killer.join();
}

TEST_F(ComRemote, CallPastItsDeadlineFailsCleanly) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  CoSetCallTimeout(300);
  EXPECT_EQ(obj->Sleep(3000), RPC_E_TIMEOUT);
  CoSetCallTimeout(30000);
  // The object stays usable.
  LONG pid = 0;
  EXPECT_EQ(obj->GetPid(&pid), S_OK);
  EXPECT_GT(pid, 0);
}

// The deadline is for a call that makes no progress: a call its server
// keeps working on goes on past it (the server says so while it works), a
// call that waits idle is cut at it.
TEST_F(ComRemote, ACallItsServerWorksOnOutlastsTheDeadlineAndAnIdleOneDoesNot) {
  enable_tcp();
  CComPtr<IComTest> local = create_local();
  CComPtr<IComTest> remote = create_remote(u"localhost");
  ASSERT_TRUE(local && remote);
  CallDeadline deadline(1500);
  EXPECT_EQ(local->Work(4000, 0), S_OK);
  EXPECT_EQ(remote->Work(4000, 0), S_OK);
  EXPECT_EQ(local->Sleep(4000), RPC_E_TIMEOUT);
}

// A call queued behind an idle call of its own connection waits for work
// that does not move: another connection's call that its server works on
// meanwhile keeps neither alive, and they end at their deadline while that
// call outlasts it.
TEST_F(ComRemote, AnotherConnectionsWorkKeepsNoWaitingCallAlive) {
  enable_tcp();
  CComPtr<IComTest> local = create_local();
  CComPtr<IComTest> remote = create_remote(u"localhost");
  ASSERT_TRUE(local && remote);
  const std::string marker = platform::machine_path("comtest-sleeping");
  std::filesystem::remove(marker);
  CallDeadline deadline(1500);
  auto working = std::async(std::launch::async, [&] { return remote->Work(5000, 0); });
  auto sleeping = std::async(std::launch::async, [&] { return local->Sleep(5000); });
  ASSERT_TRUE(wait_for_file(marker));
  EXPECT_EQ(local->Count(1), RPC_E_TIMEOUT);  // behind the sleep, on the same connection
  EXPECT_EQ(sleeping.get(), RPC_E_TIMEOUT);
  EXPECT_EQ(working.get(), S_OK);
}

// A large call over a link far slower than the deadline allows for the
// whole call moves all the time, and is not cut.
TEST_F(ComRemote, ALargeCallOverASlowLinkOutlastsTheDeadline) {
  const DWORD server_port = free_loopback_port();
  ASSERT_EQ(register_test_server(server_path(), server_port), S_OK);
  CComPtr<IComTest> local = create_local();  // the server, listening on server_port
  ASSERT_TRUE(local);
  SlowLink link(server_port, 64 << 10, std::chrono::milliseconds(25));  // 2.5 MiB/s each way
  ASSERT_NE(link.port(), 0u);
  // Callers over TCP now reach the server through the link.
  ASSERT_EQ(register_test_server(server_path(), link.port()), S_OK);
  CComPtr<IComTest> remote = create_remote(u"localhost");
  ASSERT_TRUE(remote);
  // 8 MiB each way: more than three seconds on the link, three deadlines.
  const ULONG size = 8u << 20;
  CComVariant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, size);
  auto* data = static_cast<BYTE*>(bytes.parray->pvData);
  for (ULONG i = 0; i < size; ++i) data[i] = BYTE(i * 13 + (i >> 16));
  CallDeadline deadline(1000);
  CComVariant back;
  ASSERT_EQ(remote->EchoVariant(bytes, &back), S_OK);
  ASSERT_EQ(back.vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(back.parray->rgsabound[0].cElements, size);
  EXPECT_EQ(std::memcmp(back.parray->pvData, data, size), 0);
}

// A call its caller gave up on while it waited for its turn is dropped: it
// does not run when the call before it ends.
TEST_F(ComRemote, AQueuedCallItsCallerGaveUpOnIsNotRun) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  const std::string marker = platform::machine_path("comtest-sleeping");
  std::filesystem::remove(marker);
  {
    CallDeadline deadline(500);
    auto sleeping = std::async(std::launch::async, [&] { return obj->Sleep(3000); });
    ASSERT_TRUE(wait_for_file(marker));
    EXPECT_EQ(obj->Count(1), RPC_E_TIMEOUT);  // behind the sleep, on the same connection
    EXPECT_EQ(sleeping.get(), RPC_E_TIMEOUT);
  }
  // Behind the sleep too, this call is served after it: the one given up on
  // was not.
  EXPECT_EQ(obj->Count(0), 0);
}

// A call whose caller is killed while it runs runs to its end, and the
// events it raised reach the other clients' sinks.
TEST_F(ComRemote, TheEventsOfACallWhoseCallerIsKilledStillReachTheSinks) {
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  CComPtr<IConnectionPoint> cp = events_of(obj);
  ASSERT_TRUE(cp);
  auto sink = vw::com::make_object<WaitingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(sink.p), &cookie), S_OK);
  const std::string marker = platform::machine_path("comtest-working");
  std::filesystem::remove(marker);
  ClientProcess caller({"--work", "1500", "3"});
  ASSERT_EQ(caller.read_line(), "calling");
  ASSERT_TRUE(wait_for_file(marker));
  caller.kill();
  std::unique_lock lock(sink->mutex);
  ASSERT_TRUE(sink->cv.wait_for(lock, std::chrono::seconds(20), [&] { return sink->ticks.size() >= 3; }));
  EXPECT_EQ(sink->ticks, (std::vector<LONG>{1, 2, 3}));
}

TEST_F(ComRemote, RefusedActivationGetsAccessDenied) {
  ::setenv("VWTEST_DENY", "launch", 1);
  create_local(CLSID_ComTest, E_ACCESSDENIED);
  ::unsetenv("VWTEST_DENY");
}

TEST_F(ComRemote, RefusedRemoteCallerGetsAccessDeniedOnCalls) {
  ::setenv("VWTEST_DENY", "access", 1);
  enable_tcp();
  CComPtr<IComTest> local = create_local();
  ASSERT_TRUE(local);
  EXPECT_EQ(local->Count(1), 1);
  CComPtr<IComTest> remote = create_remote(u"localhost");
  ASSERT_TRUE(remote);
  LONG pid = 0;
  EXPECT_EQ(remote->GetPid(&pid), E_ACCESSDENIED);
  ::unsetenv("VWTEST_DENY");
}

// Runs the test server as a client (--activate-and-call) under the
// unprivileged uid; gives its line "activation call query".
std::string unprivileged_activate_and_call() {
  return vwtest::exec_unprivileged(server_path(), {"--activate-and-call"});
}

// A local caller of another account meets the application's launch and
// access lists: refused at activation, refused at calls and QueryInterface,
// let through once granted.
TEST_F(ComRemote, LocalCallerOfAnotherAccountIsCheckedAgainstTheLists) {
  const platform::SidBytes system = platform::well_known_sid(WinLocalSystemSid);
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes nobody = platform::unix_user_sid(vwtest::kUnprivilegedId);
  const std::u16string app = vw::com::guid_to_text(APPID_ComTest);
  const auto launch = platform::dcom_appid_list(app, SDTYPE_APPLICATION_LAUNCH);
  const auto access = platform::dcom_appid_list(app, SDTYPE_APPLICATION_ACCESS);
  const std::string denied = "80070005";
  // The unprivileged client reads the machine hive and reaches its servers
  // in the rendezvous folder root makes for it.
  ASSERT_EQ(::chmod(platform::machine_root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(platform::machine_path("registry").c_str(), 0755), 0);
  ASSERT_TRUE(vw::com::make_rendezvous_folder(vwtest::kUnprivilegedId));
  ASSERT_EQ(::chmod(platform::machine_path("run").c_str(), 0755), 0);
  struct Case {
    const char* name;
    bool launch_granted, access_granted;
    std::string expected;
  } cases[] = {
      {"launch refused", false, false, denied + " 80004003 80004003"},
      {"access refused", true, false, "00000000 " + denied + " " + denied},
      {"both granted", true, true, "00000000 00000000 00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<platform::SidBytes, DWORD>> l{{system, 31}, {admins, 31}}, a{{system, 3}, {admins, 7}};
    if (c.launch_granted) l.push_back({nobody, 31});
    if (c.access_granted) a.push_back({nobody, 7});
    ASSERT_TRUE(write_dcom_list(launch, l));
    ASSERT_TRUE(write_dcom_list(access, a));
    EXPECT_EQ(unprivileged_activate_and_call(), c.expected);
    // The next case needs a new server: wait until this one has given up its
    // rendezvous (idle exit), so that no case reaches a server that is ending.
    const std::string rendezvous = platform::machine_path("run/com/" + std::to_string(vwtest::kUnprivilegedId) + "/" +
                                                          vw::com::guid_to_utf8(CLSID_ComTest));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::exists(rendezvous) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(rendezvous));
  }
}

// A TCP caller is ANONYMOUS LOGON: the default lists refuse it; granting it
// launch lets it activate but not call, granting access too lets it call.
TEST_F(ComRemote, RemoteAnonymousCallerIsRefusedUntilGranted) {
  ASSERT_EQ(register_test_server(server_path(), free_loopback_port(), false), S_OK);
  CComPtr<IComTest> local = create_local();
  ASSERT_TRUE(local);
  create_remote(u"localhost", E_ACCESSDENIED);

  const platform::SidBytes anonymous = platform::well_known_sid(WinAnonymousSid);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  const std::u16string app = vw::com::guid_to_text(APPID_ComTest);
  // The application's list alone is not enough: the machine-wide limit lets
  // Everyone activate only locally.
  ASSERT_TRUE(write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_LAUNCH), {{anonymous, 31}}));
  create_remote(u"localhost", E_ACCESSDENIED);
  ASSERT_TRUE(write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), {{everyone, 11}, {anonymous, 31}}));
  CComPtr<IComTest> remote = create_remote(u"localhost");
  ASSERT_TRUE(remote);
  LONG pid = 0;
  EXPECT_EQ(remote->GetPid(&pid), E_ACCESSDENIED);  // the default access list: SYSTEM and SELF
  EXPECT_EQ(local->GetPid(&pid), S_OK);             // the same user is SELF

  ASSERT_TRUE(grant_anonymous());
  EXPECT_EQ(remote->GetPid(&pid), S_OK);
  EXPECT_EQ(pid, pid_of(local));
}

TEST_F(ComRemote, SingleUseClassObjectsAndIdleExit) {
  CComPtr<IComTest> a = create_local(CLSID_ComTestSingle);
  CComPtr<IComTest> b = create_local(CLSID_ComTestSingle);
  ASSERT_TRUE(a && b);
  pid_t pa = pid_of(a), pb = pid_of(b);
  EXPECT_NE(pa, pb);  // each single-use activation starts its own server
  a.Release();
  EXPECT_TRUE(wait_for_exit(pa, 10000));  // no objects left: the server ends
  LONG pid = 0;
  EXPECT_EQ(b->GetPid(&pid), S_OK);
  b.Release();
  EXPECT_TRUE(wait_for_exit(pb, 10000));
}

// Each single-use server serves ComTest too, so the second one takes over
// ComTest's rendezvous.  The first one, ending, leaves it alone: ComTest is
// reached at the second server, not started a third time.
TEST_F(ComRemote, AnEndingServerLeavesTheRendezvousANewerServerTookOver) {
  CComPtr<IComTest> a = create_local(CLSID_ComTestSingle);
  CComPtr<IComTest> b = create_local(CLSID_ComTestSingle);
  ASSERT_TRUE(a && b);
  const pid_t pa = pid_of(a), pb = pid_of(b);
  a.Release();
  ASSERT_TRUE(wait_for_exit(pa, 20000));
  CComPtr<IComTest> shared = create_local();
  ASSERT_TRUE(shared);
  EXPECT_EQ(pid_of(shared), pb);
}

// The test class's name at this account's rendezvous, free for a stand-in
// listener to take: its path and its socket address.
void free_rendezvous(std::string& path, sockaddr_un& addr) {
  const std::string dir = platform::machine_path("run/com/" + std::to_string(::geteuid()));
  ASSERT_TRUE(platform::make_directories(dir, 0700));
  path = dir + "/" + vw::com::guid_to_utf8(CLSID_ComTest);
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
}

// A server on its way out (killed, its descriptors not all closed yet) still
// takes connections at its rendezvous and drops them.  A process stands in
// for it: it drops every connection and ends two seconds after the last one,
// or at the second one.  The activation waits for it to end and gets a new
// server; one that tried again at once would reach it a second time.
TEST_F(ComRemote, ActivationThatReachesAServerOnItsWayOutGetsANewServer) {
  std::string path;
  sockaddr_un addr{};
  ASSERT_NO_FATAL_FAILURE(free_rendezvous(path, addr));
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  // The listener is the child's own: a client sees the child as the server.
  const pid_t dying = ::fork();
  ASSERT_GE(dying, 0);
  if (dying == 0) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 8) != 0)
      ::_exit(1);
    (void)!::write(ready[1], "r", 1);
    int dropped = 0;
    pollfd p{listener, POLLIN, 0};
    while (dropped < 2 && ::poll(&p, 1, dropped ? 2000 : 20000) == 1) {
      const int c = ::accept(listener, nullptr, nullptr);
      if (c >= 0) ::close(c), ++dropped;
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  EXPECT_NE(pid_of(obj), dying);
  EXPECT_EQ(::waitpid(dying, nullptr, 0), dying);
}

// A listener at the rendezvous that takes no connection (its process stopped
// with its backlog full) holds the client no longer than its call deadline:
// the client passes it over and gets a new server, which takes the name.
TEST_F(ComRemote, AListenerThatTakesNoConnectionIsPassedOverAtTheCallDeadline) {
  std::string path;
  sockaddr_un addr{};
  ASSERT_NO_FATAL_FAILURE(free_rendezvous(path, addr));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  // Fill the backlog: connections nobody accepts, until one is refused.
  std::vector<int> waiting;
  for (int i = 0; i < 8; ++i) {
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(c, 0);
    const bool queued = ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    waiting.push_back(c);
    if (!queued) break;
  }
  const DWORD deadline = CoGetCallTimeout();
  CoSetCallTimeout(500);
  CComPtr<IComTest> obj = create_local();
  CoSetCallTimeout(deadline);
  EXPECT_TRUE(obj);
  for (int c : waiting) ::close(c);
  ::close(listener);
}

// A listener of another account at this account's rendezvous (as an earlier
// layout let any account make names there) is refused: the client checks who
// answers, says so, gets SEC_E_WRONG_PRINCIPAL and starts no server of its
// own in its place.  (A listener of its own account is reached:
// ActivationThatReachesAServerOnItsWayOutGetsANewServer.)
TEST_F(ComRemote, AListenerOfAnotherAccountAtTheRendezvousIsRefused) {
  std::string path;
  sockaddr_un addr{};
  ASSERT_NO_FATAL_FAILURE(free_rendezvous(path, addr));
  int ready[2], done[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  // The socket is made where only root may, and listens as the squatter: a
  // connection's peer is whoever called listen.
  const pid_t squatter = ::fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    ::close(done[1]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !vwtest::become_account(vwtest::kUnprivilegedId) || ::listen(listener, 8) != 0)
      ::_exit(1);
    char c = 0;
    (void)!::write(ready[1], "r", 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  testing::internal::CaptureStderr();
  create_local(CLSID_ComTest, SEC_E_WRONG_PRINCIPAL);
  const std::string said = testing::internal::GetCapturedStderr();
  ::close(done[1]);
  ::waitpid(squatter, nullptr, 0);
  EXPECT_NE(said.find(path), std::string::npos) << said;
  EXPECT_NE(said.find("refused"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::is_socket(path)) << "no server of its own took the name";
}

// A server whose idle time is over takes no new activation while it ends
// (here it lingers two seconds with its class objects registered): the
// client gets a new server, not an object that dies with the old one.
TEST_F(ComRemote, ActivationWhileTheServerEndsGetsANewServer) {
  ::setenv("VWCOM_TEST_LINGER_MS", "2000", 1);
  CComPtr<IComTest> first = create_local();
  ASSERT_TRUE(first);
  const pid_t ending = pid_of(first);
  first.Release();
  const std::string marker = platform::machine_path("ending-" + std::to_string(ending));
  for (int i = 0; i < 2000 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::unsetenv("VWCOM_TEST_LINGER_MS");
  ASSERT_TRUE(std::filesystem::exists(marker));
  CComPtr<IComTest> second = create_local();
  ASSERT_TRUE(second);
  EXPECT_NE(pid_of(second), ending);
  EXPECT_TRUE(wait_for_exit(ending, 20000));
  LONG pid = 0;
  EXPECT_EQ(second->GetPid(&pid), S_OK);
}

// A thread that receives its incoming calls itself (as a GUI thread does):
// a call-back during its own synchronous call does not deadlock, and events
// arrive on that thread when it pumps.
TEST_F(ComRemote, ApartmentThreadGetsCallBacksAndEventsOnItself) {
  std::atomic<int> wakeups{0};
  std::thread ui([this, &wakeups] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoSetApartmentWakeup([&wakeups] { ++wakeups; });  // what a GUI loop hooks into
    CComPtr<IComTest> obj = create_local();
    ASSERT_TRUE(obj);
    CComPtr<IConnectionPoint> cp = events_of(obj);
    ASSERT_TRUE(cp);
    auto sink = vw::com::make_object<WaitingSink>();
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(static_cast<_IComTestEvents*>(sink.p), &cookie), S_OK);
    ASSERT_EQ(obj->CallBack(static_cast<_IComTestEvents*>(sink.p), 7), S_OK);
    ASSERT_EQ(sink->ticks.size(), 1u);
    EXPECT_EQ(sink->ticks[0], 7);
    ASSERT_EQ(obj->Fire(3, CComBSTR(u"x")), S_OK);
    // Pumping without a time-out: each arriving event must wake the thread
    // (a lost wake-up hangs here until the test's time-out).
    while (sink->text.empty()) CoPumpCalls(INFINITE);
    EXPECT_EQ(sink->ticks, (std::vector<LONG>{7, 1, 2, 3}));
    for (auto id : sink->threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_GE(wakeups.load(), 4);  // one per queued call: the call-back, three ticks, the text
    cp->Unadvise(cookie);
    CoUninitialize();
  });
  ui.join();
}

// The wake-up hook ends with the apartment: a reply or a late release posted
// afterwards must not call into what the hook woke (a GUI loop, a stack).
TEST_F(ComRemote, WakeupHookEndsWithTheApartment) {
  auto wakeups = std::make_shared<std::atomic<int>>(0);
  std::thread ui([this, wakeups] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoSetApartmentWakeup([wakeups] { ++*wakeups; });
    CComPtr<IComTest> obj = create_local();
    ASSERT_TRUE(obj);
    LONG pid = 0;
    ASSERT_EQ(obj->GetPid(&pid), S_OK);  // the reply is posted to this thread's queue
    ASSERT_GE(wakeups->load(), 1);
    CoUninitialize();
    const int before = wakeups->load();
    ASSERT_EQ(obj->GetPid(&pid), S_OK);
    EXPECT_EQ(wakeups->load(), before);
  });
  ui.join();
}

// Messages smaller and larger than the connection's read-ahead buffer, one
// after the other, so that what one read brings in spans message ends.
TEST_F(ComRemote, MessagesOfEverySizeArriveWhole) {
  enable_tcp();
  for (CComPtr<IComTest> obj : {create_local(), create_remote(u"localhost")}) {
    ASSERT_TRUE(obj);
    for (ULONG size : {0u, 1u, 4000u, 4096u, 4097u, 9000u, 300000u, 7u}) {
      CComVariant bytes;
      bytes.vt = VT_ARRAY | VT_UI1;
      bytes.parray = SafeArrayCreateVector(VT_UI1, 0, size);
      auto* data = static_cast<BYTE*>(bytes.parray->pvData);
      for (ULONG i = 0; i < size; ++i) data[i] = BYTE(i * 7 + size);
      CComVariant back;
      ASSERT_EQ(obj->EchoVariant(bytes, &back), S_OK) << size;
      ASSERT_EQ(back.vt, VT_ARRAY | VT_UI1) << size;
      ASSERT_EQ(back.parray->rgsabound[0].cElements, size);
      EXPECT_EQ(std::memcmp(back.parray->pvData, data, size), 0) << size;
      std::u16string text(size / 2, u'\u0416');
      CComVariant text_back;
      ASSERT_EQ(obj->EchoVariant(CComVariant(CComBSTR(text.c_str())), &text_back), S_OK) << size;
      EXPECT_EQ(std::u16string(text_back.bstrVal ? text_back.bstrVal : u""), text) << size;
    }
  }
}

// A call or a result larger than a remote message may be is not sent: the
// caller gets RPC_E_MESSAGE_TOO_LARGE and the connection serves the next call.
TEST_F(ComRemote, MessagesOverTheLimitAreRefusedBothWaysAndTheConnectionServesOn) {
  // Hundreds of MiB cross on the way: no deadline of a small call applies.
  const DWORD deadline = CoGetCallTimeout();
  CoSetCallTimeout(600000);
  struct Restore {
    DWORD ms;
    ~Restore() { CoSetCallTimeout(ms); }
  } restore{deadline};
  CComPtr<IComTest> obj = create_local();
  ASSERT_TRUE(obj);
  {
    CComVariant bytes;
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(kMaxRemoteMessageBytes + 1));
    ASSERT_TRUE(bytes.parray);
    CComVariant back;
    EXPECT_EQ(obj->EchoVariant(bytes, &back), RPC_E_MESSAGE_TOO_LARGE_HR);
    EXPECT_EQ(back.vt, VT_EMPTY);
  }
  EXPECT_EQ(obj->Count(1), 1);
  {
    // Half the limit goes out; twice that cannot come back.
    LONG n = 1;
    CComBSTR s;
    s.Attach(SysAllocStringLen(nullptr, UINT(kMaxRemoteMessageBytes / 4 + 1)));
    ASSERT_TRUE(s);
    std::fill_n(s.m_str, s.Length(), u'x');
    CComVariant v(LONG(2));
    EXPECT_EQ(obj->Twice(&n, &s, &v), RPC_E_MESSAGE_TOO_LARGE_HR);
    EXPECT_EQ(s.Length(), kMaxRemoteMessageBytes / 4 + 1);  // left as it was
  }
  EXPECT_EQ(obj->Count(1), 2);
}

// A client keeps the key of a server it has reached (trust on first use): a
// server that comes back with another key is refused with
// SEC_E_WRONG_PRINCIPAL until the old key is forgotten.
TEST_F(ComRemote, AServerWhoseKeyChangedIsRefusedUntilTheOldKeyIsForgotten) {
  enable_tcp();
  LONG first = 0;
  {
    CComPtr<IComTest> local = create_local();  // the server runs, with this machine's key
    ASSERT_TRUE(local);
    CComPtr<IComTest> remote = create_remote(u"localhost");
    ASSERT_TRUE(remote);
    first = pid_of(remote);
  }
  const std::vector<vw::com::KnownHost> known = vw::com::known_hosts();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].host.rfind("localhost:", 0), 0u) << known[0].host;
  ASSERT_TRUE(wait_for_exit(first, 20000));  // idle exit

  // The machine gets a new key; its next server presents it.
  ASSERT_EQ(::unlink(platform::machine_path("com/tls/machine.key").c_str()), 0);
  ASSERT_EQ(::unlink(platform::machine_path("com/tls/machine.crt").c_str()), 0);
  CComPtr<IComTest> local = create_local();
  ASSERT_TRUE(local);
  create_remote(u"localhost", SEC_E_WRONG_PRINCIPAL);
  EXPECT_EQ(vw::com::known_hosts()[0].fingerprint, known[0].fingerprint);  // the old key stays until forgotten

  ASSERT_EQ(vw::com::forget_host(known[0].host), S_OK);
  CComPtr<IComTest> again = create_remote(u"localhost");
  ASSERT_TRUE(again);
  EXPECT_EQ(pid_of(again), pid_of(local));
  EXPECT_NE(vw::com::known_hosts()[0].fingerprint, known[0].fingerprint);
}

// A caller over TCP whose certificate's key the machine trusts is the account
// the trust list names (as a remote caller), not ANONYMOUS LOGON.
TEST_F(ComRemote, ACallerWithATrustedCertificateHasItsAccountOverTcp) {
  enable_tcp();
  CComPtr<IComTest> local = create_local();
  ASSERT_TRUE(local);
  std::string pem;
  ASSERT_EQ(vw::com::client_certificate(pem, true), S_OK);
  ASSERT_EQ(vw::com::trust_client(pem, "root"), S_OK);
  // Every account may activate from another machine.
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  ASSERT_TRUE(write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), {{everyone, 31}}));
  ASSERT_TRUE(write_dcom_list(
      platform::dcom_appid_list(vw::com::guid_to_text(APPID_ComTest), SDTYPE_APPLICATION_LAUNCH), {{everyone, 31}}));
  ASSERT_EQ(vw::com::trusted_clients().size(), 1u);
  EXPECT_EQ(vw::com::trusted_clients()[0].fingerprint, vw::com::certificate_fingerprint(pem));
  CComPtr<IComTest> remote = create_remote(u"localhost");
  ASSERT_TRUE(remote);
  CComBSTR sid;
  ASSERT_EQ(remote->CallerSid(&sid), S_OK);
  EXPECT_EQ(sid.utf8(), "S-1-22-1-0");
  EXPECT_EQ(vw::com::untrust_client(pem), S_OK);
  EXPECT_TRUE(vw::com::trusted_clients().empty());
}

// The remote caller's account and groups come from the account layer, which
// honours the machine root's own account files: an account that exists only
// there can be trusted, and its groups there decide over TCP.
TEST_F(ComRemote, ATrustedCallerWhoseAccountIsOnlyInTheMachineRootsFilesHasItsGroupsOverTcp) {
  const std::string etc = platform::machine_path("accounts/etc");
  ASSERT_TRUE(platform::make_directories(etc));
  std::ofstream(etc + "/passwd") << "root:x:0:0:root:/root:/bin/bash\n"
                                 << "vwalice:x:4321:4321::/nonexistent:/usr/sbin/nologin\n";
  std::ofstream(etc + "/group") << "root:x:0:\nvwalice:x:4321:\nOperators:x:4400:someone,vwalice\n";
  enable_tcp();
  CComPtr<IComTest> local = create_local();
  ASSERT_TRUE(local);
  std::string pem;
  ASSERT_EQ(vw::com::client_certificate(pem, true), S_OK);
  EXPECT_EQ(vw::com::trust_client(pem, "vwnobody"), E_INVALIDARG);  // in neither database
  ASSERT_EQ(vw::com::trust_client(pem, "vwalice"), S_OK);
  // Only the group may activate and call.
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  const platform::SidBytes operators = platform::unix_group_sid(4400);
  const std::u16string app = vw::com::guid_to_text(APPID_ComTest);
  ASSERT_TRUE(write_dcom_list(platform::dcom_machine_list(SDTYPE_MACHINE_LAUNCH), {{everyone, 31}}));
  ASSERT_TRUE(write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_LAUNCH), {{operators, 31}}));
  ASSERT_TRUE(write_dcom_list(platform::dcom_appid_list(app, SDTYPE_APPLICATION_ACCESS), {{operators, 7}}));
  CComPtr<IComTest> remote = create_remote(u"localhost");
  ASSERT_TRUE(remote);
  CComBSTR sid;
  ASSERT_EQ(remote->CallerSid(&sid), S_OK);
  EXPECT_EQ(sid.utf8(), "S-1-22-1-4321");
}

// A machine hive that cannot be read reaches a client as the hive's own
// failure, with the file named on its standard error, never as a class that
// is not registered.
TEST(ComActivation, ADamagedMachineHiveIsNotAnUnregisteredClass) {
  const std::string hive = platform::reg_hive_path(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(platform::make_directories(hive.substr(0, hive.rfind('/'))));
  std::ofstream(hive, std::ios::binary) << std::string(4096, 'x');
  testing::internal::CaptureStderr();
  CComPtr<IComTest> obj;
  const HRESULT hr =
      CoCreateInstance(CLSID_ComTest, nullptr, CLSCTX_LOCAL_SERVER, IComTest::iid, reinterpret_cast<void**>(&obj.p));
  CLSID clsid{};
  const HRESULT byName = CLSIDFromProgID(u"vwcomtest.ComTest", &clsid);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_BADDB));
  EXPECT_EQ(byName, HRESULT_FROM_WIN32(ERROR_BADDB));
  EXPECT_NE(said.find(hive), std::string::npos) << said;
  EXPECT_NE(win_error_message(static_cast<std::uint32_t>(hr)).find(hive), std::string::npos);  // what clients show
  EXPECT_NE(platform::reg_hive_problem(HKEY_CLASSES_ROOT).find(hive + " is damaged"), std::string::npos);
}

TEST_F(ComRemote, NoServerRegisteredOrReachable) {
  CComPtr<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(vw::com::guid("{3C1D2A10-8E51-4F0B-9A61-0C7E0D5A20FF}"), nullptr, CLSCTX_LOCAL_SERVER,
                             IID_IUnknown, reinterpret_cast<void**>(&none.p)),
            REGDB_E_CLASSNOTREG);
  enable_tcp();  // registered, but nothing listens on the port
  create_remote(u"127.0.0.1", RPC_S_SERVER_UNAVAILABLE_HR);
}

}  // namespace
