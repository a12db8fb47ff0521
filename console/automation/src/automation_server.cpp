// The COM object "wallconsole.Document", its class object and its
// registration.
#include "wallconsole/automation_server.h"

#include <new>

#include "platform/text.h"

namespace wallconsole {

// Exposes the console's document to COM clients and handles the program's registration and start
// switches. A client's activation reaches the class object that AutomationServer::Start registers,
// which creates a document object on the host. Calls then arrive through Invoke, pass to the
// matching override and on to DocumentAutomation, whose exceptions Invoke turns into COM results.
// A process-wide count of document objects tells the host when the last is gone, and a flag shared
// by server and class object records whether a client came. The host is held by reference
// throughout, so it must outlive the server and every object.
const vw::com::TypeLibDesc& TypeLibrary() {
  // Built on the first call and kept for the life of the process, so callers may hold the returned
  // reference.
  static const vw::com::TypeLibDesc lib{LIBID_wallconsole,
                                        u"wallconsole",
                                        u"wallconsole 1.0 Type Library",
                                        1,
                                        0,
                                        {&IClientDoc::vw_desc()},
                                        {{CLSID_Document, u"Document", u"Document Class", &IClientDoc::vw_desc(),
                                          nullptr, u"Apartment"}}};
  return lib;
}

vw::com::ServerRegistration ServerRegistrationFor(const std::string& exePath) {
  vw::com::ServerRegistration r;
  // The quotes keep a path with spaces in one piece: /opt/wall console/app becomes "/opt/wall
  // console/app" /Automation.
  r.command = u"\"" + platform::utf8_to_utf16(exePath) + u"\" /Automation";
  r.appid = &APPID_wallconsole;
  r.app_name = u"wallconsole";
  r.exe_name = u"wallconsole.EXE";
  return r;
}

HRESULT RegisterAutomationServer(const std::string& exePath) {
  return vw::com::register_type_library(TypeLibrary(), ServerRegistrationFor(exePath));
}

HRESULT UnregisterAutomationServer(const std::string& exePath) {
  return vw::com::unregister_type_library(TypeLibrary(), ServerRegistrationFor(exePath));
}

// The registration switches are looked for across the whole line before the serving ones, so
// "/Automation /Unregserver" gives kUnregister. Between the two registration switches, the first
// on the line wins.
AutomationStart AutomationStartOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An empty argument is skipped here too, so a + 1 below stays within the string.
    if (*a != '-' && *a != '/') continue;
    const std::u16string word = platform::utf8_to_utf16(a + 1);
    if (platform::wcsicmp16(word, u"Regserver") == 0) return AutomationStart::kRegister;
    if (platform::wcsicmp16(word, u"Unregserver") == 0) return AutomationStart::kUnregister;
  }
  return vw::com::is_embedding_start(argc, argv) ? AutomationStart::kServe : AutomationStart::kNone;
}

namespace {

// Automation objects alive in this process; the host hears when the last
// one goes.
std::atomic<int> g_liveObjects{0};

class DocumentObject final : public vw::com::ComObject<DocumentObject, vw::com::DispatchImpl<IClientDoc>> {
 public:
  // The document is shared through the host, but each object has its own DocumentAutomation and so
  // its own powerRunning_.
  explicit DocumentObject(IAutomationHost& host) : host_(host), methods_(host) { ++g_liveObjects; }
  ~DocumentObject() override {
    // Decrement and test are one atomic step, so if two objects die on different threads only one
    // of them sees zero. The host is called on the thread that dropped the last reference.
    if (--g_liveObjects == 0) host_.AutomationObjectsGone();
  }

  // These overrides catch nothing: a caller in this process that uses the interface directly, not
  // through Invoke, gets the C++ exception itself.
  LONG Test1(LONG* v) override { return methods_.Test1(v); }
  LONG automGetInsert(BSTR s, BSTR f) override { return methods_.automGetInsert(s, f); }
  LONG automGetConfFiles(VARIANT* l) override { return methods_.automGetConfFiles(l); }
  LONG automGetDataDump(VARIANT* d) override { return methods_.automGetDataDump(d); }
  LONG automSetSelection(VARIANT* s) override { return methods_.automSetSelection(s); }
  LONG automSetPower(LONG on) override { return methods_.automSetPower(on); }
  LONG automGetPanelInfo(BSTR* p, BSTR* i, BSTR* f, BSTR* d, BSTR* s, BSTR* m, LONG* st) override {
    return methods_.automGetPanelInfo(p, i, f, d, s, m, st);
  }
  LONG automSetSource(ULONG s) override { return methods_.automSetSource(s); }
  LONG automSetMode(ULONG m) override { return methods_.automSetMode(m); }
  LONG automReset() override { return methods_.automReset(); }
  LONG automTestPattern(ULONG p) override { return methods_.automTestPattern(p); }
  LONG automSetPictureControl(LONG i, BYTE v) override { return methods_.automSetPictureControl(i, v); }
  LONG automSetTrackingConrol(LONG i, BYTE v) override { return methods_.automSetTrackingConrol(i, v); }
  LONG automSetWindowSize(BYTE s) override { return methods_.automSetWindowSize(s); }
  LONG automSetAutoTracking() override { return methods_.automSetAutoTracking(); }
  LONG automSetGlobalOffset(BYTE v) override { return methods_.automSetGlobalOffset(v); }
  LONG automSetPosMove(ULONG d) override { return methods_.automSetPosMove(d); }
  LONG automSynchronize() override { return methods_.automSynchronize(); }

