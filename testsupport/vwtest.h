#pragma once
#include <string>

namespace vwtest {

// A new directory under the system's temporary directory, removed with what
// it holds when the process that made it ends normally.
std::string make_temp_dir(const char* prefix);

// Points the machine root at a fresh temporary directory for its lifetime;
// afterwards ends every process still running on it (a server started by
// activation outlives its clients) and removes the directory.  The test main holds one for the whole
// process; a test may nest its own for a clean machine.
class TempMachineRoot {
 public:
  TempMachineRoot();
  ~TempMachineRoot();
  TempMachineRoot(const TempMachineRoot&) = delete;
  TempMachineRoot& operator=(const TempMachineRoot&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_;
  bool had_old_ = false;
};

}  // namespace vwtest
