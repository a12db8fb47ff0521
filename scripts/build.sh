#!/usr/bin/env bash
# usage: build.sh [TARGET...]
# Configures and builds into build/: the named targets only, or the whole
# tree (tests and benchmarks included) when none is named.  Configuring runs
# every time (it is quick) so that a module folder that has just gained its
# CMakeLists.txt joins the build.  BUILD_JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
echo "build: configuring (log: build/configure.log)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/configure.log 2>&1 || { cat build/configure.log; exit 1; }
if [ $# -gt 0 ]; then
  echo "build: compiling $* and what they need"
  cmake --build build --target "$@" -- -j"${BUILD_JOBS:-$(nproc)}"
else
  echo "build: compiling everything, tests and benchmarks included"
  cmake --build build -- -j"${BUILD_JOBS:-$(nproc)}"
fi
