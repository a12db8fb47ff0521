// "wallconsole.Document" in process: its type information, and each method
// on a document over a fake service, through IDispatch as a remote caller
// sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/archive.h"
#include "platform/text.h"
#include "vwtest.h"
#include "wallconsole/automation_server.h"
#include "wallconsole/pocket_directory.h"
#include "wallmodel/panel_forms.h"

namespace {

using namespace wallconsole;

// ---- the service in memory: one factory, its manager and its control ----

struct Fake : IServiceFactory, IConfigManager, IPanelControl {
  // Record of the operations asked of the fake, in call order. Tests compare the whole list, so a
  // new Log call changes their expected values; the plain queries (counts, titles, panel info,
  // firmware) stay out of it.
  std::vector<std::string> calls;
  std::vector<ConfigEntry> stored;
  CString machine;
  // What loadConfiguration answers after it has logged itself; a failing value stands for a
  // service that refuses the wall.
  HRESULT loadResult = S_OK;
  std::vector<BYTE> firmware;
  // Hands the text back so that the one-line setters can write `return Log(...), S_OK`; the comma
  // drops the text and S_OK is the result.
  std::string Log(std::string call) {
    calls.push_back(call);
    return call;
  }
  // Builds one log line, for example A("setPower", 0, 1, 0) gives "setPower 0 1 0". A BYTE
  // argument widens to LONG, so it prints as a number and not as a character.
  static std::string A(const char* name, LONG g, LONG i, LONG v) {
    return std::string(name) + " " + std::to_string(g) + " " + std::to_string(i) + " " + std::to_string(v);
  }
  // factory and manager
  HRESULT CreateConfigManager(const CString& m, std::unique_ptr<IConfigManager>& out) override {
    // Kept so that a test can tell which server name reached the factory.
    machine = m;
    // The caller receives a unique_ptr and will delete it, but the Fake is a member of Host. This
    // thin forwarder is what gets deleted instead; it holds a reference, so the Fake must outlive
    // it.
    struct Borrowed : IConfigManager {
      Fake& f;
      explicit Borrowed(Fake& f) : f(f) {}
      HRESULT getConfigCount(LONG* n) override { return f.getConfigCount(n); }
      HRESULT getConfigDescription(LONG i, CString& n, CString& d, CString& t, LONG* id) override {
        return f.getConfigDescription(i, n, d, t, id);
      }
      HRESULT connectToConfig(LONG id, std::shared_ptr<IPanelControl>& c) override { return f.connectToConfig(id, c); }
      HRESULT addConfig(std::shared_ptr<IPanelControl>& c) override { return f.addConfig(c); }
      HRESULT closeConfig(LONG id) override { return f.closeConfig(id); }
    };
    out = std::make_unique<Borrowed>(*this);
    return S_OK;
  }
  HRESULT getConfigCount(LONG* n) override {
    *n = LONG(stored.size());
    return S_OK;
  }
  HRESULT getConfigDescription(LONG i, CString& n, CString& d, CString& t, LONG* id) override {
    // The index is used unchecked and has to be below the count from getConfigCount. The third
    // text is left empty for each entry.
    n = stored[size_t(i)].name, d = stored[size_t(i)].description, t = u"", *id = stored[size_t(i)].id;
    return S_OK;
  }
  // The aliasing constructor over an empty shared_ptr gives a pointer without a control block:
  // dropping the last copy deletes nothing. The Fake therefore has to outlive each control handed
  // out.
  std::shared_ptr<IPanelControl> Self() { return std::shared_ptr<IPanelControl>(std::shared_ptr<void>(), this); }
  HRESULT connectToConfig(LONG id, std::shared_ptr<IPanelControl>& c) override {
    Log("connectToConfig " + std::to_string(id));
    c = Self();
    return S_OK;
  }
  HRESULT addConfig(std::shared_ptr<IPanelControl>& c) override {
    Log("addConfig");
    // Connecting and adding both return this same object as the control, so the operations on
    // either land in the one `calls` list.
    c = Self();
    return S_OK;
  }
  HRESULT closeConfig(LONG id) override {
    Log("closeConfig " + std::to_string(id));
    return S_OK;
  }
  // control
  HRESULT queryComPorts(std::vector<CString>& ports) override {
    ports = {CString(u"COM1")};
    return S_OK;
  }
  HRESULT loadConfiguration(const CString&) override {
    Log("loadConfiguration");
    return loadResult;
  }
  HRESULT saveConfiguration(CString& text) override {
    // The wall of an already stored configuration: one row, two columns, ids 1 and 2 on COM1. It
    // equals the file that the GetInsert fixture writes.
    text = u"<map rows=\"1\" cols=\"2\" name=\"Stored\"><group port=\"COM1\"><panel id=\"1\" row=\"0\" col=\"0\"/>"
           u"<panel id=\"2\" row=\"0\" col=\"1\"/></group></map>";
    return S_OK;
  }
  HRESULT setTitle(const CString&) override { return S_OK; }
  HRESULT getTitle(CString& t) override {
    t = u"Stored";
    return S_OK;
  }
  // The id of the configuration; it shows up again as "closeConfig 77" when a refused load is
  // undone.
  HRESULT getID(LONG* id) override {
    *id = 77;
    return S_OK;
  }
  // The sink is not kept, so this fake never sends an event back to the document.
  HRESULT Advise(CControlEventSink*, DWORD* cookie) override {
    *cookie = 1;
    return S_OK;
  }
  HRESULT Unadvise(DWORD) override { return S_OK; }
  // The same answer for whichever panel is asked.
  HRESULT getPanelInfo(LONG, LONG, LONG* mode, LONG* source, LONG* powered, LONG* pattern) override {
    *mode = 15, *source = 25, *powered = 2, *pattern = 8;
    return S_OK;
  }
  HRESULT setPower(LONG g, LONG i, BYTE s) override { return Log(A("setPower", g, i, s)), S_OK; }
  HRESULT setState(LONG g, LONG i, LONG s) override { return Log(A("setState", g, i, s)), S_OK; }
  HRESULT TestPattern(LONG g, LONG i, LONG p) override { return Log(A("TestPattern", g, i, p)), S_OK; }
  // The fourth argument is not logged, so the tests on this call say nothing about it.
  HRESULT setTrackingManual(LONG g, LONG i, LONG c, signed char) override {
    return Log(A("setTrackingManual", g, i, c)), S_OK;
  }
  HRESULT setPositionMove(LONG g, LONG i, LONG c) override { return Log(A("setPositionMove", g, i, c)), S_OK; }
  // Answers with the bytes in `firmware`. While that is empty, as by default, it still hands over
  // a zero-length array but returns E_FAIL. The array belongs to the caller, who frees it with the
  // VARIANT.
  HRESULT getFirmWareVersion(LONG, LONG, VARIANT* v) override {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, ULONG(firmware.size()));
    BYTE* data = nullptr;
    // The data pointer is valid only between access and unaccess; the lock has to be given back
    // before the array can be destroyed.
    SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
    std::copy(firmware.begin(), firmware.end(), data);
    SafeArrayUnaccessData(sa);
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = sa;
    return firmware.empty() ? E_FAIL : S_OK;
  }
};

