#!/usr/bin/env bash
# Sets up, builds and runs the system on its embedded default machine: a
# private machine root under build/demo-root with wallsvc and simulated
# panels of all three generations (the console's wall: 4 x 4 panels of
# generation 3).  With a display the console opens attached to that wall;
# without one the same wall runs under Xvfb, the console's batch command line
# switches it on, the console then opens attached with every panel selected,
# and a screenshot of its window is saved to build/console-window.png.  Only
# the programs the run needs are built.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run-wall: checking the Debian packages the build needs"
bash scripts/setup.sh
echo "run-wall: building wallrun, wallsvc, wallconsole and panelsim"
bash scripts/build.sh wallrun wallsvc wallconsole panelsim_prog
export VW_MACHINE_ROOT="${VW_MACHINE_ROOT:-$PWD/build/demo-root}"
mkdir -p "$VW_MACHINE_ROOT"
echo "run-wall: starting the service, the panel simulators and the console (machine root $VW_MACHINE_ROOT)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/wallrun "$@"
fi
echo "run-wall: no display: the console runs under Xvfb and its window is saved as build/console-window.png"
exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/wallrun --screenshot build/console-window.png
