// SIDs, ACLs and security descriptors: golden bytes, parsing, conversions and
// rejection of malformed stored bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/security.h"
#include "platform/text.h"
#include "platform/winerror.h"

namespace {

using Bytes = std::vector<BYTE>;
using platform::SidBytes;

// Holds security descriptors to one exact byte sequence: kGolden is built in two ways, parsed
// back, turned into absolute form and returned to the same 80 bytes. The same bytes are then cut,
// altered or replaced by random ones to see that the validity check refuses damage. SIDs are
// tested through their text form and ACLs by editing them in place. The well-known SIDs here are
// the parts these tests share.
const SidBytes kAdmins = platform::well_known_sid(WinBuiltinAdministratorsSid);
const SidBytes kSystem = platform::well_known_sid(WinLocalSystemSid);
const SidBytes kWorld = platform::well_known_sid(WinWorldSid);

// The Windows calls take a non-const pointer even where they only read. The result points into s,
// so it must not be kept beyond the life of s.
PSID sid(const SidBytes& s) { return const_cast<BYTE*>(s.data()); }

// Owner and group Administrators; DACL: SYSTEM allowed 0x1F.
const Bytes kGolden = {
    0x01, 0x00, 0x04, 0x80, 0x30, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // header
    0x14, 0x00, 0x00, 0x00,                                                                          //
    0x02, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00,                                                  // DACL
    0x00, 0x00, 0x14, 0x00, 0x1F, 0x00, 0x00, 0x00,                                                  // ACE
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00,                          // SYSTEM
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,  // owner
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,  // group
};

// Builds the golden bytes through the Windows calls, going from an absolute descriptor to a
// self-relative one. The absolute form only points at the ACL and the SIDs, so they must stay
// alive until MakeSelfRelativeSD has copied them.
Bytes golden_from_parts() {
  // 8 bytes of ACL header and one ACE of 20: 8 for header and mask, 12 for the SYSTEM SID.
  alignas(8) BYTE aclBuf[28];
  auto* acl = reinterpret_cast<PACL>(aclBuf);
  EXPECT_TRUE(InitializeAcl(acl, sizeof aclBuf, ACL_REVISION));
  EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0x1F, sid(kSystem)));
  SECURITY_DESCRIPTOR sd;
  EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_TRUE(SetSecurityDescriptorOwner(&sd, sid(kAdmins), FALSE));
  EXPECT_TRUE(SetSecurityDescriptorGroup(&sd, sid(kAdmins), FALSE));
  EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  DWORD len = 0;
  // Asks for the size with no buffer; the failure is expected and leaves the needed length in len.
  EXPECT_FALSE(MakeSelfRelativeSD(&sd, nullptr, &len));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // For an absolute descriptor too, this gives the length of its self-relative form.
  EXPECT_EQ(GetSecurityDescriptorLength(&sd), len);
  Bytes out(len);
  EXPECT_TRUE(MakeSelfRelativeSD(&sd, out.data(), &len));
  return out;
}

TEST(SecurityDescriptor, SelfRelativeBytesAreWindowsLayout) {
  EXPECT_EQ(golden_from_parts(), kGolden);
  EXPECT_EQ(platform::make_relative_descriptor(kAdmins, kAdmins, {{ACCESS_ALLOWED_ACE_TYPE, 0, 0x1F, kSystem}}),
            kGolden);
  // Three bytes are no SID, so no descriptor is built and the result is empty.
  EXPECT_TRUE(platform::make_relative_descriptor(kAdmins, {1, 2, 3}, {}).empty());
}

