// Tokens, access checks with generic mapping and private object security.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/security.h"
#include "platform/text.h"
#include "platform/token.h"
#include "platform/winerror.h"

namespace {

using Bytes = std::vector<BYTE>;
using platform::SidBytes;

// Checks who is let in and who is refused: descriptors are built from short ACE lists, a token is
// made from Unix ids, and the two meet in platform::access_check or in the Windows call
// AccessCheck. Later tests follow the token through impersonation on a thread and follow a
// descriptor stored for a private object from creation through reading, changing and inheriting to
// its release. GENERIC_READ, GENERIC_WRITE, GENERIC_EXECUTE and GENERIC_ALL map in that order to
// the four masks here, so GENERIC_READ becomes 0x20001. Results also travel through the thread's
// last error, so GetLastError has to be read right after the call it belongs to.
constexpr GENERIC_MAPPING kMapping{0x20001, 0x20002, 0x20004, 0x1F0007};
const SidBytes kWorld = platform::well_known_sid(WinWorldSid);
const SidBytes kAdmins = platform::well_known_sid(WinBuiltinAdministratorsSid);


using Ace = platform::AceSpec;

// A self-relative descriptor owned by `owner` with these ACEs, or without a
// DACL at all.
Bytes descriptor(const SidBytes& owner, const std::vector<Ace>& aces, bool dacl = true) {
  // The one SID serves as both owner and group.
  Bytes out = platform::make_relative_descriptor(owner, owner, aces);
  // Byte 2 is the low half of the control word, where the DACL-present bit lives. Clearing it
  // makes the descriptor one without a DACL, which is not the same as an empty DACL: the first
  // admits everyone, the second nobody but the owner.
  if (!dacl) out[2] &= static_cast<BYTE>(~SE_DACL_PRESENT);  // the ACL bytes stay, unused
  return out;
}

// Each case gets its own descriptor owned by Administrators. Alice is not in that group, so no
// owner's rights can blur what the ACEs alone decide.
TEST(AccessCheck, DaclDecidesInOrderWithGenericMapping) {
  // User 1000 with primary group 100 and the further group 27, which the cases reach as dialout.
  const platform::TokenPtr alice = platform::token_for_ids(1000, 100, {27});
  const SidBytes aliceSid = platform::unix_user_sid(1000), dialout = platform::unix_group_sid(27);
  const SidBytes bob = platform::unix_user_sid(1001);
  constexpr ACCESS_MASK R = 0x1, W = 0x2, X = 0x4;
  // An ACE is written as type, flags, mask and SID, with type 0 for allow and 1 for deny. For
  // "maximum allowed" the first ACE grants R | X = 5; the later deny of X comes too late, because
  // X is already granted, so 5 stays. GENERIC_ALL in an ACE maps to 0x1F0007, yet only the desired
  // 7 is reported as granted.
  const struct {
    const char* what;
    std::vector<Ace> aces;
    ACCESS_MASK desired;
    DWORD result;
    ACCESS_MASK granted;
  } cases[] = {
      {"allowed to the user", {{0, 0, R | W, aliceSid}}, R, 0, R},
      {"allowed through a group", {{0, 0, W, dialout}}, W, 0, W},
      {"allowed to Everyone", {{0, 0, X, kWorld}}, X, 0, X},
      {"someone else's ACE", {{0, 0, R, bob}}, R, ERROR_ACCESS_DENIED, 0},
      {"empty DACL", {}, R, ERROR_ACCESS_DENIED, 0},
      {"deny first wins", {{1, 0, W, aliceSid}, {0, 0, R | W, kWorld}}, W, ERROR_ACCESS_DENIED, 0},
      {"allow first wins", {{0, 0, R | W, kWorld}, {1, 0, W, aliceSid}}, W, 0, W},
      {"rights add up over ACEs", {{0, 0, R, aliceSid}, {0, 0, W, dialout}}, R | W, 0, R | W},
      {"generic desired right", {{0, 0, R | READ_CONTROL, kWorld}}, GENERIC_READ, 0, 0x20001},
      {"generic right in the ACE", {{0, 0, GENERIC_ALL, kWorld}}, R | W | X, 0, R | W | X},
      {"inherit-only ACE ignored", {{0, INHERIT_ONLY_ACE | CONTAINER_INHERIT_ACE, R, kWorld}}, R,
       ERROR_ACCESS_DENIED, 0},
      {"maximum allowed", {{0, 0, R | X, kWorld}, {1, 0, X, aliceSid}}, MAXIMUM_ALLOWED, 0, R | X},
      {"maximum allowed, nothing granted", {{0, 0, R, bob}}, MAXIMUM_ALLOWED, ERROR_ACCESS_DENIED, 0},
  };
  for (const auto& c : cases) {
    const Bytes sd = descriptor(kAdmins, c.aces);
    // Starts with a value no case expects, so a refusal that failed to write 0 would show up.
    ACCESS_MASK granted = 0xDEAD;
    EXPECT_EQ(platform::access_check(*alice, sd.data(), DWORD(sd.size()), c.desired, kMapping, &granted), c.result)
        << c.what;
    EXPECT_EQ(granted, c.granted) << c.what;
  }
}

TEST(AccessCheck, OwnerNullDaclAndMalformedDescriptors) {
  const platform::TokenPtr alice = platform::token_for_ids(1000, 100);
  // The owner may always read and change the DACL.
  const Bytes owned = descriptor(platform::unix_user_sid(1000), {});
  // The DACL is empty and gives nothing, so these two rights can only come from ownership.
  EXPECT_EQ(platform::access_check(*alice, owned.data(), DWORD(owned.size()), READ_CONTROL | WRITE_DAC, kMapping),
            ERROR_SUCCESS);
  // Ownership does not stretch to the object's own rights such as 1.
  EXPECT_EQ(platform::access_check(*alice, owned.data(), DWORD(owned.size()), 1, kMapping), ERROR_ACCESS_DENIED);
  // No DACL: everyone is let in.
  const Bytes open = descriptor(kAdmins, {}, false);
  EXPECT_EQ(platform::access_check(*alice, open.data(), DWORD(open.size()), 7, kMapping), ERROR_SUCCESS);
  // Cut bytes are an error, not a decision.
  EXPECT_EQ(platform::access_check(*alice, open.data(), DWORD(open.size() - 4), 1, kMapping),
            ERROR_INVALID_SECURITY_DESCR);
  // Stored bytes in the absolute layout carry pointers: refused, never followed.
  Bytes absolute(sizeof(SECURITY_DESCRIPTOR), 0xA5);
  // Bytes 2 and 3 form the control word. A zero in byte 3 leaves the self-relative bit off, which
  // marks the absolute layout, and the 0xA5 filling then sits where that layout keeps its
  // pointers.
  absolute[0] = SECURITY_DESCRIPTOR_REVISION;
  absolute[2] = SE_DACL_PRESENT;
  absolute[3] = 0;
  EXPECT_EQ(platform::access_check(*alice, absolute.data(), DWORD(absolute.size()), 1, kMapping),
            ERROR_INVALID_SECURITY_DESCR);

  // The Windows call over a token handle.
  HANDLE h = platform::token_handle(alice);
  PRIVILEGE_SET privileges{};
  DWORD privLen = sizeof privileges, granted = 0;
  BOOL status = TRUE;
  // The deny comes before the allow for the same SID and right, so right 1 is refused.
  const Bytes denied = descriptor(kAdmins, {{1, 0, 1, kWorld}, {0, 0, 1, kWorld}});
  // The call returns TRUE because the check itself was carried out. The decision is in status, and
  // the reason for a refusal is in the last error.
  ASSERT_TRUE(AccessCheck(const_cast<BYTE*>(denied.data()), h, 1, &kMapping, &privileges, &privLen, &granted, &status));
  EXPECT_FALSE(status);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // AccessCheck wants generic rights mapped beforehand and fails as a call, while
  // platform::access_check maps them itself. This is why GENERIC_READ works in the table of the
  // first test and not here.
  EXPECT_FALSE(AccessCheck(const_cast<BYTE*>(denied.data()), h, GENERIC_READ, &kMapping, &privileges, &privLen,
                           &granted, &status));
  EXPECT_EQ(GetLastError(), ERROR_GENERIC_NOT_MAPPED);
  EXPECT_TRUE(CloseTokenHandle(h));
  // The first close ended the handle, so closing it again must report failure.
  EXPECT_FALSE(CloseTokenHandle(h));
}

TEST(Token, ProcessThreadAndImpersonation) {
  // Tests run as root: the process token holds Administrators and SYSTEM.
  const platform::TokenPtr self = platform::process_token();
  EXPECT_EQ(self->user(), platform::unix_user_sid(::geteuid()));
  // Membership in Administrators follows from being root, so the expectation also holds when the
  // tests run as another user.
  EXPECT_EQ(self->contains(kAdmins.data()), ::geteuid() == 0);
  EXPECT_TRUE(self->contains(kWorld.data()));

  HANDLE h = nullptr;
  // A null thread means the calling one. It is not impersonating yet, so there is no token to
  // open; the same call succeeds after ImpersonateLoggedOnUser below.
  EXPECT_FALSE(OpenThreadToken(nullptr, TOKEN_QUERY, TRUE, &h));
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);

