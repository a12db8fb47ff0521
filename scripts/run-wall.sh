#!/usr/bin/env bash
# Sets up, builds and runs the system on its embedded default machine: a
# private machine root under build/demo-root with a simulated wall.  vwdemo
# registers wallsvc, starts the panel simulators, drives the service as a
# client and stops everything again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export VW_MACHINE_ROOT="${VW_MACHINE_ROOT:-$PWD/build/demo-root}"
mkdir -p "$VW_MACHINE_ROOT"
exec build/bin/vwdemo "$@"
