# Terminal mode on an idle line sleeps: the console runs under strace -f, and in a window of
# idling (the screen drawn, no byte on the line, no key) it makes no system call at all, on its
# one thread.
# A byte that comes after the window is shown, and a key typed then goes out on the line. What
# is checked is a count of calls, not a time; the window's length only gives them a chance.
# Skipped (77) where tracing is not allowed, and in a ThreadSanitizer build, whose own thread
# wakes up about ten times a second.
#   bash idle_terminal_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" idle-terminal
fault_init

command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "SKIP: tracing is not allowed here"; exit 77; }
if nm -D "$QM_BIN" 2>/dev/null | grep -q __tsan_init; then
  echo "SKIP: a ThreadSanitizer build"
  exit 77
fi

trace_dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-idle-trace.XXXXXX")
QM_TMPDIRS+=("$trace_dir")
trace=$trace_dir/trace
QM_WRAPPER="strace -f -ttt -o $trace"
now() { date +%s.%N; }

# Every system call line of the trace (a call, or the end of one that blocked) from `from` to
# `to`, seconds of the epoch.
calls_between() {  # from to
  awk -v from="$1" -v to="$2" '$2 + 0 >= from && $2 + 0 <= to { print }' "$trace"
}

fault_config "43211  1No  100 1001001"
fault_peer_up
qm_start
qm_select_interface
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_wait_for "ESCAPE      to exit terminal mode"
fault_settle
sleep 0.5
from=$(now)
sleep "${QM_IDLE_WINDOW:-3}"
to=$(now)

fault_peer send-hex 5a  # "Z"
fault_wait_terminal_area "Z"
qm_keys q
fault_wait_terminal_area "Zq"
qm_keys Escape
qm_wait_for "MAIN MENU"
qm_keys Up Enter
qm_wait_exit
[ "$QM_EXIT_CODE" = 0 ] || qm_fail "exit code $QM_EXIT_CODE, expected 0"

[ -s "$trace" ] || qm_fail "no trace was written"
idle=$(calls_between "$from" "$to")
count=$(printf '%s' "$idle" | grep -c . || true)
threads=$(awk '{ print $1 }' "$trace" | sort -u | wc -l)
echo "   system calls in the idle window of terminal mode: $count ($threads threads traced)"
if [ "$count" != 0 ]; then
  head -n 20 <<<"$idle" >&2
  qm_fail "$count system calls while terminal mode was idle"
fi
[ "$threads" = 1 ] || qm_fail "$threads threads traced: the console runs on one"
echo "PASS"
