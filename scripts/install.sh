#!/usr/bin/env bash
# usage: install.sh [PREFIX]
# Installs the Debian packages the build needs, builds what an installation
# holds (the programs, their libraries and the service's unit; not the tests
# or benchmarks) and installs it into PREFIX (default /usr/local) with
# cmake --install.  Registering the service is then the administrator's step:
# PREFIX/bin/wallsvc Service (README, "The service and its unit").
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
bash scripts/setup.sh
bash scripts/build.sh installable
echo "install: installing into $prefix"
cmake --install build --prefix "$prefix"
