// wallsvc_unit: writes the systemd unit of wallsvc installed at EXE on the
// machine root ROOT into DIR, under its own file name: the same text that
// "wallsvc Service" writes, for the package and the install rules.
#include <cstdio>
#include <fstream>

#include "platform/program_options.h"
#include "platform/text.h"
#include "service_module.h"

int main(int argc, char** argv) {
  const platform::ProgramInfo program{"wallsvc_unit", "usage: wallsvc_unit EXE ROOT DIR", ""};
  if (int code = platform::answer_standard_options(argc, argv, program); code >= 0) return code;
  if (argc != 4) return platform::usage_error(program, "three arguments expected");
  const platform::ServiceDefinition service = wallsvc::ServiceDefinition(argv[1]);
  const std::string path = std::string(argv[3]) + "/" + platform::service_unit_file_name(service.name);
  std::ofstream out(path, std::ios::trunc);
  out << platform::service_unit_text(service, "", argv[2]);
  out.close();
  if (!out) {
    std::fprintf(stderr, "wallsvc_unit: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
