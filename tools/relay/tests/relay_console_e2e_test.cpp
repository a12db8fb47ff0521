// The real console behind the real relay: a client that speaks the relay's
// bytes creates "wallconsole.Document" (the relay starts `wallconsole
// /Automation` by COM activation), attaches it to a running wallsvc with
// simulated panels, selects and switches the panels, reads the data dump,
// and lets go, upon which the console ends.  Bad clients (malformed,
// truncated, huge, killed in the middle of a call) cost the others nothing.
#include <sys/stat.h>

#include <fstream>

#include "console_rig.h"
#include "platform/archive.h"
#include "svccom/wallsvc_tlb.h"
#include "wallmodel/panel_forms.h"

namespace {

using namespace relaytestutil;
using wallsvc::testsupport::FindProgramPids;

const Bytes kCreate = Cat({{0x02, 0x00, 0x01, 0x00}, Str("wallconsole.Document")});
const Bytes kRelease = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
// Test1 with its VT_BYREF | VT_I4 out argument; the reply stores 10 there.
const Bytes kTest1 = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x40};
const Bytes kTest1Reply = Reply({0, 0, 0, 0, 0x01, 0x00, 0x03, 0x40, 0x0A, 0, 0, 0}, 0);

Bytes Invoke(DWORD dispid, std::initializer_list<Bytes> args) {
  Bytes b = Cat({{0x01, 0x00}, Dword(dispid), {BYTE(args.size()), 0x00}});
  for (const Bytes& a : args) b.insert(b.end(), a.begin(), a.end());
  return b;
}
Bytes I4(LONG v) { return Cat({{0x03, 0x00}, Dword(DWORD(v))}); }
Bytes Bstr(const std::string& s) { return Cat({{0x08, 0x00}, Str(s)}); }
Bytes ArrayIn(const Bytes& bytes) { return Cat({{0x00, 0x20}, Dword(DWORD(bytes.size())), bytes}); }
const Bytes kArrayOut = {0x00, 0x60};
const Bytes kOutBstr = {0x08, 0x40};
const Bytes kOutI4 = {0x03, 0x40};

// The body of a reply whose one argument is a byte array out: its bytes.
Bytes OutArray(const Bytes& reply) {
  // length, return value, count, VT 0x6000, BLOB
  if (reply.size() < 20 || DwordAt(reply, reply.size() - 4) != 0) return {};
  const DWORD n = DwordAt(reply, 12);
  if (reply.size() != 16 + n + 4) return {};
  return Bytes(reply.begin() + 16, reply.begin() + 16 + n);
}

// The return value of a reply that completed (result code 0), else a mark.
LONG ReturnValue(const Bytes& reply) {
  if (reply.size() < 14 || DwordAt(reply, reply.size() - 4) != 0) return LONG(0xBAD0BAD0);
  return LONG(DwordAt(reply, 4));
}

std::vector<std::u16string> ReadStrings(CArchive& ar, int n) {
  std::vector<std::u16string> out;
  for (int i = 0; i < n; ++i) {
    CString s;
    ar >> s;
    out.push_back(s.str());
  }
  return out;
}

class RelayConsole : public ConsoleBehindRelay {
 protected:
  // The configuration files the console offers: (path, name, description).
  std::vector<std::vector<std::u16string>> ConfFiles(Client& c) {
    const Bytes list = OutArray(c.Call(Invoke(3, {kArrayOut})));
    CMemFile file(list.data(), list.size());
    CArchive ar(&file, CArchive::load);
    std::vector<std::vector<std::u16string>> out;
    LONG n = 0;
    ar >> n;
    for (LONG i = 0; i < n; ++i) out.push_back(ReadStrings(ar, 3));
    EXPECT_EQ(ar.BytesLeft(), 0u);
    return out;
  }
  // Attaches the client's console to the wall of lobby.xml, as the
  // handheld does (the loopback machine with two backslashes).
  LONG Attach(Client& c) {
    return ReturnValue(c.Call(Invoke(2, {Bstr("\\\\127.0.0.1"), Bstr(dir + "/lobby.xml")})));
  }
  LONG SelectBoth(Client& c) {
    return ReturnValue(c.Call(Invoke(5, {ArrayIn(Cat({Dword(2), Dword(0), Dword(0), Dword(0), Dword(1)}))})));
  }
};

