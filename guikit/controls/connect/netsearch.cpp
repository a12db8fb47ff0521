// Network computer search on a worker thread.
#include "wexa/netsearch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>

#include "platform/text.h"
#include "wexa/ctlmodels.h"

// Finds computers on the local network by running a browse tool as a child process and parsing
// what it prints. CWEXANetworkSearch::Start launches a worker thread that calls the enumerator,
// turns the hosts into display names and passes them to the delivery callback. A stop flag ends
// the reading loop early, and mutex_ keeps delivery and Stop apart.
extern char** environ;

namespace {
std::mutex g_enumMutex;
std::shared_ptr<IWEXANetworkEnumerator> g_enumerator;
}  // namespace

std::shared_ptr<IWEXANetworkEnumerator> wexaNetworkEnumerator() {
  std::lock_guard lock(g_enumMutex);
  if (!g_enumerator) g_enumerator = std::make_shared<CWEXAAvahiEnumerator>();
  return g_enumerator;
}

void wexaSetNetworkEnumerator(std::shared_ptr<IWEXANetworkEnumerator> e) {
  std::lock_guard lock(g_enumMutex);
  g_enumerator = std::move(e);
}

std::vector<CString> wexaParseAvahiBrowse(const std::string& output) {
  std::vector<CString> hosts;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '=') continue;  // only resolved services name their host
    std::vector<std::string> fields;
    std::string field;
    std::istringstream parts(line);
    while (std::getline(parts, field, ';')) fields.push_back(field);
    // Counting from 0, field 6 is the host: "=;eth0;IPv4;PC;_http._tcp;local;pc.local;..." gives
    // "pc.local".
    if (fields.size() < 8 || fields[6].empty()) continue;
    std::string host = fields[6];
    // "pc.local" has 8 characters and is cut to 2, "pc"; a bare ".local" stays as it is.
    if (host.size() > 6 && host.compare(host.size() - 6, 6, ".local") == 0) host.resize(host.size() - 6);
    if (host.empty() || host.size() > 255) continue;
    const CString name(platform::utf8_to_utf16(host));
    if (std::find(hosts.begin(), hosts.end(), name) == hosts.end()) hosts.push_back(name);
  }
  return hosts;
}

bool CWEXAAvahiEnumerator::Enumerate(std::vector<CString>& remoteNames, const std::atomic<bool>& stop) {
  remoteNames.clear();
  int out[2];
  // True with no names still leads to a delivery, which ends the waiting state in the dialog.
  if (pipe(out) != 0) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {tool_.data(), const_cast<char*>("-a"), const_cast<char*>("-t"), const_cast<char*>("-r"),
                  const_cast<char*>("-p"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, tool_.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy of the write end open, read() would never report the end of the output.
  close(out[1]);
  if (spawned != 0) {  // no browse tool: the user types names
    close(out[0]);
    return true;
  }
  // Read until the tool ends, a stop request, or 10 seconds at most.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  while (!stop && std::chrono::steady_clock::now() < deadline && text.size() < (1u << 20)) {
    pollfd p{out[0], POLLIN, 0};
    // The 100 ms limit lets the loop notice a stop request or the deadline while the tool is
    // silent.
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  close(out[0]);
  int status = 0;
  // Zero means the tool is still running; it is told to end and then waited for, so no zombie
  // stays behind.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  if (!stop) remoteNames = wexaParseAvahiBrowse(text);
  return true;
}

void CWEXANetworkSearch::Start(std::shared_ptr<IWEXANetworkEnumerator> enumerator, Delivery deliver) {
  // Assigning to worker_ while it is joinable would terminate the program, so an earlier search is
  // joined first.
  Stop();
  {
    std::lock_guard lock(mutex_);
    stopped_ = false;
    stop_ = false;
  }
  worker_ = std::thread([this, enumerator = std::move(enumerator), deliver = std::move(deliver)] {
    std::vector<CString> found;
    if (!enumerator || !enumerator->Enumerate(found, stop_)) return;
    std::vector<CString> names;
    for (const CString& n : found) {
      CString shown = wexaNetworkDisplayName(n);
      if (!shown.IsEmpty()) names.push_back(shown);
    }
    // Delivery runs under the lock, so Stop() returns only after it is done
    // and no delivery starts afterwards.
    std::lock_guard lock(mutex_);
    if (!stopped_) deliver(std::move(names));
  });
}

void CWEXANetworkSearch::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stop_ = true;
  }
  // The lock is released before the join, since the worker needs it to finish; for the same reason
  // deliver must not call Stop().
  if (worker_.joinable()) worker_.join();
}
