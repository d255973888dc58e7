#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, side by side.
#   tests/fuzz/run.sh <build dir> <seconds per target>
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>) and the inputs earlier
# runs kept (<build dir>/fuzz-corpus/<target>). A fault leaves its input in
# <build dir>/fuzz-artifacts/, and the run fails with the end of the target's log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
targets=(fuzz_capture fuzz_config_line fuzz_key_decoder fuzz_poll_reply fuzz_sim_frame_parser
  fuzz_telnet fuzz_terminfo)

mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$t"
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" \
    "$build/fuzz-corpus/$t" "$here/corpus/$t" >"$build/fuzz-logs/$t.log" 2>&1 </dev/null &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$build/fuzz-logs/$t.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "$t: ${runs:-?} inputs in ${seconds} s (${rate:-?}/s), $cov, no fault"
  else
    failed=1
    echo "$t: FAULT (log $log)"
    grep -v '^#' "$log" | tail -40
  fi
done
exit $failed