TEST_F(RelayConsole, DrivesTheWallThroughTheConsole) {
  Client c(relay.port());
  ASSERT_EQ(c.Exchange(kCreate, 4), Dword(0));
  EXPECT_EQ(c.Call(kTest1), kTest1Reply);
  ASSERT_EQ(FindProgramPids("wallconsole").size(), 1u);

  const auto files = ConfFiles(c);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0][0], platform::utf8_to_utf16(dir + "/lobby.xml"));
  EXPECT_EQ(files[0][1], u"Test wall");

  // A wall outside the pocket configs directory (a private file in a
  // private folder, or reached by "..") is refused; the console opens nothing.
  const std::string away = vwtest::make_temp_dir("private");
  ::chmod(away.c_str(), 0700);
  std::filesystem::copy_file(dir + "/lobby.xml", away + "/secret.xml");
  ::chmod((away + "/secret.xml").c_str(), 0600);
  const std::string escape = dir + "/../" + std::filesystem::path(away).filename().string() + "/secret.xml";
  for (const std::string& name : {away + "/secret.xml", escape})
    EXPECT_EQ(ReturnValue(c.Call(Invoke(2, {Bstr("\\\\127.0.0.1"), Bstr(name)}))), LONG(0x80070005)) << name;
  std::filesystem::remove_all(away);

  // automGetInsert: the reply carries both VARTYPEs back and no values.
  const Bytes inserted = c.Call(Invoke(2, {Bstr("\\\\127.0.0.1"), Bstr(dir + "/lobby.xml")}));
  EXPECT_EQ(inserted, Reply({0, 0, 0, 0, 0x02, 0x00, 0x08, 0x00, 0x08, 0x00}, 0));
  EXPECT_EQ(c.Call(Invoke(5, {ArrayIn(Cat({Dword(2), Dword(0), Dword(0), Dword(0), Dword(1)}))})),
            Reply({0, 0, 0, 0, 0x01, 0x00, 0x00, 0x20}, 0));

  EXPECT_EQ(ReturnValue(c.Call(Invoke(6, {I4(0)}))), 0);
  EXPECT_TRUE(WaitFor([&] { return Powered(false); }));
  EXPECT_EQ(ReturnValue(c.Call(Invoke(6, {I4(1)}))), 0);
  EXPECT_TRUE(WaitFor([&] { return Powered(true); }));

  // The dump reads with the shared codec and is the document: the wall of
  // the file on the simulated lines with both panels selected.
  const auto devices = lines.devices();
  const Bytes dump = OutArray(c.Call(Invoke(4, {kArrayOut})));
  CMemFile file(dump.data(), dump.size());
  CArchive ar(&file, CArchive::load);
  wallmodel::PanelMatrix3 matrix;
  wallmodel::PanelSelection selection;
  ASSERT_NO_THROW(wallmodel::ReadPanelsDataDump(ar, matrix, selection));
  EXPECT_EQ(ar.BytesLeft(), 0u);
  ASSERT_EQ(matrix.GetRows(), 1u);
  ASSERT_EQ(matrix.GetCols(), 2u);
  ASSERT_EQ(selection.size(), 2u);
  for (DWORD col = 0; col < 2; ++col) {
    const _OnePanelInfo3* p = matrix.At(0, col);
    EXPECT_EQ(p->port, CString(platform::utf8_to_utf16(devices[col])));
    EXPECT_EQ(p->index, 1);
    EXPECT_EQ(p->col, col);
    EXPECT_TRUE(p->flags & wallmodel::kFlagSelected);
    EXPECT_EQ(selection[col].row, 0u);
    EXPECT_EQ(selection[col].col, col);
  }

  // Two panels selected: the defaults of the panel information.
  const Bytes info = c.Call(Invoke(7, {kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutI4}));
  const Bytes unknown = Cat({kOutBstr, Str("unknown")});
  const Bytes empty = Cat({kOutBstr, {0xFF, 0xFE, 0xFF, 0x00}});
  EXPECT_EQ(info, Reply(Cat({{0, 0, 0, 0, 0x07, 0x00}, unknown, unknown, unknown, unknown, empty, empty, kOutI4,
                             Dword(0xFFFFFFFF)}),
                        0));
  // One panel selected: its record as the dump gave it.
  ASSERT_EQ(ReturnValue(c.Call(Invoke(5, {ArrayIn(Cat({Dword(1), Dword(0), Dword(1)}))}))), 0);
  const Bytes one = c.Call(Invoke(7, {kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutBstr, kOutI4}));
  const Bytes port = Cat({kOutBstr, Str(devices[1]), kOutBstr, Str("1")});
  ASSERT_GT(one.size(), 10 + port.size() + 8);
  EXPECT_TRUE(std::equal(port.begin(), port.end(), one.begin() + 10));
  const LONG state = LONG(DwordAt(one, one.size() - 8));
  EXPECT_GE(state, 0);
  EXPECT_LE(state, 4);
  // A tracking item outside its table is refused in the return value; the
  // exchange itself completes.
  EXPECT_EQ(ReturnValue(c.Call(Invoke(13, {I4(4), {0x11, 0x00, 0x05}}))), LONG(E_INVALIDARG));
  // A selection list whose count exceeds its bytes: the dispatch
  // exception's code is the result.
  EXPECT_EQ(c.Call(Invoke(5, {ArrayIn(Cat({Dword(3), Dword(0), Dword(0)}))})),
            Reply({0, 0, 0, 0, 0x01, 0x00, 0x00, 0x20}, 0x80070057));
  EXPECT_EQ(c.Call(kTest1), kTest1Reply);
  // A full synchronisation starts on its worker; letting go meanwhile stops it.
  EXPECT_EQ(ReturnValue(c.Call(Invoke(18, {}))), 0);

  EXPECT_EQ(c.Exchange(kRelease, 4), Dword(0));
  // The last client has let go: the console ends by itself.
  EXPECT_TRUE(WaitFor([] { return FindProgramPids("wallconsole").empty(); }));
}

