// The dated trace log.  One state per process, guarded by a lock; each line
// opens the file, appends and closes it, so lines of several threads (and
// processes) interleave whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/special_folders.h"
#include "platform/text.h"
#include "vcore/logs.h"

namespace {

// Builds trace lines, appends them to a log file and passes them to a host object, which also
// supplies the local time and the tick count. A vcFTLogOpen call sets the path and the number
// shown in each line; vcFTLogAddLine then uses both. The functions share one state object and hold
// its lock while they call the host, so a host's methods must not call back into them.
struct TraceLogState {
  std::mutex lock;
  DWORD number = 0;
  std::u16string path;  // empty until opened
  TraceLogHost* host = nullptr;
};

// Built at first use, so code that runs during static initialisation can already log.
TraceLogState& state() {
  static TraceLogState s;
  return s;
}

TraceLogHost& default_host() {
  static TraceLogHost host;
  return host;
}

TraceLogHost& host_locked(TraceLogState& s) { return s.host ? *s.host : default_host(); }

bool make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// Appends `bytes` with one write, so a line never splits.
void append_to_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n;
  // A signal can interrupt the write before any byte is written; only then is it repeated.
  do n = ::write(fd, bytes.data(), bytes.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
}

// The file's text: ANSI code page, every line feed as CR LF.
std::string file_bytes(std::u16string_view line) {
  std::string ansi = platform::utf16_to_ansi(line);
  std::string out;
  out.reserve(ansi.size() + 2);
  for (char c : ansi) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

TraceLogHost::~TraceLogHost() = default;

std::tm TraceLogHost::local_time() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

DWORD TraceLogHost::tick_count() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. 2 s and 500000000 ns
  // give 2500.
  return static_cast<DWORD>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void TraceLogHost::debug_output(std::u16string_view line) {
  std::string text = platform::utf16_to_utf8(line);
  ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
  (void)n;
}

// The host is not owned: it must stay alive until another is set. Null brings back the default
// host.
void vcFTLogSetHost(TraceLogHost* host) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().host = host;
}

// A null module returns 1 and changes nothing; a failure returns 0 and keeps the earlier path and
// number. A module /opt/app/core.so logs to core.log in the dated directory under /opt/app/logs.
int vcFTLogOpen(HINSTANCE module) {
  if (!module) return 1;
  std::string file = platform::module_file_path_of(module);
  if (file.empty()) return 0;
  std::size_t slash = file.rfind('/');
  // Without a slash, npos + 1 wraps to 0: dir is empty and name is the whole text.
  std::string dir = file.substr(0, slash + 1);
  std::string name = file.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);

  TraceLogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // The date is taken once, so lines added after midnight stay in this file until the log is
  // opened again.
  std::tm today = host_locked(s).local_time();
  char date[32] = "";
  if (std::strftime(date, sizeof date, "%Y-%m-%d", &today) == 0) date[0] = '\0';
  std::string logs = dir + "logs";
  std::string dated = logs + "/" + date;
  // mkdir makes one level at a time, so logs has to come before the dated directory.
  if (!make_dir(logs) || !make_dir(dated)) return 0;
  s.number = static_cast<DWORD>(::getpid());
  s.path = platform::utf8_to_utf16(dated + "/" + name + ".log");
  return 1;
}

int vcFTLogOpen(const WCHAR* path, DWORD number) {
  TraceLogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.number = number;
  // A null or empty path turns the file off; lines then reach only debug_output.
  s.path = path ? path : u"";
  return 1;
}

int vcFTLogAddLine(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  // Formatting comes before the lock, so that it does not hold up other threads.
  std::u16string text = platform::wvformat(format ? format : u"", args);
  va_end(args);

  TraceLogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  TraceLogHost& host = host_locked(s);
  std::tm now = host.local_time();
  char time[16] = "";
  if (std::strftime(time, sizeof time, "%H:%M:%S", &now) == 0) time[0] = '\0';
  std::u16string time16 = platform::utf8_to_utf16(time);
  // The caller's text goes in as data, so its '%' signs stay as they are.
  std::u16string line = platform::wformat(u"%s\t%d\t%d\t%s\n", time16.c_str(), static_cast<LONG>(host.tick_count()),
                                          static_cast<LONG>(s.number), text.c_str());
  if (!s.path.empty()) append_to_file(platform::utf16_to_utf8(s.path), file_bytes(line));
  host.debug_output(line);
  return 1;
}
