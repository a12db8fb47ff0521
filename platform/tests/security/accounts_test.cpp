// Accounts on a private account database under the machine root, and the
// root-only LSA store.  Nothing here reads or changes the host's accounts.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/accounts.h"
#include "platform/lsa.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "vwtest.h"
#include "child_process.h"

namespace {

// Resolves names to SIDs and back, adds and removes users and groups, and keeps secrets and
// account rights in a policy store, all under a temporary machine root. The fixture writes four
// small account files there before each of its tests; the calls under test work on those files,
// and the tests then read the text back or look the names up again. Well-known names need no such
// files. Where a refusal depends on privilege, the same calls are repeated through
// vwtest::as_unprivileged. A file that cannot be opened reads as empty text here.
std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A machine with its own account database: etc/passwd, group, shadow, gshadow.
class Accounts : public ::testing::Test {
 protected:
  // The member root_ is built before SetUp runs, so machine_path already leads into the temporary
  // tree. Each stream is a temporary that closes at the end of its statement, so the files are
  // complete before a test reads them.
  void SetUp() override {
    etc_ = platform::machine_path("accounts/etc");
    ASSERT_TRUE(platform::make_directories(etc_));
    // The primary group id 1500 of operator1 is the group wallops below, whose own member list is
    // empty. Tests of group membership depend on that difference.
    std::ofstream(etc_ + "/passwd") << "root:x:0:0:root:/root:/bin/bash\n"
                                       "operator1:x:1500:1500::/nonexistent:/usr/sbin/nologin\n";
    std::ofstream(etc_ + "/group") << "root:x:0:\nwallops:x:1500:\n";
    std::ofstream(etc_ + "/shadow") << "root:*:19000:0:99999:7:::\noperator1:*:19000:0:99999:7:::\n";
    std::ofstream(etc_ + "/gshadow") << "root:*::\nwallops:!::\n";
    ::chmod((etc_ + "/shadow").c_str(), 0600);
    ::chmod((etc_ + "/gshadow").c_str(), 0600);
  }
  // Has to live as long as the test, since every path in etc_ lies beneath it.
  vwtest::TempMachineRoot root_;
  std::string etc_;
};

// Each name goes to a SID and back again. The way back gives the canonical spelling, so
// "Anonymous" returns as "ANONYMOUS LOGON" and "self" as "SELF".
TEST(WellKnownAccounts, NamesResolveWithoutRegardToCase) {
  const struct {
    const char16_t* name;
    const char16_t* sid;
    const char16_t* shownName;
    const char16_t* domain;
  } cases[] = {
      {u"everyone", u"S-1-1-0", u"Everyone", u""},
      {u"ADMINISTRATORS", u"S-1-5-32-544", u"Administrators", u"BUILTIN"},
      {u"Power Users", u"S-1-5-32-547", u"Power Users", u"BUILTIN"},
      {u"System", u"S-1-5-18", u"SYSTEM", u"NT AUTHORITY"},
      {u"self", u"S-1-5-10", u"SELF", u"NT AUTHORITY"},
      {u"Anonymous", u"S-1-5-7", u"ANONYMOUS LOGON", u"NT AUTHORITY"},
      {u"anonymous logon", u"S-1-5-7", u"ANONYMOUS LOGON", u"NT AUTHORITY"},
      {u"Interactive", u"S-1-5-4", u"INTERACTIVE", u"NT AUTHORITY"},
      {u"NT AUTHORITY\\SYSTEM", u"S-1-5-18", u"SYSTEM", u"NT AUTHORITY"},
      {u"BUILTIN\\administrators", u"S-1-5-32-544", u"Administrators", u"BUILTIN"},
  };
  for (const auto& c : cases) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    WCHAR domain[64];
    DWORD sidSize = sizeof sid, domainSize = 64;
    SID_NAME_USE use;
    ASSERT_TRUE(LookupAccountNameW(nullptr, c.name, sid, &sidSize, domain, &domainSize, &use))
        << platform::utf16_to_utf8(c.name);
    EXPECT_EQ(platform::sid_to_string(sid), c.sid);
    WCHAR name[64];
    DWORD nameSize = 64;
    // The first lookup also used domainSize for its result, so the full capacity must be set again
    // before the buffer is reused.
    domainSize = 64;
    ASSERT_TRUE(LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use));
    EXPECT_EQ(std::u16string(name), c.shownName);
    EXPECT_EQ(std::u16string(domain), c.domain);
    // After success the size counts the characters without the terminator; a size query, as in the
    // next test, counts it in.
    EXPECT_EQ(nameSize, platform::wcslen16(c.shownName));
  }
  // The remote-assistance helpers group of the defaults lives on this machine.
  auto helpers = platform::lookup_account_name(u"Offer Remote Assistance Helpers");
  // The group is found without an account file, and its domain is the computer's name rather than
  // BUILTIN.
  ASSERT_TRUE(helpers);
  EXPECT_EQ(helpers->domain, platform::computer_account_domain());
  // Everyone has an empty domain, so asking for it under BUILTIN must fail although the plain name
  // resolves.
  EXPECT_FALSE(platform::lookup_account_name(u"BUILTIN\\Everyone"));
}

