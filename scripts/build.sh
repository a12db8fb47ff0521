#!/usr/bin/env bash
# Configures and builds the whole tree incrementally into build/.  Configuring
# runs every time (it is quick) so that a module folder that has just gained
# its CMakeLists.txt joins the build.  BUILD_JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/configure.log 2>&1 || { cat build/configure.log; exit 1; }
cmake --build build -- -j"${BUILD_JOBS:-$(nproc)}"
