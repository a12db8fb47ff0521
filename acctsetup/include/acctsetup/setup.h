#pragma once
// The setup tool's steps: create or remove the local groups and the built-in
// account, grant or revoke their DCOM rights machine-wide and for one AppID,
// set or remove the AppID's run-as identity, or reconfigure a service.  A
// request that names accounts the tool may not create or remove is refused
// as a whole (RequestProblems); otherwise no step reports anything: a failing
// call ends its own step and the run goes on.
#include <string>
#include <vector>

#include "acctsetup/command_line.h"

namespace acctsetup {

inline constexpr const char16_t* kBuiltInAccountName = u"USRVELMORA";
inline constexpr const char16_t* kBuiltInAccountComment = u"Buil-in account for anonymous access to Velmora products";
// The built-in account's password as enENDE enciphered it.
extern const char* const kBuiltInPasswordCipher;

// The built-in account's entry, its password deciphered from `cipherText`
// (deENDE) and read in the ANSI code page.  A password that does not decipher
// leaves the password empty.
AccountEntry BuiltInAccountEntry(const char* cipherText = kBuiltInPasswordCipher);

// Accounts change only on the installed machine or on a machine root with an
// account database of its own: a test or demo root never reaches the host's
// accounts.
bool AccountsMayChange();

// What refuses the whole request before anything is changed, one line each
// (empty when it may run): in add mode a name the account database cannot
// hold ("Wall Operators", 40 characters, a leading dash) and that names no
// existing account.  Deleting a well-known principal or a system account or
// group revokes its DCOM rights and leaves the account itself in place.
std::vector<std::string> RequestProblems(const SetupRequest& request, const AccountEntry& builtIn);

// Runs the add steps (when add is set) or else the delete steps (when del is
// set) of one command line; `builtIn` is the entry "usrvelmora" adds.
void RunSetup(const SetupRequest& request, const AccountEntry& builtIn);

// HKEY_CLASSES_ROOT "AppID\<appId>" "RunAs" = the account, preceded by this
// computer's name and "\" when asked; "AuthenticationLevel" = 1 when asked.
// True when "RunAs" was written.
bool SetRunAsIdentity(const std::u16string& appId, const std::u16string& account, bool withComputerName,
                      bool withAuthenticationLevel);
// Deletes "RunAs" (and "AuthenticationLevel" when asked); a missing key counts
// as done.
void RemoveRunAsIdentity(const std::u16string& appId, bool withAuthenticationLevel);
// Service type (interactive with `desktop`) and display name through the
// service control manager, and "Description" in the service's registry key.
// An empty display name or description leaves the present one.
void ReconfigureService(const std::u16string& name, const std::u16string& displayName,
                        const std::u16string& description, bool desktop);

}  // namespace acctsetup