TEST_F(Accounts, UnixAccountsOfThePrefixRoot) {
  // Makes sure the lookups work on the temporary tree before anything else is tried.
  ASSERT_EQ(platform::account_prefix_root(), platform::machine_path("accounts"));
  // Size query first, as callers do.
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  EXPECT_FALSE(LookupAccountNameW(nullptr, u"OPERATOR1", nullptr, &sidSize, nullptr, &domainSize, &use));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A SID takes 8 bytes plus 4 for each sub-authority. S-1-22-1-1500 has two, 1 and 1500, which
  // makes 16.
  EXPECT_EQ(sidSize, 16u);
  EXPECT_EQ(domainSize, platform::computer_account_domain().size() + 1);
  std::vector<BYTE> sid(sidSize);
  std::u16string domain(domainSize, u'\0');
  // Both buffers have exactly the sizes the query reported, so this also proves that those sizes
  // are enough. The upper-case name finds the lower-case entry.
  ASSERT_TRUE(LookupAccountNameW(nullptr, u"OPERATOR1", sid.data(), &sidSize, domain.data(), &domainSize, &use));
  EXPECT_EQ(platform::sid_to_string(sid.data()), u"S-1-22-1-1500");
  EXPECT_EQ(use, SidTypeUser);

  // A dot as the domain means this machine.
  auto group = platform::lookup_account_name(u".\\wallops");
  ASSERT_TRUE(group);
  EXPECT_EQ(platform::sid_to_string(group->sid.data()), u"S-1-22-2-1500");
  // A Unix group is reported as a local group, which Windows calls an alias.
  EXPECT_EQ(group->use, SidTypeAlias);
  auto byGroupSid = platform::lookup_account_sid(platform::unix_group_sid(1500).data());
  ASSERT_TRUE(byGroupSid);
  EXPECT_EQ(byGroupSid->name, u"wallops");
  EXPECT_FALSE(platform::lookup_account_name(u"nosuchuser"));
  // The SID is well formed, but no entry of the passwd file has this id.
  EXPECT_FALSE(platform::lookup_account_sid(platform::unix_user_sid(4242).data()));
  // The user exists here, yet a domain that is not this machine must not fall back to the local
  // account.
  EXPECT_FALSE(platform::lookup_account_name(u"OTHERHOST\\operator1"));
}