// The program around the document: a UI that must never be asked anything
// during a call, timers on a manual clock.
struct ProgramUi : IClientDocUi {
  // Counters for the tests to compare with 0. The questions answer No or Cancel, so a call that
  // did ask would also not get the Yes that switching off panels in test mode relies on.
  int questions = 0, errors = 0;
  int AskYesNoCancel(const CString&) override { return ++questions, kAnswerNo; }
  int AskDuplicateAddress(const CString&) override { return ++questions, kAnswerCancel; }
  void ShowError(const CString&) override { ++errors; }
};

// The members depend on one another in declaration order: the document takes `reg` and `ui`, the
// timers take the clock, and the connection takes the document, the fake and the timers.
// Destruction runs backwards, so the connection goes before what it refers to. Keep the order when
// adding members.
struct Host : IAutomationHost {
  Fake fake;
  const CCLRegMan reg{u"Velmora", u"Tarnview", u"2.0", u"WallConsole"};
  ProgramUi ui;
  CClientDoc doc{reg, &ui};
  ManualConsoleClock clock;
  ConsoleTimerQueue timers{clock};
  ServiceConnection connection{doc, fake, nullptr, nullptr, &timers};
  std::vector<std::string> log;
  int refreshes = 0;
  ServiceConnection& Connection() override { return connection; }
  ConsoleTimerQueue& Timers() override { return timers; }
  // Moves the manual clock on in steps of 100 until the condition holds, so waiting takes no real
  // time. The condition has to come true through the timers, or the loop does not end.
  void RunUntil(const std::function<bool()>& done) override {
    while (!done()) timers.RunFor(clock, 100);
  }
  void RefreshFrame() override { ++refreshes; }
  // Stored as UTF-8 so that tests can search the text with plain string literals.
  void Log(const CString& text) override { log.push_back(text.utf8()); }
};

// The four bytes of a DWORD, lowest first, as the arrays of the interface hold them: Dw(2) is {2,
// 0, 0, 0}.
std::vector<BYTE> Dw(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// A byte array VARIANT holding `bytes`.
struct ByteArray {
  // Owned by this struct, while calls get a pointer to it and may change it. The destructor clears
  // whatever array it holds by then.
  VARIANT v;
  // Without an argument this is an array of length zero, which the methods accept, unlike a
  // VARIANT of type VT_EMPTY.
  explicit ByteArray(const std::vector<BYTE>& bytes = {}) {
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    BYTE* data = nullptr;
    SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
    std::copy(bytes.begin(), bytes.end(), data);
    SafeArrayUnaccessData(v.parray);
  }
  ~ByteArray() { VariantClear(&v); }
  // Reads the array as it is now, so after a call it includes what the method appended.
  std::vector<BYTE> bytes() const {
    std::vector<BYTE> out;
    BytesOfVariant(v, out);
    return out;
  }
};

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The document is set up as a new, empty one before the automation object is made over the
    // host.
    host.doc.OnNewDocument();
    object = MakeDocumentObject(host);
    ASSERT_TRUE(object);
  }
  // A 1 x n wall on COM1 with ids 1..n, every panel on (state 2).
  void Wall(DWORD n) {
    // Panels are filled in directly, column c getting id c + 1, so column 1 has id 2 in the logs.
    // The id is a BYTE, which limits n to 255. The index map and the selection list are brought up
    // to date afterwards because these writes bypass them.
    _ClientPanelsInfo& m = host.doc.m_panels;
    m.Resize(1, n);
    for (DWORD c = 0; c < n; ++c) {
      _OnePanelInfo3* p = m.GetPanel(0, c);
      p->index = BYTE(c + 1), p->group = 0, p->state = 2;
    }
    m.RebuildIndexMap();
    m.CollectSelection();
  }
  // Replaces the selection. Setting the flags alone is not enough: CollectSelection has to follow,
  // because the list that SelectedCols reads is gathered from them.
  void Select(std::initializer_list<DWORD> cols) {
    _ClientPanelsInfo& m = host.doc.m_panels;
    m.ClearSelection();
    for (DWORD c : cols) m.GetPanel(0, c)->flags |= wallmodel::kFlagSelected;
    m.CollectSelection();
  }
  // Joins the document to the fake control. An ASSERT in a helper leaves only the helper, so after
  // a failure here the test body still goes on.
  void Attach() { ASSERT_EQ(host.connection.Attach(host.fake.Self(), 1, CString(u"localhost")), 0); }
  void Detach() { host.connection.DisconnectFromService(FALSE); }
  // Calls dispatch id `id` with `args` given in parameter order, as a remote
  // caller does; the VT_I4 result goes to `result`.
  HRESULT Call(DISPID id, std::vector<VARIANT> args, LONG* result = nullptr, EXCEPINFO* ei = nullptr) {
    // IDispatch takes its arguments last first: {I4(0), UI1(5)} for (index, value) is passed as
    // {5, 0}. The vector is a copy, so the caller's order stays, but the VARIANTs are shallow and
    // what they point to still belongs to the caller.
    std::reverse(args.begin(), args.end());
    DISPPARAMS dp{args.data(), nullptr, UINT(args.size()), 0};
    CComVariant r;
    // The strings of an EXCEPINFO belong to whoever receives them. If the test passes its own, the
    // test frees them; otherwise they are freed here.
    EXCEPINFO local{};
    const HRESULT hr = object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &dp, &r, ei ? ei : &local, nullptr);
    if (!ei) SysFreeString(local.bstrDescription), SysFreeString(local.bstrSource);
    // A result of another type turns into a value that no test expects, so a method that returns
    // nothing cannot pass for one that returns 0.
    if (result) *result = r.vt == VT_I4 ? r.lVal : LONG(0xDEADBEEF);
    // This is the outcome of the dispatch itself. The method's own code arrives in `result`, and
    // the two differ: a refused index gives S_OK here and E_INVALIDARG there.
    return hr;
  }
  static VARIANT I4(LONG v) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_I4, a.lVal = v;
    return a;
  }
  static VARIANT UI4(ULONG v) {
    // Starting from I4(0) leaves the VARIANT initialised before the type and the matching union
    // member are replaced.
    VARIANT a = I4(0);
    a.vt = VT_UI4, a.ulVal = v;
    return a;
  }
  static VARIANT UI1(BYTE v) {
    VARIANT a = I4(0);
    a.vt = VT_UI1, a.bVal = v;
    return a;
  }
  // Passes the caller's VARIANT by reference, so the method can change it in place. `v` has to
  // live until the call has returned.
  static VARIANT Ref(VARIANT* v) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_BYREF | VT_VARIANT, a.pvarVal = v;
    return a;
  }
  // Only borrows the string: Call never clears its arguments, so the owner of `b` frees it.
  static VARIANT Bstr(const BSTR b) {
    VARIANT a = I4(0);
    a.vt = VT_BSTR, a.bstrVal = b;
    return a;
  }
  // Columns in the order of the document's own selection list, which need not be the order in
  // which a caller named them.
  std::vector<DWORD> SelectedCols() {
    std::vector<DWORD> cols;
    for (const auto& s : host.doc.m_panels.selection) cols.push_back(s.col);
    return cols;
  }

  // Declared first so that it exists before the host and goes after it. The object comes last for
  // the same reason: it is released while the host it was made on is still there.
  vwtest::TempMachineRoot root;
  Host host;
  CComPtr<IClientDoc> object;
};