  // A method's failure reaches the caller as a dispatch exception; a caller
  // that passes no EXCEPINFO gets its code as the call's result.
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                 UINT* argErr) override {
    try {
      return DispatchImpl::Invoke(id, riid, lcid, flags, dp, result, ei, argErr);
    } catch (const AutomationError& e) {
      return Raise(ei, e.scode, e.what());
    } catch (const CArchiveException& e) {
      return Raise(ei, E_INVALIDARG, e.what());
    } catch (const std::bad_alloc&) {
      return Raise(ei, E_OUTOFMEMORY, "out of memory");
    }
  }

 private:
  // With an EXCEPINFO, E_INVALIDARG is stored in scode and the call returns DISP_E_EXCEPTION;
  // without one, the call returns E_INVALIDARG.
  static HRESULT Raise(EXCEPINFO* ei, HRESULT scode, const char* what) {
    if (!ei) return scode;
    *ei = EXCEPINFO{};
    ei->scode = scode;
    // Both strings pass to the caller, who frees them under the COM rules.
    ei->bstrSource = SysAllocString(kDocumentProgId);
    const std::u16string text = platform::utf8_to_utf16(what);
    ei->bstrDescription = SysAllocStringLen(text.data(), UINT(text.size()));
    return DISP_E_EXCEPTION;
  }

  IAutomationHost& host_;
  DocumentAutomation methods_;
};

class DocumentFactory final : public vw::com::ComObject<DocumentFactory, vw::com::ClassFactoryBase> {
 public:
  // The flag is shared, not referenced, because COM may hold the class object longer than the
  // server exists.
  DocumentFactory(IAutomationHost& host, std::shared_ptr<std::atomic<bool>> used)
      : host_(host), used_(std::move(used)) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CComPtr<IClientDoc> doc = MakeDocumentObject(host_);
    if (!doc) return E_OUTOFMEMORY;
    *used_ = true;
    // QueryInterface takes the client's own reference. If it refuses riid, the local pointer
    // destroys the new object on return, though the flag already reads true.
    return doc->QueryInterface(riid, ppv);
  }

 private:
  IAutomationHost& host_;
  std::shared_ptr<std::atomic<bool>> used_;
};

}  // namespace

CComPtr<IClientDoc> MakeDocumentObject(IAutomationHost& host) {
  CComPtr<IClientDoc> p;
  // Attach takes over the initial count of 1 without adding another; a failed allocation gives a
  // null pointer.
  p.Attach(new (std::nothrow) DocumentObject(host));
  return p;
}

HRESULT AutomationServer::Start(std::function<void()> lastReferenceGone) {
  // A second Start while registered changes nothing, and its callback is dropped.
  if (cookie_) return S_OK;
  used_ = std::make_shared<std::atomic<bool>>(false);
  CComPtr<IClassFactory> factory;
  factory.Attach(new DocumentFactory(host_, used_));
  // Set before registration, since a client may arrive as soon as the class object is known.
  vw::com::set_last_reference_callback(std::move(lastReferenceGone));
  // Each client gets a console of its own, as every start of the program
  // for automation serves one.
  const HRESULT hr = CoRegisterClassObject(CLSID_Document, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie_);
  if (FAILED(hr)) {
    vw::com::set_last_reference_callback({});
    cookie_ = 0;
  }
  return hr;
}

void AutomationServer::Stop() {
  // Makes a repeated Stop harmless, such as an explicit one followed by the destructor's.
  if (!cookie_) return;
  CoRevokeClassObject(cookie_);
  cookie_ = 0;
  vw::com::set_last_reference_callback({});
}

// False before the first Start; after Stop the last answer stays until the next Start makes a new
// flag.
bool AutomationServer::Used() const { return used_ && *used_; }

}  // namespace wallconsole
