#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) in build-fuzz/ and
# runs each for a bounded time on a copy of its seed corpus.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGETs default to every fuzz/*_fuzz.cpp.
# FUZZ_JOBS targets run side by side (default 1, at most 4); BUILD_JOBS limits
# the parallel compile jobs (default 4).  A crash leaves
# its input in build-fuzz/findings/<target>/ and makes the script fail; rerun
# one with build-fuzz/bin/<target> <input>.  The inputs kept in
# fuzz/regressions/<target>/ are replayed first; one that fails again makes
# the script fail too.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
jobs="${FUZZ_JOBS:-1}"
(( jobs > 4 )) && jobs=4

# The fuzz toolchain is needed here only, never by the normal build.
bash scripts/setup.sh clang libclang-rt-14-dev

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

out=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVW_FUZZ=ON >/dev/null
known="$(cmake --build "$out" --target help)"
built=()
for t in "${targets[@]}"; do
  # Targets whose module is not in this tree yet are skipped, not failed.
  if grep -q "^$t:" <<<"$known"; then built+=("$t"); else echo "fuzz: $t not in this build, skipped"; fi
done
[ ${#built[@]} -gt 0 ] || { echo "fuzz: nothing to run"; exit 1; }
cmake --build "$out" -j"${BUILD_JOBS:-4}" --target "${built[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
declare -A extra=()
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_one() {
  eval "$EXTRA_FLAGS_DECL"
  local t="$1"
  local work="$out/corpus/$t" findings="$out/findings/$t"
  mkdir -p "$work" "$findings"
  [ -d "fuzz/corpus/$t" ] && cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict=("-dict=fuzz/$t.dict")
  if env ${extra[$t]:-} "$out/bin/$t" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 >"$out/$t.log" 2>&1; then
    echo "fuzz: $t: $(grep -E '^stat::number_of_executed_units' "$out/$t.log" | awk '{print $2}') runs, no crash"
  else
    echo "fuzz: $t: FOUND A CRASH, see $out/$t.log and $findings/"
    return 1
  fi
}
export -f run_one
export out seconds
export EXTRA_FLAGS_DECL="$(declare -p extra)"
status=0
# Inputs of past findings (fuzz/regressions/<target>/), once each: one that
# fails again is a fault come back, and fails the script.  The fuzzing runs
# all the same, so that one run reports everything.
for t in "${built[@]}"; do
  for f in fuzz/regressions/"$t"/*; do
    [ -f "$f" ] || continue
    log="$out/regression-$t-$(basename "$f").log"
    if "$out/bin/$t" "$f" >"$log" 2>&1; then echo "fuzz: $t: regression $(basename "$f") passes"
    else
      echo "fuzz: $t: regression $(basename "$f") FAILS AGAIN, see $log"
      status=1
    fi
  done
done
printf '%s\n' "${built[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || status=1
exit $status