// ---- the interface as remote callers see it ----

TEST(AutomationTypeLibrary, DispatchIdsNamesAndParameterTypes) {
  // This table is the contract with remote callers, who bind by these ids, names and types. Names
  // are compared letter by letter, so even a change of spelling in the interface fails here.
  const VARTYPE kRefI4 = VT_BYREF | VT_I4, kRefBstr = VT_BYREF | VT_BSTR, kRefVariant = VT_BYREF | VT_VARIANT;
  const std::map<DISPID, std::pair<std::u16string, std::vector<VARTYPE>>> expected = {
      {1, {u"Test1", {kRefI4}}},
      {2, {u"automGetInsert", {VT_BSTR, VT_BSTR}}},
      {3, {u"automGetConfFiles", {kRefVariant}}},
      {4, {u"automGetDataDump", {kRefVariant}}},
      {5, {u"automSetSelection", {kRefVariant}}},
      {6, {u"automSetPower", {VT_I4}}},
      {7, {u"automGetPanelInfo", {kRefBstr, kRefBstr, kRefBstr, kRefBstr, kRefBstr, kRefBstr, kRefI4}}},
      {8, {u"automSetSource", {VT_UI4}}},
      {9, {u"automSetMode", {VT_UI4}}},
      {10, {u"automReset", {}}},
      {11, {u"automTestPattern", {VT_UI4}}},
      {12, {u"automSetPictureControl", {VT_I4, VT_UI1}}},
      {13, {u"automSetTrackingConrol", {VT_I4, VT_UI1}}},
      {14, {u"automSetWindowSize", {VT_UI1}}},
      {15, {u"automSetAutoTracking", {}}},
      {16, {u"automSetGlobalOffset", {VT_UI1}}},
      {17, {u"automSetPosMove", {VT_UI4}}},
      {18, {u"automSynchronize", {}}},
  };
  // Read back through the type information a remote caller receives.
  CComPtr<ITypeInfo> info;
  // Goes through ITypeInfo rather than reading the interface description directly, so a type lost
  // on the way into the type information is noticed.
  ASSERT_EQ(vw::com::type_info_of(IClientDoc::vw_desc(), &info), S_OK);
  std::shared_ptr<vw::com::OwnedInterfaceDesc> desc;
  ASSERT_EQ(vw::com::description_of(info, desc), S_OK);
  EXPECT_EQ(desc->desc.iid, vw::com::guid("{3EE6B0E3-C535-4412-A2E0-51548A697A39}"));
  // The equal count covers methods that are absent, the lookup below covers ids that are not
  // expected.
  ASSERT_EQ(desc->desc.methods.size(), expected.size());
  for (const vw::com::MethodDesc& m : desc->desc.methods) {
    auto it = expected.find(m.id);
    // Has to stop the test, since the next lines dereference the iterator.
    ASSERT_NE(it, expected.end()) << m.id;
    EXPECT_EQ(std::u16string(m.name), it->second.first);
    // Call relies on this: it takes the method's own code from a VT_I4 result.
    EXPECT_EQ(m.result_vt, VT_I4) << m.id;
    std::vector<VARTYPE> types;
    for (const auto& p : m.params) types.push_back(p.vt);
    EXPECT_EQ(types, it->second.second) << m.id;
  }
  // The same name is the source given in the exceptions that the methods raise.
  EXPECT_EQ(TypeLibrary().progid(TypeLibrary().coclasses[0], false), u"wallconsole.Document");
  EXPECT_EQ(TypeLibrary().coclasses[0].clsid, vw::com::guid("{B925E60D-C6DC-43AF-B161-8A6A1890C8E5}"));
  EXPECT_EQ(TypeLibrary().libid, vw::com::guid("{559836FB-C704-4B92-9482-EFCFE707006B}"));
}

TEST(AutomationCommandLine, Switches) {
  // A slash and a dash both introduce a switch and case does not matter, but a bare word is no
  // switch. COM adds -Embedding itself when it starts a local server, so that alone has to mean
  // serving; the program's ordinary switches do not.
  const std::vector<std::pair<std::vector<const char*>, AutomationStart>> cases = {
      {{"wallconsole"}, AutomationStart::kNone},
      {{"wallconsole", "/Regserver"}, AutomationStart::kRegister},
      {{"wallconsole", "-regserver"}, AutomationStart::kRegister},
      {{"wallconsole", "/Unregserver"}, AutomationStart::kUnregister},
      {{"wallconsole", "/Automation", "-Embedding"}, AutomationStart::kServe},
      {{"wallconsole", "-Embedding"}, AutomationStart::kServe},
      {{"wallconsole", "Automation"}, AutomationStart::kNone},
      {{"wallconsole", "/connect", "/power:on"}, AutomationStart::kNone},
  };
  // The vector has no null pointer at its end as a real argv has, so the function has to keep to
  // the count.
  for (const auto& [args, start] : cases)
    EXPECT_EQ(AutomationStartOf(int(args.size()), const_cast<char**>(args.data())), start) << args.back();
}

