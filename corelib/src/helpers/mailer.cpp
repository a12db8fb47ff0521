// Composing a mail in the user's mail program through xdg-email.
#include "vcore/mailer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Starts a mail program with the subject, body, attachment and recipient as arguments, then polls
// it for up to ten seconds. If it ends in that time, its exit status decides the result; if it is
// still running, the call succeeds and its pid is kept in g_pending, so that a later call can
// collect it and no zombie stays behind.
extern char** environ;

namespace {

constexpr int kMaxText = 259;
constexpr auto kWaitForProgram = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Programs still running when SendMail returned; reaped by later calls.
std::mutex g_pendingLock;
std::vector<pid_t> g_pending;

void reap_pending() {
  std::lock_guard<std::mutex> lock(g_pendingLock);
  // waitpid gives 0 while the child runs; its pid (ended) and -1 (nothing to wait for) both drop
  // the entry.
  std::erase_if(g_pending, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::string first_chars(const CString& s, int n) { return s.Left(n).utf8(); }

}  // namespace

bool CVLMailer::SendMail(HWND, const CString& attachmentPath, const CString& recipientAddress,
                         const CString& subject, const CString& body) {
  if (attachmentPath.IsEmpty()) return false;
  // A recipient that looks like an option would be taken as one.
  if (recipientAddress.GetLength() > 0 && recipientAddress[0] == u'-') return false;
  reap_pending();

  const char* env = std::getenv(kMailProgramEnv);
  // An empty variable counts as unset. posix_spawnp searches PATH for a name without a slash.
  std::string program = (env && *env) ? env : "xdg-email";
  CString attachment = attachmentPath.Left(kMaxText);
  attachment.Replace(u'\\', u'/');

  std::vector<std::string> args = {program, "--utf8", "--subject", first_chars(subject, kMaxText)};
  if (!body.IsEmpty()) {
    args.push_back("--body");
    args.push_back(body.utf8());
  }
  args.push_back("--attach");
  args.push_back(attachment.utf8());
  if (!recipientAddress.IsEmpty()) args.push_back(recipientAddress.utf8());

  // These pointers lead into the strings of args, so args must not change before the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + kWaitForProgram;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The child cannot be waited for, so its outcome is unknown and counts as failure.
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  // Still running: the user is composing the message.
  std::lock_guard<std::mutex> lock(g_pendingLock);
  g_pending.push_back(pid);
  return true;
}
