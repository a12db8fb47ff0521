// A private machine root in a fresh temporary directory, for tests and
// benchmarks alike.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "vwtest.h"

namespace vwtest {

namespace {

// The directories this process made, removed when it ends normally.  A
// forked child that ends through exit() leaves them to its parent.
class MadeDirectories {
 public:
  void add(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    dirs_.push_back(dir);
  }
  ~MadeDirectories() {
    if (::getpid() != owner_) return;
    std::error_code ignored;
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir, ignored);
  }

 private:
  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::vector<std::string> dirs_;
};

}  // namespace

std::string make_temp_dir(const char* prefix) {
  static MadeDirectories made;
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  char* p = ::mkdtemp(tmpl.data());
  if (!p) std::abort();
  made.add(tmpl);
  return tmpl;
}

TempMachineRoot::TempMachineRoot() : path_(make_temp_dir("vw-root-")) {
  const char* old = std::getenv(platform::kMachineRootEnv);
  had_old_ = old != nullptr;
  if (old) old_ = old;
  ::setenv(platform::kMachineRootEnv, path_.c_str(), 1);
}

namespace {

// The processes other than this one whose environment names `root` as their
// machine root: what a test started on it (a server started by activation,
// a program and its children) and did not end itself.
std::vector<pid_t> processes_on_root(const std::string& root) {
  const std::string entry = std::string(platform::kMachineRootEnv) + "=" + root;
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::ifstream in(dir.path() / "environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < env.size();) {
      std::size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      if (env.compare(at, end - at, entry) == 0) {
        found.push_back(pid);
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

// Ends them: a request first, then a kill for what is still there after two
// seconds.  A server left running on a removed root would otherwise live on
// after the test, holding its files and its share of the machine.
void end_processes_on_root(const std::string& root) {
  std::vector<pid_t> left = processes_on_root(root);
  if (left.empty()) return;
  for (pid_t pid : left) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!(left = processes_on_root(root)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (pid_t pid : left) ::kill(pid, SIGKILL);
}

}  // namespace

TempMachineRoot::~TempMachineRoot() {
  end_processes_on_root(path_);
  if (had_old_)
    ::setenv(platform::kMachineRootEnv, old_.c_str(), 1);
  else
    ::unsetenv(platform::kMachineRootEnv);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vwtest