// Two ways back are checked apart: the value 10 through the reference parameter and the method's
// code 0 as the call's result. `result` starts at -1 so that an unwritten one is seen.
TEST_F(Automation, Test1GivesTen) {
  VARIANT out = I4(0);
  LONG value = 0;
  out.vt = VT_BYREF | VT_I4, out.plVal = &value;
  LONG result = -1;
  EXPECT_EQ(Call(1, {out}, &result), S_OK);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(result, 0);
}

// ---- byte arrays ----

TEST_F(Automation, SelectionListIsCheckedAndAppliedInsideTheWall) {
  Wall(3);
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    HRESULT hr;  // of Invoke
    std::vector<DWORD> selected;
  };
  // Joins the DWORDs of one list into a single byte array.
  const auto cat = [](std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // A list is a count and then that many pairs of row and column, 4 + 8 * count bytes exactly. The
  // first case holds count 2 and the pairs (0, 2) and (0, 0); they come back as {0, 2}, in the
  // order of the wall. In the second, (5, 0) lies outside the single row and is passed over
  // without an error.
  const std::vector<Case> cases = {
      {"two inside", cat({Dw(2), Dw(0), Dw(2), Dw(0), Dw(0)}), S_OK, {0, 2}},
      {"one outside is skipped", cat({Dw(2), Dw(0), Dw(1), Dw(5), Dw(0)}), S_OK, {1}},
      {"count 0 clears", Dw(0), S_OK, {}},
      {"count above the pairs", cat({Dw(3), Dw(0), Dw(1)}), DISP_E_EXCEPTION, {1}},
      {"bytes beyond the count", cat({Dw(0), Dw(0)}), DISP_E_EXCEPTION, {1}},
      {"no count at all", {1, 0}, DISP_E_EXCEPTION, {1}},
      {"huge count", Dw(0xFFFFFFFF), DISP_E_EXCEPTION, {1}},
  };
  for (const Case& c : cases) {
    // Column 1 is selected anew before each case, so the {1} expected of a refused list shows that
    // the old selection was left as it was.
    Select({1});
    ByteArray a(c.bytes);
    EXCEPINFO ei{};
    LONG result = -1;
    EXPECT_EQ(Call(5, {Ref(&a.v)}, &result, &ei), c.hr) << c.name;
    if (c.hr == DISP_E_EXCEPTION) {
      EXPECT_EQ(ei.scode, E_INVALIDARG) << c.name;
      EXPECT_NE(ei.bstrDescription, nullptr) << c.name;
    } else {
      EXPECT_EQ(result, 0) << c.name;
    }
    // Call leaves these to the test because it was given `ei`. SysFreeString accepts null, so this
    // also holds for the cases without an exception.
    SysFreeString(ei.bstrDescription), SysFreeString(ei.bstrSource);
    EXPECT_EQ(SelectedCols(), c.selected) << c.name;
  }
}

TEST_F(Automation, AnArgumentThatIsNoByteArrayIsADispatchException) {
  VARIANT number = I4(5);
  VARIANT empty;
  VariantInit(&empty);
  // The three methods that take a byte array by reference. Both a number and an uninitialised
  // VARIANT are refused; neither is turned into an array.
  for (DISPID id : {3, 4, 5})
    for (VARIANT* v : {&number, &empty}) {
      EXCEPINFO ei{};
      EXPECT_EQ(Call(id, {Ref(v)}, nullptr, &ei), DISP_E_EXCEPTION) << id;
      EXPECT_EQ(ei.scode, E_INVALIDARG) << id;
      EXPECT_EQ(CString(ei.bstrSource), CString(u"wallconsole.Document"));
      SysFreeString(ei.bstrDescription), SysFreeString(ei.bstrSource);
    }
}

TEST_F(Automation, DataDumpIsAppendedAndReadsBackAsTheDocument) {
  Wall(2);
  Select({1});
  // A port unlike the other panel's, so that a dump which mixes up the panels shows when it is
  // read back.
  host.doc.m_panels.GetPanel(0, 1)->port = u"COM7";
  // One byte the caller already has; the method must add after it and not replace it.
  ByteArray a({0xAA});
  LONG result = -1;
  ASSERT_EQ(Call(4, {Ref(&a.v)}, &result), S_OK);
  EXPECT_EQ(result, 0);
  const std::vector<BYTE> bytes = a.bytes();
  // Stops the test here if nothing was appended, since the reading below starts one byte in.
  ASSERT_GT(bytes.size(), 1u);
  EXPECT_EQ(bytes[0], 0xAA);  // what the caller had stays in front
  CMemFile file(bytes.data() + 1, bytes.size() - 1);
  CArchive ar(&file, CArchive::load);
  wallmodel::PanelMatrix3 matrix;
  wallmodel::PanelSelection selection;
  wallmodel::ReadPanelsDataDump(ar, matrix, selection);
  // The reader must use up the dump exactly, otherwise writer and reader disagree about the
  // format.
  EXPECT_EQ(ar.BytesLeft(), 0u);
  ASSERT_EQ(matrix.GetRows(), 1u);
  ASSERT_EQ(matrix.GetCols(), 2u);
  EXPECT_EQ(matrix.At(0, 1)->port, CString(u"COM7"));
  EXPECT_EQ(matrix.At(0, 1)->index, 2);
  ASSERT_EQ(selection.size(), 1u);
  EXPECT_EQ(selection[0].col, 1u);
}