  HANDLE anon = platform::token_handle(platform::anonymous_token());
  ASSERT_TRUE(ImpersonateLoggedOnUser(anon));
  ASSERT_TRUE(OpenThreadToken(nullptr, TOKEN_QUERY, TRUE, &h));
  DWORD need = 0;
  EXPECT_FALSE(GetTokenInformation(h, TokenUser, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The result starts with a structure holding pointers, so the buffer is made of 64-bit units to
  // be aligned for it. The division plus one rounds up: 28 bytes would give 4 units, or 32 bytes.
  std::vector<std::uint64_t> buf(need / 8 + 1);
  ASSERT_TRUE(GetTokenInformation(h, TokenUser, buf.data(), need, &need));
  // The SID pointer leads into buf, so it must be used before buf is filled again.
  EXPECT_EQ(platform::sid_to_string(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid), u"S-1-5-7");
  ASSERT_TRUE(GetTokenInformation(h, TokenGroups, nullptr, 0, &need) || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  // Resizing may move the storage, which ends the use of every pointer taken from the TokenUser
  // result.
  buf.assign(need / 8 + 1, 0);
  ASSERT_TRUE(GetTokenInformation(h, TokenGroups, buf.data(), need, &need));
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buf.data());
  ASSERT_EQ(groups->GroupCount, 2u);
  EXPECT_EQ(platform::sid_to_string(groups->Groups[0].Sid), u"S-1-1-0");
  // Impersonation belongs to the thread.
  std::thread([] { EXPECT_EQ(platform::thread_token(), nullptr); }).join();
  // Without this the thread would stay anonymous for the tests that run after this one.
  EXPECT_TRUE(RevertToSelf());
  EXPECT_EQ(platform::thread_token(), nullptr);
  // With no thread token left, the effective token is that of the process again.
  EXPECT_EQ(platform::effective_token()->user(), self->user());
  CloseTokenHandle(h);
  CloseTokenHandle(anon);
}

// One object pointer passes through creation, a partial read, a change of DACL and release, and is
// then used for a second object made from defaults. Pointers to a DACL or ACE lead into the
// descriptor, so they are fetched anew after each change.
TEST(PrivateObjectSecurity, CreateGetSetDestroy) {
  HANDLE token = platform::token_handle(platform::token_for_ids(1000, 100));
  const SidBytes alice = platform::unix_user_sid(1000);
  // The creator grants GENERIC_READ to Everyone: stored mapped.
  Bytes creator = descriptor(alice, {{0, 0, GENERIC_READ, kWorld}});
  PSECURITY_DESCRIPTOR object = nullptr;
  ASSERT_TRUE(CreatePrivateObjectSecurityEx(nullptr, creator.data(), &object, nullptr, TRUE,
                                            SEF_DACL_AUTO_INHERIT | SEF_SACL_AUTO_INHERIT, token, &kMapping));
  ASSERT_TRUE(IsValidSecurityDescriptor(object));
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorDacl(object, &present, &dacl, &defaulted));
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask, 0x20001u);

