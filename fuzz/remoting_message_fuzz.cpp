// The remoting message decoder: a server in this process serves the test
// class over its local socket, and a raw Cap'n Proto client sends it invoke
// calls whose argument list is the fuzzer's payload read as a Cap'n Proto
// message (root: a SafeArray, whose elements become the arguments).  The
// server decodes every argument into a VARIANT, calls the object and encodes
// the reply; the client reads the reply back.  The selector byte picks the
// dispatch id and the invoke flags.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <capnp/message.h>
#include <capnp/rpc-twoparty.h>
#include <capnp/serialize.h>
#include <kj/async-io.h>

#include "com.capnp.h"
#include "fuzz_support.h"
#include "testobj.h"

namespace wire = vw::com::wire;

namespace {

// Methods that wait on purpose (Sleep, WaitSinkCount) are never called.
bool Callable(int dispid) { return dispid != 0x06 && dispid != 0x08; }

struct Client {
  kj::AsyncIoContext io = kj::setupAsyncIo();
  kj::Own<kj::AsyncIoStream> stream;
  kj::Own<capnp::TwoPartyClient> rpc;
  kj::Own<wire::Dispatch::Client> object;

  explicit Client(const std::string& socketPath) {
    auto address = io.provider->getNetwork().parseAddress(kj::str("unix:", socketPath.c_str())).wait(io.waitScope);
    stream = address->connect().wait(io.waitScope);
    rpc = kj::heap<capnp::TwoPartyClient>(*stream);
    auto activator = rpc->bootstrap().castAs<wire::Activator>();
    auto req = activator.createInstanceRequest();
    req.setClsid(capnp::Data::Reader(reinterpret_cast<const BYTE*>(&comtest::CLSID_ComTest), sizeof(GUID)));
    req.setIid(capnp::Data::Reader(reinterpret_cast<const BYTE*>(&IID_IDispatch), sizeof(GUID)));
    auto reply = req.send().wait(io.waitScope);
    if (reply.getHr() != S_OK) std::abort();
    object = kj::heap<wire::Dispatch::Client>(reply.getObject());
  }
};

std::string ServerSocket() {
  for (const auto& e : std::filesystem::recursive_directory_iterator(vwfuzz::private_machine_root() + "/run"))
    if (e.is_socket() && e.path().filename() == vw::com::guid_to_utf8(comtest::CLSID_ComTest)) return e.path();
  std::abort();
}

Client& TheClient() {
  static Client* client = [] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IClassFactory> factory;
    factory.Attach(new vw::com::SingletonFactory<comtest::TestObject>());
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(comtest::CLSID_ComTest, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                     &cookie)))
      std::abort();
    return new Client(ServerSocket());
  }();
  return *client;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheClient();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::Input in = vwfuzz::split_input(data, size);
  const int dispid = in.selector & 0x0F;
  if (!Callable(dispid)) return 0;
  // The payload as words of a flat message (a partial last word is dropped).
  kj::Array<capnp::word> words = kj::heapArray<capnp::word>(in.payload.size() / sizeof(capnp::word));
  if (words.size() == 0) return 0;
  std::memcpy(words.begin(), in.payload.data(), words.size() * sizeof(capnp::word));
  Client& client = TheClient();
  try {
    capnp::ReaderOptions limits;
    limits.traversalLimitInWords = 1 << 14;
    limits.nestingLimit = 16;
    capnp::FlatArrayMessageReader message(words, limits);
    auto args = message.getRoot<wire::SafeArray>().getElements();
    auto req = client.object->invokeRequest();
    req.setDispid(dispid);
    req.setFlags(in.selector & 0x10 ? 2 : 1);  // property get, else method
    req.setArgs(args);
    req.setWantResult(in.selector & 0x20);
    auto reply = req.send().wait(client.io.waitScope);
    (void)reply.getHr();
    (void)reply.getByRef().size();
  } catch (const kj::Exception&) {
    // A payload that is no message, or a call the server refused as malformed.
  }
  return 0;
}
