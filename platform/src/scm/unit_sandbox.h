#pragma once
// The part of a service unit's sandbox (see service_unit_text) that a
// process started by root can apply to itself, for services started where
// systemd does not run the machine's units:
// - the file system read-only but for the machine root (ProtectSystem=strict
//   with ReadWritePaths) and /proc; /proc/sys and
//   /proc/sysrq-trigger read-only too (ProtectKernelTunables); /tmp and
//   /var/tmp its own (PrivateTmp); /home, /root and /run/user empty and
//   closed (ProtectHome).  The machine root, and the folder the program is
//   installed in, stay reachable where they lie below one of those;
// - a /dev of its own that holds only what the unit's device policy lets
//   it open (DevicePolicy=closed with DeviceAllow=): the serial lines
//   (ttyS*, ttyUSB*, ttyACM*, and /dev/serial's stable names for them), the
//   pseudo-terminals (/dev/pts, /dev/ptmx) and the standard pseudo-devices
//   (null, zero, full, random, urandom, tty), with /dev/log and an empty
//   /dev/shm; no block device.  Device files anywhere else cannot be opened
//   (every other mount is nodev).  A line plugged in later appears at the
//   next start, when the port table takes it too.
//   These need a mount namespace of its own; where the process cannot have
//   one, they are left out;
// - none of root's capabilities, also not after exec (an empty bounding
//   set, CapabilityBoundingSet=), and no new privileges (NoNewPrivileges);
// - the unit's account (User=), umask 022 (UMask), "/" as its working
//   folder, a session keyring of its own (KeyringMode=private);
// - no executable memory made writable or writable memory made executable
//   where the kernel offers it (MemoryDenyWriteExecute);
// - system calls of the native architecture only (SystemCallArchitectures),
//   sockets of the families local, IP and netlink only
//   (RestrictAddressFamilies), no new namespaces (RestrictNamespaces), no
//   change of personality (LockPersonality).
// What a process cannot apply to itself stays the unit's alone: the full
// system call filter, hidden processes.
#include <sys/types.h>

#include <string>
#include <vector>

#include <linux/filter.h>

namespace platform::scm {

class SelfSandbox {
 public:
  // Prepared in the starter: the machine root, the program to run, and the
  // account to become (`change` false: stay root).
  SelfSandbox(const std::string& machineRoot, const std::string& program, bool change, uid_t uid, gid_t gid,
              std::vector<gid_t> groups);
  SelfSandbox(const SelfSandbox&) = delete;
  bool ready() const { return ready_; }
  SelfSandbox& operator=(const SelfSandbox&) = delete;

  // Applies it in the new process, just before exec: system calls only.
  // 0, or the errno of the step that failed.
  int apply() const;

 private:
  int apply_mounts() const;
  void find_devices();
  int make_private_dev() const;

  // A folder that stays where it is, whatever is hidden above it.
  struct Kept {
    std::string path;                 // links resolved
    bool writable = false;
    std::vector<std::string> parents;  // its folders from "/" down, made again below a hidden one
    bool hidden = false;              // below a folder that is hidden or made private
  };
  std::vector<Kept> kept_;            // the machine root (writable), the program's installation
  bool ready_ = true;                 // every kept folder exists
  std::vector<std::string> private_;  // /tmp, /var/tmp
  std::vector<std::string> hidden_;   // /home, /root, /run/user
  std::vector<std::string> writable_;  // mount points written again: /proc
  // What the private /dev holds, each made at its path: a link (to `link`),
  // a folder bound from the host's /dev with what is below it, or a device
  // (or the log's socket) bound from there.
  struct DeviceEntry {
    std::string name;  // below /dev
    std::string path;  // "/dev/" + name
    std::string link;
    bool folder = false;
  };
  std::vector<DeviceEntry> devices_;
  bool private_dev_ = false;  // /dev is a folder to put a /dev of its own on
  std::vector<std::string> tunables_;  // /proc/sys, /proc/sysrq-trigger
  int last_capability_ = 63;
  bool change_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<gid_t> groups_;
  std::vector<sock_filter> filter_;
};

}  // namespace platform::scm