  // Size query, then the DACL alone.
  DWORD need = 0;
  EXPECT_FALSE(GetPrivateObjectSecurity(object, DACL_SECURITY_INFORMATION, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  Bytes part(need);
  ASSERT_TRUE(GetPrivateObjectSecurity(object, DACL_SECURITY_INFORMATION, part.data(), need, &need));
  // Starts as a non-null dummy, so the null found below must have been written by the call: a
  // descriptor asked for its DACL alone names no owner.
  PSID owner = reinterpret_cast<PSID>(1);
  ASSERT_TRUE(GetSecurityDescriptorOwner(part.data(), &owner, &defaulted));
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(IsValidRelativeSecurityDescriptor(part.data(), need, DACL_SECURITY_INFORMATION));

  // A new DACL replaces the old one; the owner stays.
  const Bytes modification = descriptor(kAdmins, {{1, 0, GENERIC_ALL, kWorld}});
  // The object is passed by address because the call may put another descriptor in its place. The
  // modification names Administrators as owner, but only the DACL is selected, so that owner is
  // ignored.
  ASSERT_TRUE(SetPrivateObjectSecurityEx(DACL_SECURITY_INFORMATION, const_cast<BYTE*>(modification.data()), &object,
                                         SEF_DACL_AUTO_INHERIT, &kMapping, token));
  ASSERT_TRUE(GetSecurityDescriptorDacl(object, &present, &dacl, &defaulted));
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_DENIED_ACE_TYPE);
  // Allow and deny ACEs share one layout, so the allow type can read the mask of a deny ACE.
  // GENERIC_ALL was mapped to 0x1F0007 on storing.
  EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask, 0x1F0007u);
  ASSERT_TRUE(GetSecurityDescriptorOwner(object, &owner, &defaulted));
  EXPECT_EQ(platform::sid_to_string(owner), u"S-1-22-1-1000");
  ASSERT_TRUE(DestroyPrivateObjectSecurity(&object));
  EXPECT_EQ(object, nullptr);