// A user and a group of one name: the plain name is the user, the domains
// "Unix Group" and "Unix User" name one kind; a group may be made, and
// removed, under a user's name.
TEST_F(Accounts, AUserAndAGroupSharingANameAreToldApart) {
  // Opened for appending, so the entries written by SetUp stay. User and group get the same id 1
  // too, leaving only the SID's kind, 1 for users and 2 for groups, to tell them apart.
  std::ofstream(etc_ + "/group", std::ios::app) << "daemon:x:1:\n";
  std::ofstream(etc_ + "/passwd", std::ios::app) << "daemon:x:1:1::/:/usr/sbin/nologin\n";
  const struct {
    const char16_t* name;
    const char16_t* sid;  // null: no such account
  } cases[] = {
      {u"daemon", u"S-1-22-1-1"},
      {u"Unix Group\\daemon", u"S-1-22-2-1"},
      {u"unix user\\DAEMON", u"S-1-22-1-1"},
      {u"Unix Group\\operator1", nullptr},
      {u"Unix User\\wallops", nullptr},
      {u"Unix Group\\Everyone", nullptr},
  };
  // A missing account is compared as the text "none", so found and missing cases share one check
  // and a failure prints what was found.
  for (const auto& c : cases) {
    const auto found = platform::lookup_account_name(c.name);
    EXPECT_EQ(found ? platform::sid_to_string(found->sid.data()) : u"none", c.sid ? c.sid : u"none")
        << platform::utf16_to_utf8(c.name);
  }
  EXPECT_EQ(platform::unix_group_principal(u"daemon"), u"Unix Group\\daemon");

  WCHAR name[] = u"operator1";
  // The structure only points at the name, so the array must outlive the calls that use it.
  LOCALGROUP_INFO_1 group{name, nullptr};
  ASSERT_EQ(NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&group), nullptr), NERR_Success);
  // Another group of that name is refused; the user of that name was no obstacle.
  EXPECT_EQ(NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&group), nullptr), ERROR_ALIAS_EXISTS);
  const auto made = platform::lookup_account_name(u"Unix Group\\operator1");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->use, SidTypeAlias);
  // A plain name given to the group call means the group, while a plain lookup prefers the user.
  // That is why the user survives.
  EXPECT_EQ(NetLocalGroupDel(nullptr, u"operator1"), NERR_Success);
  EXPECT_FALSE(platform::lookup_account_name(u"Unix Group\\operator1"));
  EXPECT_TRUE(platform::lookup_account_name(u"operator1")) << "the user stays";
}

// A user's groups, as a caller without kernel credentials gets them: its
// primary group and every group whose member list names it exactly.
TEST_F(Accounts, AUsersGroupsComeFromThePrefixRootsMemberLists) {
  // The middle group holds two near misses, one with operator1 at its start and one with it at its
  // end. A search for part of a name would wrongly add 4401.
  std::ofstream(etc_ + "/group", std::ios::app) << "Operators:x:4400:someone,operator1\n"
                                                << "operators2:x:4401:operator10,xoperator1\n"
                                                << "viewers:x:4402:operator1\n";
  const auto u = platform::unix_user_named("Operator1");  // another letter case
  ASSERT_TRUE(u);
  EXPECT_EQ(u->name, "operator1");
  EXPECT_EQ(u->uid, 1500u);
  EXPECT_EQ(u->gid, 1500u);
  // The primary group comes first, taken from the passwd entry because wallops lists no members.
  // The others follow in file order, here 4400 and then 4402.
  EXPECT_EQ(u->groups, (std::vector<std::uint32_t>{1500, 4400, 4402}));
  const auto byUid = platform::unix_user_of_uid(1500);
  ASSERT_TRUE(byUid);
  // Looking up by id must gather the same groups as looking up by name.
  EXPECT_EQ(byUid->groups, u->groups);
  EXPECT_FALSE(platform::unix_user_named("wallops"));  // a group, not a user
  EXPECT_FALSE(platform::unix_user_named(""));
  EXPECT_FALSE(platform::unix_user_of_uid(4242));
}