TEST(SecurityDescriptor, GoldenBytesParseBack) {
  Bytes b = kGolden;
  ASSERT_TRUE(IsValidRelativeSecurityDescriptor(b.data(), DWORD(b.size()),
                                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION));
  EXPECT_EQ(GetSecurityDescriptorLength(b.data()), b.size());
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(b.data(), &control, &revision));
  EXPECT_EQ(control, SE_SELF_RELATIVE | SE_DACL_PRESENT);
  PSID owner = nullptr;
  // The flags start with the opposite of what is expected, so the checks prove that the calls
  // wrote them.
  BOOL defaulted = TRUE, present = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(b.data(), &owner, &defaulted));
  EXPECT_EQ(platform::sid_to_string(owner), u"S-1-5-32-544");
  EXPECT_FALSE(defaulted);
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(b.data(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, 0x1Fu);
  EXPECT_EQ(platform::sid_to_string(&allowed->SidStart), u"S-1-5-18");
  // The same bytes were valid above. Only the demand for a SACL, which they lack, makes them fail.
  EXPECT_FALSE(IsValidRelativeSecurityDescriptor(b.data(), DWORD(b.size()), SACL_SECURITY_INFORMATION));

  // Back to absolute form through the size query, and to the same bytes again.
  DWORD absSize = 0, daclSize = 0, saclSize = 0, ownerSize = 0, groupSize = 0;
  // All sizes are asked for at once. A part that is missing reports 0, and its buffer may then
  // stay null in the real call.
  EXPECT_FALSE(MakeAbsoluteSD(b.data(), nullptr, &absSize, nullptr, &daclSize, nullptr, &saclSize, nullptr,
                              &ownerSize, nullptr, &groupSize));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(daclSize, 28u);
  EXPECT_EQ(saclSize, 0u);
  SECURITY_DESCRIPTOR abs;
  // Sized to match the query: 28 bytes for the DACL and 16 for each Administrators SID. The
  // descriptor abs points into these buffers, so they must outlive its use below.
  alignas(8) BYTE d[28], o[16], g[16];
  ASSERT_TRUE(MakeAbsoluteSD(b.data(), &abs, &absSize, reinterpret_cast<PACL>(d), &daclSize, nullptr, &saclSize, o,
                             &ownerSize, g, &groupSize));
  // Header 20, DACL 28, owner 16 and group 16 make 80.
  DWORD len = sizeof(BYTE) * 80;
  Bytes again(len);
  ASSERT_TRUE(MakeSelfRelativeSD(&abs, again.data(), &len));
  EXPECT_EQ(again, kGolden);
}

// Every cut of the golden bytes and a set of corruptions must be refused.
TEST(SecurityDescriptor, MalformedStoredBytesAreRefused) {
  // Runs from no bytes at all to one byte short of the whole.
  for (std::size_t n = 0; n < kGolden.size(); ++n) {
    Bytes cut(kGolden.begin(), kGolden.begin() + n);
    // An empty vector may have no storage. Reserving gives even the cut of length 0 a real
    // address, so the length alone is put to the test.
    cut.reserve(kGolden.size());
    // Clears the last error, so the code found afterwards comes from this very call.
    SetLastError(0);
    EXPECT_FALSE(IsValidRelativeSecurityDescriptor(cut.data(), DWORD(n), 0)) << n;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR) << n;
  }
  // One change to the golden bytes: the bytes written and the offset where they go.
  struct Corruption {
    const char* what;
    std::size_t at;
    std::vector<BYTE> bytes;
  };
  // The DACL starts at 20, its ACE at 28, the ACE's SID at 36 and the owner at 48. An owner offset
  // of 0xF0 = 240 lies beyond the 80 bytes, and a DACL offset of 0x15 = 21 is not a multiple of 4.
  // A sub-authority count of 15 would need 8 + 60 = 68 bytes inside an ACE of 20. An ACE size of
  // zero would keep a walk over the list from moving on.
  const Corruption cases[] = {
      {"revision", 0, {2}},
      {"owner offset past the end", 4, {0xF0, 0x00}},
      {"misaligned dacl offset", 16, {0x15}},
      {"dacl offset inside the header", 16, {0x04}},
      {"acl size past the end", 22, {0xFC, 0x00}},
      {"acl revision", 20, {0x09}},
      {"ace count too large", 24, {0x05}},
      {"ace size zero", 30, {0x00, 0x00}},
      {"ace size past the acl", 30, {0x40, 0x00}},
      {"sid sub-authority count", 37, {0x0F}},
      {"owner sid revision", 48, {0x07}},
  };
  for (const Corruption& c : cases) {
    // A fresh copy for each case, so damages do not add up.
    Bytes b = kGolden;
    std::memcpy(&b[c.at], c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(IsValidRelativeSecurityDescriptor(b.data(), DWORD(b.size()), 0)) << c.what;
  }
  // Random bytes behind a sound header never read outside their buffer.
  std::mt19937 rng(7);
  // The fixed seed gives the same inputs on every run, with lengths from 0 to 95. The result is
  // ignored since random bytes may go either way; what counts is that the call returns.
  for (int i = 0; i < 2000; ++i) {
    Bytes b(rng() % 96);
    for (BYTE& x : b) x = static_cast<BYTE>(rng());
    // Sets the revision and the self-relative bit, so the check gets past the header and on to the
    // offsets and lists. Shorter buffers have no byte 3 to set.
    if (b.size() >= 4) b[0] = 1, b[3] = 0x80;
    IsValidRelativeSecurityDescriptor(b.data(), DWORD(b.size()), 0);
  }
}

