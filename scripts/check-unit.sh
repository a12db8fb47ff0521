#!/usr/bin/env bash
# usage: check-unit.sh UNIT_FILE [MAX_EXPOSURE]
# Checks a systemd unit as systemd itself reads it: `systemd-analyze verify`
# finds nothing to say, and `systemd-analyze security --offline=true` rates
# its exposure at MAX_EXPOSURE (default 5.0) or lower.
set -euo pipefail
unit=$1
limit=${2:-5.0}
messages=$(systemd-analyze verify "$unit" 2>&1) || { echo "$messages"; echo "FAIL: systemd-analyze verify $unit"; exit 1; }
# Only what concerns the unit itself counts (verify also looks at the
# host's own units, which are none of ours).
if grep -F "$(basename "$unit")" <<<"$messages"; then
  echo "FAIL: systemd-analyze verify has remarks on $unit"
  exit 1
fi
report=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1) || true
rating=$(sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p' <<<"$report")
if [[ -z $rating ]]; then
  echo "$report"
  echo "FAIL: no exposure rating for $unit"
  exit 1
fi
echo "exposure of $(basename "$unit"): $rating (at most $limit)"
awk -v r="$rating" -v l="$limit" 'BEGIN { exit !(r <= l) }' || { echo "$report"; echo "FAIL: exposure $rating above $limit"; exit 1; }
