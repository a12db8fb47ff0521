#pragma once
// Shared internals of the security objects: validation of untrusted bytes and
// the one encoder of the self-relative descriptor form.
#include <cstddef>
#include <vector>

#include "platform/security.h"

namespace platform::sec {

// Sets the last error and returns FALSE.
bool fail(DWORD code);

// The length of a sound SID that fits in `avail` bytes, else 0.
std::size_t sid_length_within(const void* sid, std::size_t avail);
// True when the ACL's header, every ACE and every ACE's SID fit in
// min(AclSize, avail) bytes and the counts agree.
bool acl_valid_within(const void* acl, std::size_t avail);
// Bytes the ACL's ACEs use, header included (the ACL must be valid).
DWORD acl_bytes_in_use(const ACL* acl);

// The parts of a descriptor of either form.
struct SdParts {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL sacl = nullptr;
  PACL dacl = nullptr;
};
// Reads and checks a descriptor.  `avail` bounds a self-relative one read from
// outside; 0 means a descriptor built in memory.  False: not sound (last
// error ERROR_INVALID_SECURITY_DESCR).
bool sd_parts(const void* sd, std::size_t avail, SdParts& parts);
// The self-relative bytes of these parts, in Windows order: header, SACL,
// DACL, owner, group.  The control gets SE_SELF_RELATIVE, and the present
// flags follow the parts (a present null DACL stays present).
std::vector<BYTE> encode_relative(const SdParts& parts);

// The SID inside an ACE of the allowed/denied/audit shape, or null.
PSID ace_sid(const ACE_HEADER* ace);

}  // namespace platform::sec