  // Without a creator DACL the token's default DACL applies: user and SYSTEM.
  ASSERT_TRUE(CreatePrivateObjectSecurityEx(nullptr, nullptr, &object, nullptr, FALSE, 0, token, &kMapping));
  ASSERT_TRUE(GetSecurityDescriptorDacl(object, &present, &dacl, &defaulted));
  ASSERT_EQ(dacl->AceCount, 2);
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  EXPECT_EQ(platform::sid_to_string(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart), u"S-1-22-1-1000");
  EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask, 0x1F0007u);

  // A child of it inherits the container-inherit ACEs of a parent.
  Bytes parent = descriptor(kAdmins, {{0, CONTAINER_INHERIT_ACE, GENERIC_WRITE, kWorld}, {0, 0, 1, kAdmins}});
  PSECURITY_DESCRIPTOR child = nullptr;
  // TRUE makes the child a container, so the inherited ACE keeps its container flag and can pass
  // on further.
  ASSERT_TRUE(CreatePrivateObjectSecurityEx(parent.data(), nullptr, &child, nullptr, TRUE, SEF_DACL_AUTO_INHERIT,
                                            token, &kMapping));
  ASSERT_TRUE(GetSecurityDescriptorDacl(child, &present, &dacl, &defaulted));
  // Only the ACE marked for containers comes down. The parent's plain ACE for Administrators stays
  // behind, and the token's default DACL is not added once something is inherited.
  ASSERT_EQ(dacl->AceCount, 1);
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceFlags, CONTAINER_INHERIT_ACE | INHERITED_ACE);
  // The inherited GENERIC_WRITE is stored mapped as well: 0x20002.
  EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask, 0x20002u);
  DestroyPrivateObjectSecurity(&child);
  DestroyPrivateObjectSecurity(&object);
  CloseTokenHandle(token);
}

}  // namespace