struct Bad {
  const char* name;
  Bytes bytes;
};

TEST_F(RelayConsole, BadClientsCostTheOthersNothing) {
  Client good(relay.port());
  ASSERT_EQ(good.Exchange(kCreate, 4), Dword(0));
  ASSERT_EQ(Attach(good), 0);
  const std::vector<Bad> bad = {
      {"unknown VARTYPE", Cat({kCreate, Invoke(1, {{0x09, 0x00}})})},
      {"unknown message type", Cat({kCreate, {0x07, 0x00}})},
      {"huge byte array", Cat({kCreate, {0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0xFF, 0xFF, 0xFF,
                                         0x7F}})},
      {"huge string", {0x02, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Bad& b : bad) {
    Client c(relay.port());
    c.Send(b.bytes);
    if (b.bytes.size() > kCreate.size() && std::equal(kCreate.begin(), kCreate.end(), b.bytes.begin())) {
      EXPECT_EQ(c.Receive(4), Dword(0)) << b.name;
    }
    EXPECT_TRUE(c.Closed()) << b.name;
    EXPECT_TRUE(relay.Alive()) << b.name;
    EXPECT_EQ(good.Call(kTest1), kTest1Reply) << b.name;
  }
  {
    // Gone halfway through a selection list.
    Client cut(relay.port());
    ASSERT_EQ(cut.Exchange(kCreate, 4), Dword(0));
    cut.Send({0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0x14, 0x00, 0x00, 0x00, 0x02});
  }
  EXPECT_EQ(good.Call(kTest1), kTest1Reply);

  // A client killed while its console switches the wall on: the call goes
  // through on the console's side, and that console ends afterwards.
  console.SetCUParameter(u"Settings", u"PowerOn interval", DWORD(2000));
  EXPECT_TRUE(KillClientMidCall(relay.port(), [&](Client& c) {
    const bool ok = c.Exchange(kCreate, 4) == Dword(0) && Attach(c) == 0 && SelectBoth(c) == 0;
    c.Send(Invoke(6, {I4(1)}));
    return ok;
  }));
  EXPECT_TRUE(WaitFor([&] { return Powered(true); }));
  EXPECT_TRUE(relay.Alive());
  // Both consoles attached to the one configuration of that name.
  CComPtr<IVQConfMan3> manager;
  ASSERT_EQ(CoCreateInstance(wallsvc::CLSID_VQConfMan3, nullptr, CLSCTX_LOCAL_SERVER, IVQConfMan3::iid,
                             reinterpret_cast<void**>(&manager.p)),
            S_OK);
  LONG configurations = 0;
  EXPECT_EQ(manager->getConfigCount(&configurations), S_OK);
  EXPECT_EQ(configurations, 1);
  EXPECT_TRUE(WaitFor([] { return FindProgramPids("wallconsole").size() == 1; }));
  EXPECT_EQ(good.Call(kTest1), kTest1Reply);
  EXPECT_EQ(SelectBoth(good), 0);
  EXPECT_EQ(good.Exchange(kRelease, 4), Dword(0));
}

}  // namespace