TEST_F(Accounts, UsersAndGroupsAreAddedAndRemovedUnderThePrefix) {
  // This asks the host's own database. A user of this name there would spoil the check at the end
  // that the host was left alone.
  struct passwd* host = ::getpwnam("velmora_t1");
  ASSERT_EQ(host, nullptr) << "the host must not hold the test account";
  WCHAR name[] = u"velmora_t1", password[] = u"S3cret!", comment[] = u"Buil-in account: test";
  USER_INFO_1 user{name, password, 0, USER_PRIV_USER, nullptr, comment, 0x90040, nullptr};
  ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&user), nullptr), NERR_Success);
  EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&user), nullptr), NERR_UserExists);
  const std::string passwd = read_file(etc_ + "/passwd");
  // The x says that the password is kept in shadow.
  EXPECT_NE(passwd.find("velmora_t1:x:"), std::string::npos);
  // A colon separates the fields of passwd, so one inside a comment would shift those after it. It
  // is stored as a space, and with the space already there the text has two.
  EXPECT_NE(passwd.find("Buil-in account  test"), std::string::npos);
  EXPECT_NE(read_file(etc_ + "/shadow").find("velmora_t1:$"), std::string::npos);  // a hash, not the text
  EXPECT_EQ(read_file(etc_ + "/shadow").find("S3cret"), std::string::npos);
  auto found = platform::lookup_account_name(u"Velmora_T1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->use, SidTypeUser);

  WCHAR groupName[] = u"velmora_ops", groupComment[] = u"Wall operators";
  LOCALGROUP_INFO_1 group{groupName, groupComment};
  ASSERT_EQ(NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&group), nullptr), NERR_Success);
  EXPECT_EQ(NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&group), nullptr), ERROR_ALIAS_EXISTS);
  EXPECT_NE(read_file(etc_ + "/group").find("velmora_ops:x:"), std::string::npos);

  WCHAR badName[] = u"-o";
  USER_INFO_1 bad{badName, nullptr, 0, USER_PRIV_USER, nullptr, nullptr, 0, nullptr};
  // A leading dash is refused, as such a name would look like an option to command-line tools.
  EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&bad), nullptr), NERR_BadUsername);
  // The user already exists at this point, yet the answer is about the level: the level is checked
  // before the name.
  EXPECT_EQ(NetUserAdd(nullptr, 2, reinterpret_cast<LPBYTE>(&user), nullptr), ERROR_INVALID_LEVEL);

  EXPECT_EQ(NetUserDel(nullptr, u"velmora_t1"), NERR_Success);
  EXPECT_EQ(NetUserDel(nullptr, u"velmora_t1"), NERR_UserNotFound);
  EXPECT_EQ(NetLocalGroupDel(nullptr, u"velmora_ops"), NERR_Success);
  EXPECT_EQ(NetLocalGroupDel(nullptr, u"velmora_ops"), NERR_GroupNotFound);
  // Built-in groups resolve as names but have no line in the group file, so there is nothing to
  // delete.
  EXPECT_EQ(NetLocalGroupDel(nullptr, u"Administrators"), NERR_GroupNotFound);
  EXPECT_EQ(read_file(etc_ + "/passwd").find("velmora_t1"), std::string::npos);
  // The host never saw the account.
  EXPECT_EQ(::getpwnam("velmora_t1"), nullptr);

  // The lambda adds a phrase for each call that is not refused, so a failure tells which one got
  // through. operator1 does exist, so its refusal is about privilege and not about a missing user.
  const std::string out = vwtest::as_unprivileged([] {
    WCHAR n[] = u"velmora_t2";
    USER_INFO_1 u{n, nullptr, 0, USER_PRIV_USER, nullptr, nullptr, 0, nullptr};
    std::string r;
    if (NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&u), nullptr) != ERROR_ACCESS_DENIED) r += "add allowed; ";
    if (NetUserDel(nullptr, u"operator1") != ERROR_ACCESS_DENIED) r += "delete allowed; ";
    return r;
  });
  EXPECT_EQ(out, "");
}

// Lengths in these strings count bytes, not characters: "pa55" with its terminator gives (4 + 1) *
// 2 = 10. The text is not copied, so s must stay alive while the result is used. The byte count
// must fit 16 bits.
LSA_UNICODE_STRING lsa_text(const char16_t* s, bool withNul) {
  const USHORT bytes = static_cast<USHORT>((platform::wcslen16(s) + (withNul ? 1 : 0)) * 2);
  return {bytes, bytes, const_cast<LPWSTR>(s)};
}

