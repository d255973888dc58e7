#!/usr/bin/env bash
# The console's figures beside picocom, in one run, on this machine:
#   - idle at the main menu (picocom at its prompt): system calls, CPU, context switches;
#   - start-up from exec to the first bytes on the tmux pane and to the menu (picocom: banner);
#   - peak memory after start-up and after 1 MB received;        (bench/figures.py)
#   - terminal mode in tmux: lone-byte latency, CPU per KiB, lossless rate (terminal_tmux_bench.py);
#   - terminal mode's loop per received byte (terminal_bench);
#   - the poll modes' cycles per second and CPU (poll_bench);
#   - the receive path over a pseudo-terminal (serial_bench).
#
#   bench/figures.sh [build dir] [report file]
#
# Builds what it runs in the build directory (default: build), installs tmux, strace and picocom
# when they are missing (Debian packages), prints the report and, when a report file is named,
# writes it there too. Takes about three minutes. A benchmark: it never fails on a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
report=${2:-}

missing=()
for tool in tmux strace picocom; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y "${missing[@]}"
fi

cmake -S . -B "$build" -G Ninja -DQM_BENCH=ON >/dev/null
cmake --build "$build" --target quillmar quillmar-sim terminal_bench poll_bench serial_bench >/dev/null

# Google Benchmark's own report, without the line naming the program's path.
benchmark() {  # program
  "$build/bench/$1" --benchmark_counters_tabular=false 2>&1 | grep -v -e '^Running ' -e '^/dev/pts/'
}

run() {
  echo "Quillmarch console figures, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src || echo ' with local changes to src')"
  echo "$(uname -sr), $(nproc) CPUs: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  local type
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  echo "build type ${type:-RelWithDebInfo (the default)}"
  echo
  python3 bench/figures.py "$build/quillmar"
  echo
  echo "== terminal mode in tmux beside picocom (bench/terminal_tmux_bench.py)"
  python3 bench/terminal_tmux_bench.py "$build/quillmar" --seconds 2 --keep-going \
    --rates 0.05,0.1,0.25,0.5,1,2,4,8,9.5
  echo
  echo "== terminal mode's loop per received byte, logic alone (terminal_bench)"
  benchmark terminal_bench
  echo
  echo "== poll cycles against quillmar-sim (poll_bench)"
  benchmark poll_bench
  echo
  echo "== the receive path over a pseudo-terminal (serial_bench)"
  benchmark serial_bench
  echo
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
}

if [ -n "$report" ]; then
  run | tee "$report"
else
  run
fi
