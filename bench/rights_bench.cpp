// The rights manager's checkAccess against the platform's bare access check,
// side by side in one run, for a caller of another local account inside an
// incoming call (the call context the remoting layer sets up).
//
// BM_BareAccessCheck: AccessCheck of a token opened once against the
// descriptor's bytes: the platform's check alone.
// BM_BareImpersonatedCheck: what any server must do per call: impersonate the
// caller, open the thread's token, AccessCheck, revert.
// BM_CheckAccessWarm: checkAccess on an object created before (names and
// descriptor loaded, the cache made).
// BM_CheckAccessCold: the object reloaded from the registry (name list
// deciphered, descriptor read and cached), then checkAccess: the first check
// after a change.
// Each reports x_bare, its time over BM_BareAccessCheck's in this run.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/com/security.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/token.h"
#include "vguard/rightman.h"
#include "vwtest.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOtherId = 65534;
// HKEY_LOCAL_MACHINE "SOFTWARE\Vw Bench\Rights\2.0\Probe\RegLibs", as
// CVCRightMan::Create names it.
constexpr const char16_t* kParts[] = {u"Vw Bench", u"Rights", u"2.0", u"Probe"};
constexpr const char16_t* kObjectPath = u"Vw Bench\\Rights\\2.0\\Probe\\RegLibs";
constexpr const char16_t* kObjectKey = u"SOFTWARE\\Vw Bench\\Rights\\2.0\\Probe\\RegLibs";

double g_bareNs = 0;

// Four permissions: the caller's account is allowed View by name and Operate
// through its group, denied Configure; Everyone is allowed Configure.
std::vector<BYTE> Descriptor() {
  using platform::AceSpec;
  const platform::SidBytes admins = platform::well_known_sid(WinBuiltinAdministratorsSid);
  const platform::SidBytes user = platform::unix_user_sid(kOtherId), group = platform::unix_group_sid(kOtherId);
  const platform::SidBytes everyone = platform::well_known_sid(WinWorldSid);
  return platform::make_relative_descriptor(admins, admins,
                                            {AceSpec{ACCESS_DENIED_ACE_TYPE, 0, 0x4, user},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, user},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x2, group},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x4, everyone},
                                             AceSpec{ACCESS_ALLOWED_ACE_TYPE, 0, 0x8, admins}});
}

bool StoreObject() {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kObjectKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const std::vector<BYTE> d = Descriptor();
  const bool ok = RegSetValueExW(k, u"descr", 0, REG_BINARY, d.data(), DWORD(d.size())) == ERROR_SUCCESS;
  RegCloseKey(k);
  VLVector<CComBSTR> names;
  for (const char16_t* n : {u"View", u"Operate", u"Configure", u"Administer"}) names.emplace_back(std::u16string_view(n));
  return ok && CCheckRights::writeData(HKEY_LOCAL_MACHINE, kObjectPath, u"permissions", names) == 0;
}

const vw::com::CallerIdentity& Caller() {
  static const vw::com::CallerIdentity caller = vw::com::local_identity(kOtherId, kOtherId, 1, {});
  return caller;
}

// Times the loop itself and reports ns per check and the ratio to the bare one.
template <class F>
void Run(benchmark::State& state, F check) {
  vw::com::CallContextScope call(&Caller());
  long n = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!check()) return state.SkipWithError("the check gave the wrong answer");
    ++n;
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (n ? n : 1);
  state.counters["ns_per_check"] = ns;
  if (g_bareNs > 0) state.counters["x_bare"] = ns / g_bareNs;
}

GENERIC_MAPPING Mapping() { return GENERIC_MAPPING{0x1, 0x2, 0x4, 0xF}; }

bool Bare(const std::vector<BYTE>& d, HANDLE token, DWORD right) {
  GENERIC_MAPPING mapping = Mapping();
  PRIVILEGE_SET privileges{};
  DWORD length = sizeof privileges, granted = 0;
  BOOL status = FALSE;
  return AccessCheck(const_cast<BYTE*>(d.data()), token, right, &mapping, &privileges, &length, &granted, &status) &&
         status;
}

void BM_BareAccessCheck(benchmark::State& state) {
  const std::vector<BYTE> d = Descriptor();
  HANDLE token = nullptr;
  {
    vw::com::CallContextScope call(&Caller());
    if (FAILED(CoImpersonateClient()) || !OpenThreadToken(nullptr, TOKEN_QUERY, TRUE, &token))
      return state.SkipWithError("no caller's token");
    CoRevertToSelf();
  }
  long n = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!Bare(d, token, 0x1)) return state.SkipWithError("the check gave the wrong answer");
    ++n;
  }
  g_bareNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (n ? n : 1);
  state.counters["ns_per_check"] = g_bareNs;
  CloseTokenHandle(token);
}
BENCHMARK(BM_BareAccessCheck);

void BM_BareImpersonatedCheck(benchmark::State& state) {
  const std::vector<BYTE> d = Descriptor();
  Run(state, [&] {
    if (FAILED(CoImpersonateClient())) return false;
    HANDLE token = nullptr;
    const bool ok = OpenThreadToken(nullptr, TOKEN_QUERY, TRUE, &token) && Bare(d, token, 0x1);
    if (token) CloseTokenHandle(token);
    CoRevertToSelf();
    return ok;
  });
}
BENCHMARK(BM_BareImpersonatedCheck);

void BM_CheckAccessWarm(benchmark::State& state) {
  {
    vw::com::CallContextScope call(&Caller());
    if (getVCRightMan().Create(kParts[0], kParts[1], kParts[2], kParts[3]) != 1)
      return state.SkipWithError("the object was not created");
  }
  Run(state, [] { return checkAccess(0) == S_OK && checkAccess(2) == E_ACCESSDENIED; });
  state.counters["ns_per_check"] = state.counters["ns_per_check"] / 2;
  if (g_bareNs > 0) state.counters["x_bare"] = state.counters["ns_per_check"] / g_bareNs;
}
BENCHMARK(BM_CheckAccessWarm);

void BM_CheckAccessCold(benchmark::State& state) {
  HANDLE token = nullptr;
  OpenProcessToken(nullptr, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token);
  CCheckRights rights(token);
  rights.setRegInfo(CComBSTR(kObjectPath));
  Run(state, [&] { return rights.createSDfromRegistry() == S_OK && rights.accessCheck(0) == S_OK; });
}
BENCHMARK(BM_CheckAccessCold);

}  // namespace

int main(int argc, char** argv) {
  // --help is answered before anything is set up.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vwtest::TempMachineRoot root;  // never the host's registry or files
  if (!StoreObject()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