class ConfigFiles : public Automation {
 protected:
  // Made while the fixture is constructed, so it is there before SetUp runs, and is still empty
  // unless the test writes into it.
  std::string dir = vwtest::make_temp_dir("pocket");
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  // The entries of a list read from the caller's array after `skip` bytes.
  std::vector<std::vector<std::u16string>> Read(const std::vector<BYTE>& bytes, size_t skip = 0) {
    // The archive reads straight from the vector's memory, which has to live as long as the
    // reading goes on.
    CMemFile file(bytes.data() + skip, bytes.size() - skip);
    CArchive ar(&file, CArchive::load);
    LONG n = 0;
    // The format is a LONG count, then path, name and description for each entry; the check after
    // the loop makes sure nothing follows.
    ar >> n;
    std::vector<std::vector<std::u16string>> out;
    for (LONG i = 0; i < n; ++i) {
      CString p, nm, d;
      ar >> p >> nm >> d;
      out.push_back({p.str(), nm.str(), d.str()});
    }
    EXPECT_EQ(ar.BytesLeft(), 0u);
    return out;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(ConfigFiles, ListsTheWallsOfTheDirectoryWithSlashes) {
  Write("a.xml",
        "<map rows=\"1\" cols=\"1\" name=\"Lobby\" description=\"Front\"><group port=\"COM1\">"
        "<panel id=\"1\" row=\"0\" col=\"0\"/></group></map>");
  // Each further entry fails for a reason of its own: no XML, another root element, the wrong
  // extension, a folder with the right one, and a link that leads outside. Only a.xml remains in
  // the list.
  Write("b.xml", "not a wall");
  Write("c.xml", "<other/>");
  Write("d.txt", "<map rows=\"1\" cols=\"1\" name=\"Text\"/>");
  std::filesystem::create_directory(dir + "/e.xml");
  // A link to a wall outside the directory is not one of its walls.
  const std::string outside = vwtest::make_temp_dir("outside");
  std::filesystem::copy_file(dir + "/a.xml", outside + "/f.xml");
  std::filesystem::create_symlink(outside + "/f.xml", dir + "/f.xml");
  host.doc.m_settings.pocketConfigsDirectory = CString(platform::utf8_to_utf16(dir));
  // Two bytes are already there, so the list has to start at offset 2.
  ByteArray a({1, 2});
  LONG result = -1;
  ASSERT_EQ(Call(3, {Ref(&a.v)}, &result), S_OK);
  EXPECT_EQ(result, 0);
  const auto bytes = a.bytes();
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  const auto entries = Read(bytes, 2);
  ASSERT_EQ(entries.size(), 1u);
  // The path is the stored directory, a slash and the file name, the form in which a caller can
  // send it back to automGetInsert.
  EXPECT_EQ(entries[0][0], platform::utf8_to_utf16(dir + "/a.xml"));
  EXPECT_EQ(entries[0][1], u"Lobby");
  EXPECT_EQ(entries[0][2], u"Front");
  std::filesystem::remove_all(outside);
}

TEST_F(ConfigFiles, MissingOrEmptyDirectoryGivesCountZero) {
  // An empty directory, one that does not exist and a bare drive name. None is an error to the
  // caller: the call succeeds and appends four zero bytes, a count of 0.
  for (const std::string& d : {dir, dir + "/missing", std::string("C:")}) {
    host.doc.m_settings.pocketConfigsDirectory = CString(platform::utf8_to_utf16(d));
    ByteArray a;
    ASSERT_EQ(Call(3, {Ref(&a.v)}), S_OK);
    EXPECT_EQ(a.bytes(), Dw(0)) << d;
  }
}

// ---- panel information ----

TEST_F(Automation, PanelInfoOfOneSelectedPanel) {
  Wall(3);
  const BSTR none = nullptr;
  struct Outs {
    BSTR s[6] = {};
    // Starts at a value no case expects, so the -1 for "not one panel" has to be written by the
    // call.
    LONG state = 7;
    ~Outs() {
      for (BSTR b : s) SysFreeString(b);
    }
  };
  const auto get = [&](Outs& o) {
    std::vector<VARIANT> args;
    // By reference, so that each VARIANT points at the string slot in `o` itself, where the
    // destructor frees what the call put there.
    for (BSTR& b : o.s) {
      VARIANT v = I4(0);
      v.vt = VT_BYREF | VT_BSTR, v.pbstrVal = &b;
      args.push_back(v);
    }
    VARIANT st = I4(0);
    st.vt = VT_BYREF | VT_I4, st.plVal = &o.state;
    args.push_back(st);
    LONG result = -1;
    EXPECT_EQ(Call(7, args, &result), S_OK);
    EXPECT_EQ(result, 0);
    std::vector<std::u16string> texts;
    // A null string reads as "(null)", which keeps it apart from the empty string that the last
    // two fields have to deliver.
    for (BSTR b : o.s) texts.push_back(b ? b : u"(null)");
    return texts;
  };
  (void)none;
  // In the order of the parameters: port, id, firmware version, firmware date, source and mode.
  const std::vector<std::u16string> defaults = {u"unknown", u"unknown", u"unknown", u"unknown", u"", u""};
  // With no panel or with several there is no single answer, so both give the defaults and state
  // -1.
  for (auto cols : {std::vector<DWORD>{}, std::vector<DWORD>{0, 2}}) {
    host.doc.m_panels.ClearSelection();
    for (DWORD c : cols) host.doc.m_panels.GetPanel(0, c)->flags |= wallmodel::kFlagSelected;
    host.doc.m_panels.CollectSelection();
    Outs o;
    EXPECT_EQ(get(o), defaults);
    EXPECT_EQ(o.state, -1);
  }
  // One panel, offline: no firmware.
  Select({1});
  _OnePanelInfo3* p = host.doc.m_panels.GetPanel(0, 1);
  // Values the method can put into words; the id needs no setting, as Wall gave column 1 the id 2.
  p->source = 27, p->mode = 18, p->state = 3, p->port = u"COM4";
  {
    Outs o;
    EXPECT_EQ(get(o), (std::vector<std::u16string>{u"COM4", u"2", u"unknown", u"unknown", u"DVD", u"WXGA"}));
    EXPECT_EQ(o.state, 3);
  }
  // Attached: the firmware answer's six bytes.
  Attach();
  // The first two bytes are the version, 1.12. The next two are the year, low byte first: 0x07D5
  // is 2005. Month 3 and day 14 follow, which gives 14.3.2005.
  host.fake.firmware = {1, 12, 0xD5, 0x07, 3, 14};
  // A source and a mode without a name come back as empty text and not as "unknown".
  p->source = 99, p->mode = 0;
  {
    Outs o;
    EXPECT_EQ(get(o), (std::vector<std::u16string>{u"COM4", u"2", u"1.12", u"14.3.2005", u"", u""}));
  }
  Detach();
}

// ---- operations ----

TEST_F(Automation, TableIndexesAreChecked) {
  Wall(1);
  Select({0});
  Attach();
  struct Case {
    DISPID id;
    std::vector<VARIANT> args;
    LONG result;
    std::vector<std::string> calls;
  };
  // An index picks a command by its offset: for id 13, 0 to 3 give 74 to 77, and for id 17, 0 to 4
  // give 88 to 92. The first index past the end is refused, as are -1 and 0xFFFFFFFF, which would
  // be -1 if it were read as signed. A refused call must send nothing to the service.
  const std::vector<Case> cases = {
      {13, {I4(0), UI1(5)}, S_OK, {"setTrackingManual 0 1 74"}},
      {13, {I4(3), UI1(5)}, S_OK, {"setTrackingManual 0 1 77"}},
      {13, {I4(4), UI1(5)}, E_INVALIDARG, {}},
      {13, {I4(-1), UI1(5)}, E_INVALIDARG, {}},
      {17, {UI4(0)}, S_OK, {"setPositionMove 0 1 88"}},
      {17, {UI4(4)}, S_OK, {"setPositionMove 0 1 92"}},
      {17, {UI4(5)}, E_INVALIDARG, {}},
      {17, {UI4(0xFFFFFFFF)}, E_INVALIDARG, {}},
      {12, {I4(5), UI1(1)}, E_INVALIDARG, {}},
      {9, {UI4(0)}, E_INVALIDARG, {}},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that the list holds what this one call sent.
    host.fake.calls.clear();
    LONG result = 1;
    // A wrong index is no dispatch exception: the call succeeds and the refusal is in the method's
    // result.
    EXPECT_EQ(Call(c.id, c.args, &result), S_OK) << c.id;
    EXPECT_EQ(result, c.result) << c.id;
    EXPECT_EQ(host.fake.calls, c.calls) << c.id;
  }
  Detach();
}

TEST_F(Automation, SourceZeroReturnsToSingleScreenAndModeZeroChangesNothing) {
  Wall(2);
  Select({0, 1});
  LONG result = -1;
  ASSERT_EQ(Call(8, {UI4(27)}, &result), S_OK);
  EXPECT_EQ(result, 0);
  // One source for two selected panels spreads the picture across both, so each counts two
  // columns.
  EXPECT_EQ(host.doc.m_panels.GetPanel(0, 1)->multiscaleCols, 2);
  EXPECT_EQ(host.doc.m_panels.GetPanel(0, 1)->source, 27);
  // Zero is an instruction rather than a source: it takes the picture back to one panel, and the
  // stored source 27 stays as it was.
  ASSERT_EQ(Call(8, {UI4(0)}, &result), S_OK);
  EXPECT_EQ(host.doc.m_panels.GetPanel(0, 1)->multiscaleCols, 1);
  EXPECT_EQ(host.doc.m_panels.GetPanel(0, 1)->source, 27);
  const LONG mode = host.doc.m_panels.GetPanel(0, 0)->mode;
  ASSERT_EQ(Call(9, {UI4(0)}, &result), S_OK);
  EXPECT_EQ(result, E_INVALIDARG);
  EXPECT_EQ(host.doc.m_panels.GetPanel(0, 0)->mode, mode);
  // At least one refresh for each of the two source calls; how often the frame is really redrawn
  // is left open.
  EXPECT_GE(host.refreshes, 2);
}

TEST_F(Automation, SwitchingOffPanelsInTestModeAsksNobodyAndLogsTheDefault) {
  Wall(2);
  Select({0, 1});
  // Only the second panel is in test mode, yet both are set back to the normal screen below.
  host.doc.m_panels.GetPanel(0, 1)->pattern = 5;  // a test pattern
  Attach();
  LONG result = -1;
  ASSERT_EQ(Call(6, {I4(0)}, &result), S_OK);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(host.ui.questions, 0);  // the program's dialog never came up
  // The question is answered with its default and leaves a single line in the log, which is how
  // the operator can learn of it.
  ASSERT_EQ(host.log.size(), 1u);
  EXPECT_NE(host.log[0].find("test mode"), std::string::npos);
  // Yes: the normal screen first, then off.
  const std::vector<std::string> expected = {"TestPattern 0 1 8", "TestPattern 0 2 8", "setPower 0 1 0",
                                             "setState 0 1 1",    "setPower 0 2 0",    "setState 0 2 1"};
  // The order matters: both panels get the normal screen before the first is switched off, and
  // then each gets its power command followed by its state.
  EXPECT_EQ(host.fake.calls, expected);
  Detach();
}

TEST_F(Automation, SwitchingOnWaitsForThePowerOperation) {
  Wall(1);
  Select({0});
  Attach();
  LONG result = -1;
  ASSERT_EQ(Call(6, {I4(1)}, &result), S_OK);
  EXPECT_EQ(result, S_OK);
  // Switching on writes state 0, where switching off writes state 1.
  EXPECT_EQ(host.fake.calls, (std::vector<std::string>{"setPower 0 1 1", "setState 0 1 0"}));
  Detach();
}

TEST_F(Automation, SynchronizationIsRefusedOffline) {
  // Starts at 0, so the refusal has to be written. The test never attaches, which is what makes
  // the document offline.
  LONG result = 0;
  ASSERT_EQ(Call(18, {}, &result), S_OK);
  EXPECT_EQ(result, E_FAIL);
}

// ---- attaching ----

class GetInsert : public Automation {
 protected:
  // Declared before `file`, whose initial value is built from it.
  std::string dir = vwtest::make_temp_dir("insert");
  std::string file = dir + "/wall.xml";
  void SetUp() override {
    Automation::SetUp();
    std::ofstream(file) << "<map rows=\"1\" cols=\"2\" name=\"Stored\"><group port=\"COM1\">"
                           "<panel id=\"1\" row=\"0\" col=\"0\"/><panel id=\"2\" row=\"0\" col=\"1\"/></group></map>";
    // Set after the base class has made the new document, and needed by each test here, since
    // names are looked up beneath this directory.
    host.doc.m_settings.pocketConfigsDirectory = CString(platform::utf8_to_utf16(dir));
  }
  void TearDown() override {
    // Also runs after tests that end disconnected, so it has to be harmless then. The files are
    // removed only after the document has let go of the wall.
    host.connection.DisconnectFromService(FALSE);
    std::filesystem::remove_all(dir);
  }
  LONG Insert(const char16_t* server, const std::string& path) {
    // These own the strings for the length of the call; the VARIANTs made from them only borrow.
    CComBSTR s(server), f(platform::utf8_to_utf16(path).c_str());
    // No test expects this number, so a result that was never written stands out.
    LONG result = 12345;
    // A failure to open a wall is not a dispatch error either; it comes back as the returned
    // value.
    EXPECT_EQ(Call(2, {Bstr(s.m_str), Bstr(f.m_str)}, &result), S_OK);
    return result;
  }
};

// The operator's "Server" setting names the service; the caller's server
// only when no setting is stored.
TEST_F(GetInsert, StoredNameConnectsAndNewNameIsCreatedOnTheServerSetting) {
  host.reg.SetCUParameter(kSettingsSection, u"Server", CString(u"settinghost"));
  // The match is by name: the file's wall is called "Stored", so entry 9 is taken although 5 comes
  // first.
  host.fake.stored = {{5, CString(u"Other"), {}, {}}, {9, CString(u"Stored"), {}, {}}};
  EXPECT_EQ(Insert(u"\\\\127.0.0.1", file), 0);
  EXPECT_EQ(host.fake.machine, CString(u"settinghost"));
  EXPECT_TRUE(host.doc.IsConnected());
  // Joining a stored configuration does not load the file into it; the service's own version
  // counts.
  EXPECT_EQ(host.fake.calls, (std::vector<std::string>{"connectToConfig 9"}));

  host.fake.calls.clear();
  // Now no stored name fits, so the wall is added as a new configuration and the file's contents
  // are sent to it.
  host.fake.stored = {{5, CString(u"Other"), {}, {}}};
  host.reg.DelCUParameter(kSettingsSection, u"Server");
  EXPECT_EQ(Insert(u"\\\\127.0.0.1", file), 0);  // no setting: the caller's server
  EXPECT_EQ(host.fake.machine, CString(u"\\\\127.0.0.1"));
  // No closeConfig appears: the configuration left behind by this second call goes on at the
  // service.
  EXPECT_EQ(host.fake.calls, (std::vector<std::string>{"addConfig", "loadConfiguration"}));
}

// Only files inside the pocket configs directory are opened: a name that
// leads out of it (absolute, "..", a symbolic link) is refused before the
// document or its connection change.
TEST_F(GetInsert, FilesOutsideThePocketConfigsDirectoryAreRefused) {
  const std::string outside = vwtest::make_temp_dir("outside");
  // A proper wall, so that a refusal can only come from where it lies and not from its contents.
  std::filesystem::copy_file(file, outside + "/wall.xml");
  std::filesystem::create_directory(dir + "/sub");
  std::filesystem::create_symlink(outside + "/wall.xml", dir + "/link.xml");
  std::filesystem::create_directory_symlink(outside, dir + "/linkdir");
  // Attaches first, so the loop can show that a refused name leaves the present connection alone.
  ASSERT_EQ(Insert(u"localhost", file), 0);
  ASSERT_TRUE(host.doc.IsConnected());
  host.fake.calls.clear();
  // Leads from the pocket directory's parent to the outside file, given that both temporary
  // directories have the same parent.
  const std::string away = std::filesystem::path(outside).filename().string() + "/wall.xml";
  // An absolute name, three ways up with "..", a linked file, a linked folder, the directory
  // itself and a system file.
  for (const std::string& name : {outside + "/wall.xml", dir + "/../" + away, dir + "/sub/../../" + away, "../" + away,
                                  dir + "/link.xml", dir + "/linkdir/wall.xml", dir, std::string("/etc/passwd")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Insert(u"localhost", name), E_ACCESSDENIED);
    EXPECT_TRUE(host.doc.IsConnected());  // the attached wall stays
  }
  // The refusals came before anything was asked of the service.
  EXPECT_TRUE(host.fake.calls.empty());
  // A name inside the directory, also a relative one, is opened.
  EXPECT_EQ(Insert(u"localhost", "wall.xml"), 0);
  // Dots are not refused as such: this name goes up one level but never leaves the directory.
  EXPECT_EQ(Insert(u"localhost", dir + "/sub/../wall.xml"), 0);
  std::filesystem::remove_all(outside);
}

// A folder and a file of the directory are each exchanged, again and again,
// with a link to their like outside it (one atomic rename), while the
// automation lists and loads them: the wall outside is never read.  Each
// call reads the wall inside, refuses the name, or (when the file system
// shows the name missing for the instant of an exchange) cannot open it; a
// listing holds the wall inside or drops it.
TEST_F(GetInsert, ALinkSwappedDuringTheLoadNeverLeadsOut) {
  const std::string outside = vwtest::make_temp_dir("outside");
  // The two walls differ in name alone, so the name in the document or in a listing tells which
  // file was read.
  const auto wall = [](const char* name) {
    return std::string("<map rows=\"1\" cols=\"1\" name=\"") + name +
           "\"><group port=\"COM1\"><panel id=\"1\" row=\"0\" col=\"0\"/></group></map>";
  };
  std::filesystem::create_directory(dir + "/real");
  std::ofstream(dir + "/real/wall.xml") << wall("Inside");
  std::ofstream(dir + "/swapped.xml") << wall("Inside");
  std::ofstream(outside + "/wall.xml") << wall("Outside");
  std::filesystem::create_directory_symlink(outside, dir + "/real.decoy");
  std::filesystem::create_symlink(outside + "/wall.xml", dir + "/swapped.decoy");
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop)
      for (const char* name : {"/real", "/swapped.xml"}) {
        const std::string real = dir + name;
        // Cuts at the first dot: "/swapped.xml" becomes "/swapped.decoy". "/real" has none, so
        // find gives npos, the whole name is kept and it becomes "/real.decoy".
        const std::string decoy = dir + std::string(name).substr(0, std::string(name).find('.')) + ".decoy";
        // The exchange is a single step, so each name points either to the real thing or to the
        // link. It is counted so that the test can show that exchanges took place.
        if (::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      }
  });
  int inside = 0, refused = 0, missed = 0, listed = 0, outsideRead = 0;
  for (int i = 0; i < 1000; ++i) {
    for (const std::string& name : {dir + "/real/wall.xml", dir + "/swapped.xml"}) {
      const LONG r = Insert(u"localhost", name);
      // Success counts only together with the inside name; a success with another wall loaded
      // falls through to the failure below.
      if (r == 0 && host.doc.m_panels.name.view() == u"Inside") ++inside;
      else if (r == E_ACCESSDENIED) ++refused;
      else if (r == E_FAIL) ++missed;
      else ADD_FAILURE() << name << " gave " << std::hex << r << ": " << (host.log.empty() ? "" : host.log.back());
      // Looked at after each call whatever it returned, so an outside wall left in the document by
      // a call that reported failure would also be found.
      if (host.doc.m_panels.name.view() == u"Outside") ++outsideRead;
    }
    ByteArray a;
    ASSERT_EQ(Call(3, {Ref(&a.v)}), S_OK);
    const std::vector<BYTE> bytes = a.bytes();
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    LONG n = 0;
    ar >> n;
    for (LONG e = 0; e < n; ++e) {
      CString path, name, description;
      ar >> path >> name >> description;
      // The directory also holds wall.xml, named "Stored", which is counted as neither.
      if (name == CString(u"Outside")) ++outsideRead;
      if (name == CString(u"Inside")) ++listed;
    }
  }
  // The thread has to end before the directories it works in are removed.
  stop = true;
  swapper.join();
  EXPECT_EQ(outsideRead, 0);
  // Without this the test would pass on a file system that cannot exchange names, having tested
  // nothing.
  EXPECT_GT(swaps.load(), 0);
  // How the calls divide depends on timing, so the numbers are printed and not checked.
  std::printf("%ld exchanges: read inside %d, refused %d, missed %d, listed inside %d\n", swaps.load(), inside,
              refused, missed, listed);
  std::filesystem::remove_all(outside);
}