// Follows a secret and a set of rights through storing, reading and removing on one policy handle.
// It then opens a weaker handle and looks at the modes of the files on disk.
TEST(Lsa, PrivateDataAndRightsInARootOnlyStore) {
  vwtest::TempMachineRoot root;
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_CREATE_SECRET | POLICY_GET_PRIVATE_INFORMATION |
                                                POLICY_CREATE_ACCOUNT, &policy),
            STATUS_SUCCESS);
  LSA_UNICODE_STRING key = lsa_text(u"SCM:{1234}", true), data = lsa_text(u"pa55", true);
  ASSERT_EQ(LsaStorePrivateData(policy, &key, &data), STATUS_SUCCESS);
  // Differs from the stored key in letter case and in leaving out the terminator, and must still
  // find it.
  LSA_UNICODE_STRING otherCase = lsa_text(u"scm:{1234}", false);
  PLSA_UNICODE_STRING got = nullptr;
  ASSERT_EQ(LsaRetrievePrivateData(policy, &otherCase, &got), STATUS_SUCCESS);
  EXPECT_EQ(got->Length, 10);
  // The count of 5 is needed to keep the terminator in the comparison; without it the text would
  // end at the null.
  EXPECT_EQ(std::u16string(got->Buffer, 5), std::u16string(u"pa55\0", 5));
  // The result was allocated by the call and belongs to the caller. It is freed before got is used
  // again.
  LsaFreeMemory(got);
  LSA_UNICODE_STRING missing = lsa_text(u"SCM:{9}", true);
  EXPECT_EQ(LsaRetrievePrivateData(policy, &missing, &got), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(LsaNtStatusToWinError(STATUS_OBJECT_NAME_NOT_FOUND), ERROR_FILE_NOT_FOUND);

  const platform::SidBytes account = platform::unix_user_sid(1500);
  LSA_UNICODE_STRING rights[] = {lsa_text(u"SeBatchLogonRight", false), lsa_text(u"SeServiceLogonRight", false)};
  ASSERT_EQ(LsaAddAccountRights(policy, const_cast<BYTE*>(account.data()), rights, 2), STATUS_SUCCESS);
  // FALSE limits the removal to the rights listed, here the second one; TRUE would take them all.
  ASSERT_EQ(LsaRemoveAccountRights(policy, const_cast<BYTE*>(account.data()), FALSE, &rights[1], 1), STATUS_SUCCESS);
  PLSA_UNICODE_STRING held = nullptr;
  ULONG count = 0;
  ASSERT_EQ(LsaEnumerateAccountRights(policy, const_cast<BYTE*>(account.data()), &held, &count), STATUS_SUCCESS);
  ASSERT_EQ(count, 1u);
  // The length is in bytes, so half of it is the number of characters. The text is read by length
  // and need not end in a null.
  EXPECT_EQ(std::u16string(held[0].Buffer, held[0].Length / 2), u"SeBatchLogonRight");
  LsaFreeMemory(held);
  // Deleting a secret, and a handle that lacks the right to read.
  ASSERT_EQ(LsaStorePrivateData(policy, &key, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(LsaRetrievePrivateData(policy, &key, &got), STATUS_OBJECT_NAME_NOT_FOUND);
  LsaClose(policy);
  ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_CREATE_SECRET, &policy), STATUS_SUCCESS);
  // The secret was deleted above, yet the answer is a refusal and not a missing name, so the
  // handle's rights are checked before the lookup.
  EXPECT_EQ(LsaRetrievePrivateData(policy, &key, &got), STATUS_ACCESS_DENIED);
  LsaClose(policy);

  struct stat st {};
  ASSERT_EQ(::stat(platform::machine_path("lsa/policy.db").c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(platform::machine_path("lsa").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Here the open itself is refused, so no handle is ever given out.
  const std::string out = vwtest::as_unprivileged([] {
    LSA_HANDLE p = nullptr;
    return LsaOpenPolicy(nullptr, nullptr, POLICY_GET_PRIVATE_INFORMATION, &p) == STATUS_ACCESS_DENIED
               ? std::string()
               : std::string("unprivileged open allowed");
  });
  EXPECT_EQ(out, "");
}

}  // namespace