// The refused texts probe the limits: 4294967296 is one more than 32 bits hold, and the last one
// has 16 sub-authorities where 15 are allowed. An authority beyond 32 bits is written in
// hexadecimal and must come back that way.
TEST(Sid, TextFormsRoundTrip) {
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"S-1-1-0", true},        {u"S-1-5-32-544", true}, {u"S-1-22-1-1000", true},
      {u"S-1-5-21-1-2-3-500", true}, {u"S-1-0x123456789ABC-7", true},
      {u"S-1", false},           {u"S-2-5-18", false},    {u"S-1-5-x", false},
      {u"S-1-5--1", false},      {u"S-1-5-4294967296", false},
      {u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", false},
  };
  for (const auto& c : cases) {
    PSID s = nullptr;
    EXPECT_EQ(bool(ConvertStringSidToSidW(c.text, &s)), c.valid) << platform::utf16_to_utf8(c.text);
    // After a refusal there is no SID to convert back or to free.
    if (!s) continue;
    LPWSTR back = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(s, &back));
    EXPECT_EQ(std::u16string(back), c.text);
    // Both conversions allocate their result, and the caller releases each with LocalFree.
    LocalFree(back);
    LocalFree(s);
  }
  EXPECT_EQ(platform::unix_user_sid(1000), platform::sid_from_string(u"S-1-22-1-1000"));
  bool isGroup = true;
  std::uint32_t id = 0;
  EXPECT_TRUE(platform::unix_id_of_sid(platform::unix_user_sid(42).data(), isGroup, id));
  EXPECT_FALSE(isGroup);
  EXPECT_EQ(id, 42u);
  // A SID outside the Unix ranges has no Unix id.
  EXPECT_FALSE(platform::unix_id_of_sid(kAdmins.data(), isGroup, id));
  DWORD size = 4;
  BYTE buf[SECURITY_MAX_SID_SIZE];
  EXPECT_FALSE(CreateWellKnownSid(WinAnonymousSid, nullptr, buf, &size));
  // The failed call put the needed size, 8 + 4 = 12, into the variable, and the next call succeeds
  // with it.
  EXPECT_EQ(size, 12u);
  ASSERT_TRUE(CreateWellKnownSid(WinAnonymousSid, nullptr, buf, &size));
  EXPECT_EQ(platform::sid_to_string(buf), u"S-1-5-7");
}

// Works in a buffer of fixed size, so each step shows how the ACL counts its used and free bytes.
TEST(Acl, AcesAreAddedReadAndDeletedInPlace) {
  alignas(8) BYTE buf[64];
  auto* acl = reinterpret_cast<PACL>(buf);
  ASSERT_TRUE(InitializeAcl(acl, sizeof buf, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 3, sid(kSystem)));
  ASSERT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, 7, sid(kWorld)));
  // 8 + 20 + 20 = 48 used; a third SYSTEM ACE (20) does not fit in 64.
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 1, sid(kSystem)));
  EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
  ACL_SIZE_INFORMATION size{};
  ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
  EXPECT_EQ(size.AceCount, 2u);
  EXPECT_EQ(size.AclBytesInUse, 48u);
  EXPECT_EQ(size.AclBytesFree, 16u);
  // Move the allowed ACE behind the denied one: copy, delete, append.
  void* allowed = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &allowed));
  // The copy must be taken before the deletion, because DeleteAce moves the following ACEs down
  // over this place. 20 is the size of an ACE with a SYSTEM SID.
  Bytes copy(static_cast<BYTE*>(allowed), static_cast<BYTE*>(allowed) + 20);
  ASSERT_TRUE(DeleteAce(acl, 0));
  // MAXDWORD as the index means at the end. The freed 20 bytes make room for the copy.
  ASSERT_TRUE(AddAce(acl, ACL_REVISION, MAXDWORD, copy.data(), DWORD(copy.size())));
  void* first = nullptr;
  void* second = nullptr;
  // Deleting and adding moved the ACEs, so both pointers are fetched anew.
  ASSERT_TRUE(GetAce(acl, 0, &first));
  ASSERT_TRUE(GetAce(acl, 1, &second));
  EXPECT_EQ(static_cast<ACE_HEADER*>(first)->AceType, ACCESS_DENIED_ACE_TYPE);
  EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(second)->Mask, 3u);
  // Two ACEs have the indexes 0 and 1, so 2 is out of range.
  EXPECT_FALSE(GetAce(acl, 2, &first));
  EXPECT_TRUE(IsValidAcl(acl));
  acl->AceCount = 9;  // counts that overrun the ACL make it invalid
  EXPECT_FALSE(IsValidAcl(acl));
}

}  // namespace
