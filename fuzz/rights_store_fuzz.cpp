// The rights manager's stored object: the enciphered name list ("permissions")
// and the stored descriptor ("descr") under the object's key.  Selector bit 0
// clear: the payload is the name list and no descriptor is stored; a list that
// reads writes back (when every name can be stored) to a list that reads the
// same.  Bit 0 set: four good names and the payload as the descriptor.  Either
// way, with a descriptor stored a caller passes only when the object loaded:
// a list or descriptor that cannot be read refuses every right; a descriptor
// that loads saves to bytes that load to the same answers.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "platform/com/security.h"
#include "platform/registry.h"
#include "platform/token.h"
#include "vguard/rightman.h"

namespace {

constexpr const char16_t* kObjectPath = u"Vw Fuzz\\Rights\\RegLibs";
constexpr const char16_t* kObjectKey = u"SOFTWARE\\Vw Fuzz\\Rights\\RegLibs";

HKEY OpenObject() {
  HKEY k = nullptr;
  FUZZ_CHECK(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kObjectKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
             ERROR_SUCCESS);
  return k;
}

void Store(const char16_t* name, std::string_view bytes) {
  HKEY k = OpenObject();
  FUZZ_CHECK(RegSetValueExW(k, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                            DWORD(bytes.size())) == ERROR_SUCCESS);
  RegCloseKey(k);
}

void Remove(const char16_t* name) {
  HKEY k = OpenObject();
  RegDeleteValueW(k, name);
  RegCloseKey(k);
}

VLVector<CComBSTR> GoodNames() {
  VLVector<CComBSTR> names;
  for (const char16_t* n : {u"View", u"Operate", u"Configure", u"Administer"}) names.emplace_back(std::u16string_view(n));
  return names;
}

std::unique_ptr<CCheckRights> Load(LONG& result) {
  HANDLE token = nullptr;
  OpenProcessToken(nullptr, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token);
  auto rights = std::make_unique<CCheckRights>(token);
  rights->setRegInfo(CComBSTR(kObjectPath));
  result = rights->createSDfromRegistry();
  return rights;
}

// The answers for rights 0..15 to a local caller of another account, and to
// a caller from the network.
std::vector<LONG> Answers(CCheckRights& rights) {
  std::vector<LONG> out;
  const vw::com::CallerIdentity callers[] = {vw::com::local_identity(4242, 4242, 1, {}),
                                             vw::com::anonymous_identity("127.0.0.1:1")};
  for (const auto& caller : callers) {
    vw::com::CallContextScope call(&caller);
    for (DWORD r = 0; r < kVGuardMaxPermissions; ++r) {
      const LONG hr = rights.accessCheck(r);
      FUZZ_CHECK(hr == S_OK || hr == E_ACCESSDENIED);
      out.push_back(hr);
    }
  }
  return out;
}

void NameList(std::string_view payload) {
  Remove(u"descr");
  Store(u"permissions", payload);
  VLVector<CComBSTR> names;
  const LONG read = CCheckRights::readEncrData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", names);
  FUZZ_CHECK(read == 0 || read == E_FAIL);
  if (read != 0) {
    FUZZ_CHECK(names.empty());
    return;
  }
  FUZZ_CHECK(names.size() <= kVGuardMaxPermissions);
  // A list with a name that cannot be stored (empty, or not in the code
  // page) is refused by the writer and the stored list stays.
  if (CCheckRights::writeData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", names) != 0) return;
  VLVector<CComBSTR> again;
  FUZZ_CHECK(CCheckRights::readEncrData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", again) == 0);
  FUZZ_CHECK(again.size() == names.size());
  for (size_t i = 0; i < names.size(); ++i) FUZZ_CHECK(again[i].view() == names[i].view());
}

void Descriptor(std::string_view payload) {
  RegCloseKey(OpenObject());  // the names are stored only into a key that exists
  VLVector<CComBSTR> names = GoodNames();
  FUZZ_CHECK(CCheckRights::writeData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", names) == 0);
  Store(u"descr", payload);
  LONG loaded = E_FAIL;
  auto rights = Load(loaded);
  const std::vector<LONG> answers = Answers(*rights);
  if (loaded != S_OK) {
    for (LONG hr : answers) FUZZ_CHECK(hr == E_ACCESSDENIED);
    return;
  }
  FUZZ_CHECK(rights->saveSDtoRegistry() == S_OK);
  LONG reloaded = E_FAIL;
  auto again = Load(reloaded);
  FUZZ_CHECK(reloaded == S_OK);
  FUZZ_CHECK(Answers(*again) == answers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::private_machine_root();
  vwfuzz::silence_stdout();
  const vwfuzz::Input in = vwfuzz::split_input(data, size);
  if (in.selector & 1)
    Descriptor(in.payload);
  else
    NameList(in.payload);
  return 0;
}
