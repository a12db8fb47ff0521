#!/usr/bin/env bash
# Sets up, builds and runs the system on its embedded default machine: a
# private machine root under build/demo-root with wallsvc and simulated
# panels of all three generations (the console's wall: 4 x 4 panels of
# generation 3).  With a display the console opens attached to that wall;
# without one the same wall runs under Xvfb, the console's batch command line
# switches it on, the console then opens attached with every panel selected,
# and a screenshot of its window is saved to build/console-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export VW_MACHINE_ROOT="${VW_MACHINE_ROOT:-$PWD/build/demo-root}"
mkdir -p "$VW_MACHINE_ROOT"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/wallrun "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/wallrun --screenshot build/console-window.png