// Opening beneath the directory, by the kernel and by the walk of its own
// that stands in where the kernel cannot: what each opens and what each
// refuses as leading out.  The walk follows no link at all.
TEST_F(GetInsert, OpeningBeneathTheDirectory) {
  const std::string outside = vwtest::make_temp_dir("outside");
  std::filesystem::create_directory(dir + "/sub");
  std::ofstream(dir + "/sub/a.xml") << "a";
  std::ofstream(outside + "/b.xml") << "b";
  // A relative link whose target stays inside; the two after it lead out, one by an absolute path
  // and one by "..".
  std::filesystem::create_symlink("sub/a.xml", dir + "/near.xml");
  std::filesystem::create_symlink(outside + "/b.xml", dir + "/far.xml");
  std::filesystem::create_symlink("../" + std::filesystem::path(outside).filename().string() + "/b.xml",
                                  dir + "/up.xml");
  // Opening a pipe for reading waits for a writer unless it is opened non-blocking, so this entry
  // would hang an opening that forgot that.
  ASSERT_EQ(::mkfifo((dir + "/pipe.xml").c_str(), 0600), 0);
  using R = PocketDirectory::Refusal;
  struct Case {
    const char* name;
    R beneath;    // PocketDirectory::Open
    bool walked;  // OpenBeneathByWalk opens it
    int walkError;
  };
  // The two ways differ on ".." and on links: near.xml and sub/../wall.xml end inside, so Open
  // takes them, while the walk refuses them with EXDEV. The last two are the reverse: the walk
  // gives a descriptor for a folder or a pipe, and Open turns both down as kCannotOpen, not as
  // leading out. ../x.xml need not exist to count as outside.
  const Case cases[] = {
      {"wall.xml", R::kNone, true, 0},
      {"sub/a.xml", R::kNone, true, 0},
      {"./sub//a.xml", R::kNone, true, 0},
      {"sub/../wall.xml", R::kNone, false, EXDEV},
      {"near.xml", R::kNone, false, EXDEV},
      {"far.xml", R::kOutside, false, EXDEV},
      {"up.xml", R::kOutside, false, EXDEV},
      {"../x.xml", R::kOutside, false, EXDEV},
      {"missing.xml", R::kCannotOpen, false, ENOENT},
      {"sub", R::kCannotOpen, true, 0},  // opens; Open then refuses a folder
      {"pipe.xml", R::kCannotOpen, true, 0},
  };
  const PocketDirectory pocket(dir);
  ASSERT_TRUE(pocket.IsOpen());
  const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R why = R::kNone;
    EXPECT_EQ(pocket.Open(c.name, why).IsOpen(), c.beneath == R::kNone);
    EXPECT_EQ(why, c.beneath);
    // Cleared so that an error left by the Open above cannot pass for the walk's.
    errno = 0;
    // O_NONBLOCK keeps the pipe from blocking the test.
    const int fd = OpenBeneathByWalk(dirfd, c.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(fd >= 0, c.walked);
    if (fd >= 0) ::close(fd);
    if (!c.walked) EXPECT_EQ(errno, c.walkError);
  }
  ::close(dirfd);
  std::filesystem::remove_all(outside);
}

