// The handheld's road to the real console: the relay (in this process, on a
// loopback port) and "wallconsole.Document" (the relay starts `wallconsole
// /Automation` by COM activation).  A timed tool, side by side in one run:
//
//   Test1      round trips of Test1 (one VT_BYREF | VT_I4 argument, the
//              console stores 10 there) spoken from its bytes on a TCP
//              connection to the relay, against a bare TCP round trip of
//              the same request and reply sizes on loopback (an echo thread
//              of this process); rounds alternate, each its median
//   dump       automGetDataDump of a 256 x 256 wall: the time of the call
//              and the console process's peak resident set during it
//              (VmHWM, reset through clear_refs before the call), against
//              its resident set before the call and the dump's size
//
// The wall is opened by automGetInsert from a file.  No service is
// registered on this private machine root, so the attach after the open
// fails and the document stays as read: the dump measures the console
// alone.
//
//   relay_console_tool [rounds, default 5] [calls per round, default 2000]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/com/objbase.h"
#include "platform/cstring.h"
#include "platform/program_options.h"
#include "platform/text.h"
#include "relay/relay_server.h"
#include "relayproto/liveness.h"
#include "vcore/regman.h"
#include "loopback_io.h"
#include "vwtest.h"
#include "wallsvc_rig.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

Bytes Dword(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
DWORD DwordAt(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | DWORD(b[at + 3]) << 24; }
// A short archive string (below 255 characters, UTF-16LE).
Bytes Str(const std::string& s) {
  Bytes b{0xFF, 0xFE, 0xFF, BYTE(s.size())};
  for (char c : s) b.push_back(BYTE(c)), b.push_back(0);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

const Bytes kCreate = Cat({{0x02, 0x00, 0x01, 0x00}, Str("wallconsole.Document")});
const Bytes kRelease = {0x02, 0x00, 0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x00};
const Bytes kTest1 = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x40};
constexpr size_t kTest1ReplyBytes = 20;  // length, return value, count, VT, value, result code
const Bytes kDataDump = {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x60};

int Connect(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  NoDelay(fd);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An invoke's reply: body length, body, result code; empty on failure.
Bytes Call(int fd, const Bytes& request) {
  Bytes length(4);
  if (!Exact(fd, const_cast<unsigned char*>(request.data()), request.size(), true) ||
      !Exact(fd, length.data(), 4, false))
    return {};
  Bytes rest(DwordAt(length, 0) + 4);
  if (!Exact(fd, rest.data(), rest.size(), false)) return {};
  return Cat({length, rest});
}

// A loopback echo of `replyBytes` for every `requestBytes`; stops when the
// client closes.
class Echo {
 public:
  Echo(size_t requestBytes, size_t replyBytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([=, this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      NoDelay(fd);
      std::vector<char> request(requestBytes), reply(replyBytes);
      while (Exact(fd, request.data(), requestBytes, false) && Exact(fd, reply.data(), replyBytes, true)) {
      }
      ::close(fd);
    });
  }
  ~Echo() {
    thread_.join();
    ::close(listener_);
  }
  unsigned short port() const { return port_; }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Microseconds per round trip of `calls` exchanges of `request`.
double RoundTripUs(int fd, const Bytes& request, size_t replyBytes, int calls) {
  std::vector<char> reply(replyBytes);
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i)
    if (!Exact(fd, const_cast<unsigned char*>(request.data()), request.size(), true) ||
        !Exact(fd, reply.data(), replyBytes, false))
      return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramInfo program = {
      "relay_console_tool", "usage: relay_console_tool [ROUNDS [CALLS]]",
      "Times the handheld's road to the console: Test1 round trips through the relay (ROUNDS rounds\n"
      "of CALLS calls, default 5 and 2000) against a bare TCP round trip, and automGetDataDump of a\n"
      "256 x 256 wall with the console's peak memory, on a private machine root."};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  long roundCount = 5, callCount = 2000;
  if (argc > 3) return platform::usage_error(program, "too many arguments");
  if (argc > 1 && !platform::parse_whole_number(argv[1], 1, 1000, roundCount))
    return platform::usage_error(program, std::string("ROUNDS is a number from 1 to 1000, not ") + argv[1]);
  if (argc > 2 && !platform::parse_whole_number(argv[2], 1, 10000000, callCount))
    return platform::usage_error(program, std::string("CALLS is a number from 1 to 10000000, not ") + argv[2]);
  const int rounds = int(roundCount);
  const int calls = int(callCount);
  vwtest::TempMachineRoot root;  // never the host's registry or files
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;
  CoSetCallTimeout(relayproto::kCallLimitMs);  // as the relay program does
  // The console registers itself, as an installer runs it.
  if (vwtest::run_program(wallsvc::testsupport::ProgramPath("wallconsole"), {"/Regserver"}) != 0) {
    std::fprintf(stderr, "wallconsole /Regserver failed\n");
    return 1;
  }
  // The console opens files of its pocket configs directory only.
  const std::string dir = vwtest::make_temp_dir("dump");
  CCLRegMan(u"Velmora", u"Tarnview", u"2.0", u"WallConsole")
      .SetCUParameter(u"Settings", u"Pocket configs directory", CString(platform::utf8_to_utf16(dir)));
  relay::RelayOptions options;
  options.port = 0;
  options.message_timeout_ms = 600000;
  relay::RelayServer server(options);
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "relay: %s\n", error.c_str());
    return 1;
  }
  int exitCode = 0;
  const int fd = Connect(server.port());
  Bytes created(4);
  if (fd < 0 || !Exact(fd, const_cast<unsigned char*>(kCreate.data()), kCreate.size(), true) ||
      !Exact(fd, created.data(), 4, false) || DwordAt(created, 0) != 0) {
    std::fprintf(stderr, "wallconsole.Document was not created\n");
    return 1;
  }
  const auto consoles = wallsvc::testsupport::FindProgramPids("wallconsole");
  const pid_t console = consoles.size() == 1 ? consoles[0] : -1;

  {
    Echo echo(kTest1.size(), kTest1ReplyBytes);
    const int bare = Connect(echo.port());
    std::vector<double> bareUs, relayUs;
    for (int r = 0; r < rounds; ++r) {
      bareUs.push_back(RoundTripUs(bare, kTest1, kTest1ReplyBytes, calls));
      relayUs.push_back(RoundTripUs(fd, kTest1, kTest1ReplyBytes, calls));
    }
    ::close(bare);
    const auto [bmin, bmax] = std::minmax_element(bareUs.begin(), bareUs.end());
    const auto [rmin, rmax] = std::minmax_element(relayUs.begin(), relayUs.end());
    std::printf("Test1 through the relay to wallconsole.Document: %.1f us (%.1f-%.1f), %d rounds of %d\n",
                Median(relayUs), *rmin, *rmax, rounds, calls);
    std::printf("bare loopback TCP round trip, same sizes:       %.1f us (%.1f-%.1f)\n", Median(bareUs), *bmin,
                *bmax);
    std::printf("x_bare (median over median): %.1f\n", Median(relayUs) / Median(bareUs));
  }

  // The 256 x 256 wall as a file; 512 line names keep every address at most 128.
  std::vector<std::string> devices;
  for (int i = 0; i < 512; ++i) devices.push_back("/dev/ttyWALL" + std::to_string(i));
  const std::string file = dir + "/wall.xml";
  std::ofstream(file) << CString(wallsvc::testsupport::WallXml(256, 256, devices).view()).utf8();
  const Bytes insert = Cat({{0x01, 0x00}, Dword(2), {0x02, 0x00}, {0x08, 0x00}, Str("\\\\127.0.0.1"), {0x08, 0x00},
                            Str(file)});
  const auto o0 = Clock::now();
  const Bytes opened = Call(fd, insert);
  const double openS = std::chrono::duration<double>(Clock::now() - o0).count();
  std::printf("automGetInsert of the 256x256 file (%.0f MiB): %.2f s, result code 0x%08X (no service: the "
              "attach after the open fails)\n",
              double(std::filesystem::file_size(file)) / (1 << 20), openS,
              opened.size() >= 4 ? unsigned(DwordAt(opened, opened.size() - 4)) : 0xFFFFFFFFu);
  for (int r = 0; r < 3 && console > 0; ++r) {
    const long rssBefore = wallsvc::testsupport::ProcessStatusKib(console, "VmRSS");
    wallsvc::testsupport::ResetPeakResidentSet(console);
    const auto d0 = Clock::now();
    const Bytes dump = Call(fd, kDataDump);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - d0).count();
    const long hwm = wallsvc::testsupport::ProcessStatusKib(console, "VmHWM");
    if (dump.size() < 20 || DwordAt(dump, dump.size() - 4) != 0) {
      // The console made the dump; the relay may refuse to carry it.
      std::printf("automGetDataDump 256x256: %.0f ms, result code 0x%08X (no dump came back); console resident "
                  "before %.0f MiB, peak during %.0f MiB (+%.0f MiB)\n",
                  ms, dump.size() >= 4 ? unsigned(DwordAt(dump, dump.size() - 4)) : 0xFFFFFFFFu, rssBefore / 1024.0,
                  hwm / 1024.0, (hwm - rssBefore) / 1024.0);
      std::fflush(stdout);
      exitCode = 1;
      continue;
    }
    const double dumpMiB = double(DwordAt(dump, 12)) / (1 << 20);
    std::printf("automGetDataDump 256x256: %.0f ms, dump %.1f MiB; console resident before %.0f MiB, peak during "
                "%.0f MiB (+%.0f MiB, %.1fx the dump)\n",
                ms, dumpMiB, rssBefore / 1024.0, hwm / 1024.0, (hwm - rssBefore) / 1024.0,
                (hwm - rssBefore) / 1024.0 / dumpMiB);
    std::fflush(stdout);
  }
  Bytes released(4);
  Exact(fd, const_cast<unsigned char*>(kRelease.data()), kRelease.size(), true);
  Exact(fd, released.data(), 4, false);
  ::close(fd);
  server.Stop();
  std::filesystem::remove_all(dir);
  CoUninitialize();
  return exitCode;
}
