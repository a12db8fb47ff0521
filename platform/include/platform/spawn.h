#pragma once
// Starting a server program detached from its starter: the program runs in
// a session of its own, outlives the starter and never becomes its zombie.
// The starter keeps a process descriptor (pidfd) of it, so that it learns at
// once when the program ends (poll it for POLLIN), for example before it
// has begun to serve.
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

// Runs in the new process just before the program is executed, and may
// only make system calls there (the starter may have other threads: no
// allocation, no locks).  Returns 0, or the errno of the step that failed.
using SpawnSetup = std::function<int()>;

// Starts the program argv[0] with `argv`, and `env` as its whole
// environment (null: the starter's).  Its standard input, output and error
// are /dev/null and it gets no other descriptor of the starter.  Returns a
// process descriptor of the started program (close-on-exec; the caller
// closes it), or -1 with `error` set to the errno of the step that failed
// (the setup's, or exec's when the program could not be executed).
// The program starts with no signal blocked and none ignored but SIGPIPE.
PLATFORM_API int spawn_detached(const std::vector<std::string>& argv, const std::vector<std::string>* env,
                                const SpawnSetup& setup, int& error);

// The words of a command line as the registry and service units keep it: a
// program path, plain or in double quotes, then arguments separated by
// blanks.
PLATFORM_API std::vector<std::string> split_command_line(const std::string& command);

// True once the process behind the descriptor has ended.
PLATFORM_API bool process_ended(int pidfd);

}  // namespace platform
