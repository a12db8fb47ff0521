#!/usr/bin/env bash
# usage: package.sh
# Installs the Debian packages the build needs, builds what an installation
# holds (not the tests or benchmarks) and makes the Debian package
# build/velmora-videowall_<version>_<arch>.deb with CPack; prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh installable
echo "package: packing (log: build/cpack.log)"
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log; exit 1; }
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' build/cpack.log | tail -1)
[[ -n $deb ]] || { cat build/cpack.log; echo "package: no package made"; exit 1; }
echo "package: $deb"
