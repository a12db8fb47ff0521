// Stored security descriptors: bytes from a registry value go through the
// check for self-relative descriptors and then through everything that reads
// one: the descriptor getters, the absolute form, access checks, the DCOM
// list readers of the utility library (list, update, remove) and the COM
// runtime's permission check.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/dcom_security.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/token.h"
#include "vcore/dcom_perm.h"

namespace {

constexpr const char16_t* kAppId = u"{6B0E7E0A-0000-4000-8000-00000000F022}";

// Walks what the in-memory readers see in a descriptor that passed the check.
void ReadParts(PSECURITY_DESCRIPTOR sd, ULONG length) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) && present && acl) {
    ACL_SIZE_INFORMATION info{};
    if (GetAclInformation(acl, &info, sizeof info, AclSizeInformation))
      for (DWORD i = 0; i < info.AceCount; ++i) {
        LPVOID ace = nullptr;
        FUZZ_CHECK(GetAce(acl, i, &ace));
      }
  }
  GetSecurityDescriptorSacl(sd, &present, &acl, &defaulted);
  PSID sid = nullptr;
  if (GetSecurityDescriptorOwner(sd, &sid, &defaulted) && sid) platform::sid_to_string(sid);
  if (GetSecurityDescriptorGroup(sd, &sid, &defaulted) && sid) platform::sid_to_string(sid);
  FUZZ_CHECK(GetSecurityDescriptorLength(sd) <= length);

  PSECURITY_DESCRIPTOR absolute = nullptr;
  if (MakeSDAbsolute(sd, &absolute) == 0) {
    FUZZ_CHECK(IsValidSecurityDescriptor(absolute));
    std::free(absolute);
  }
}

void StoreValue(HKEY root, std::u16string_view key, const char16_t* value, std::string_view bytes) {
  HKEY k = nullptr;
  WCHAR noClass[] = u"";
  DWORD disposition = 0;
  std::u16string keyText(key);
  if (RegCreateKeyExW(root, keyText.c_str(), 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition) != 0)
    std::abort();
  RegSetValueExW(k, value, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
  RegCloseKey(k);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vwfuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::Input in = vwfuzz::split_input(data, size);
  std::vector<BYTE> bytes(in.payload.begin(), in.payload.end());
  PSECURITY_DESCRIPTOR sd = bytes.empty() ? nullptr : bytes.data();
  const ULONG length = ULONG(bytes.size());
  if (sd && IsValidRelativeSecurityDescriptor(sd, length, 0)) ReadParts(sd, length);
  if (sd) IsValidRelativeSecurityDescriptor(sd, length, in.selector & 0x0F);
  // The access check reads untrusted bytes bounded by their length.
  static const platform::TokenPtr self = platform::process_token();
  static const GENERIC_MAPPING mapping{1, 2, 4, 0x1F};
  ACCESS_MASK granted = 0;
  if (sd) platform::access_check(*self, sd, length, MAXIMUM_ALLOWED, mapping, &granted);

  // Only every eighth input goes through the registry: the store is a file.
  if (in.selector & 0x70) return 0;
  const platform::DcomListPlace place = platform::dcom_appid_list(kAppId, SDTYPE_APPLICATION_ACCESS);
  StoreValue(place.root, place.key, place.value, in.payload);
  const WCHAR* key = place.key.c_str();
  SECURITY_DESCRIPTOR* stored = nullptr;
  if (GetNamedValueSD(place.root, key, place.value, &stored, nullptr) == 0) {
    ReadParts(stored, length);
    std::free(stored);
  }
  ListNamedValueSD(place.root, key, place.value, place.kind);
  platform::dcom_permission_check(*self, platform::DcomRight::Access, in.selector & 0x40, kAppId);
  if (in.selector & 0x80)
    RemovePrincipalFromNamedValueSD(place.root, key, place.value, u"Everyone", ACE_FILTER_ANY);
  else
    UpdatePrincipalInNamedValueSD(place.root, key, place.value, u"Everyone", COM_RIGHTS_EXECUTE, TRUE,
                                  ACE_FILTER_ANY);
  return 0;
}