// The name the handheld sends is the listing's: the directory as stored, a
// slash, the file.  Below the directory by its spelling, as stored or as it
// really is; the directory itself and names elsewhere have none.
TEST(PocketDirectoryNames, RelativeNameByTheSpelling) {
  const std::string real = vwtest::make_temp_dir("real");
  const std::string link = real + "-link";
  std::filesystem::create_directory_symlink(real, link);
  // The function goes by spelling and does not judge: "../a.xml" comes back unchanged and is
  // refused only when it is opened. The link's name with an "x" added shares the prefix but is
  // another directory, so a match has to end at a slash. Repeated slashes are dropped.
  const std::pair<std::string, std::string> cases[] = {
      {link + "/a.xml", "a.xml"},     {real + "/a.xml", "a.xml"},   {link + "//sub/a.xml", "sub/a.xml"},
      {"a.xml", "a.xml"},             {"../a.xml", "../a.xml"},     {link, ""},
      {link + "/", ""},               {link + "/./", ""},           {link + "x/a.xml", ""},
      {"/etc/passwd", ""},            {"", ""},
  };
  // The directory is given with a slash at its end, which must not matter to names written without
  // it.
  for (const auto& [file, relative] : cases) EXPECT_EQ(PocketDirectory::RelativeName(link + "/", file), relative) << file;
  // Removes the link itself; the directory behind it is removed next.
  std::filesystem::remove(link);
  std::filesystem::remove_all(real);
}

TEST_F(GetInsert, FailuresAreReturned) {
  EXPECT_EQ(Insert(u"localhost", dir + "/missing.xml"), E_FAIL);
  EXPECT_FALSE(host.doc.IsConnected());
  // The service refuses the wall: the configuration made for it goes again.
  host.fake.loadResult = E_INVALIDARG;
  EXPECT_EQ(Insert(u"localhost", file), E_INVALIDARG);
  EXPECT_FALSE(host.doc.IsConnected());
  // The list covers both calls, so the missing file never reached the service. For the second, the
  // id to close is the 77 that getID reports.
  EXPECT_EQ(host.fake.calls, (std::vector<std::string>{"addConfig", "loadConfiguration", "closeConfig 77"}));
  EXPECT_EQ(host.ui.questions + host.ui.errors, 0);  // written down, not shown
  // With the dialogs silent, the log is where the reason can be found.
  EXPECT_FALSE(host.log.empty());
}

}  // namespace
