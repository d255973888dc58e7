# COM1 behind a device server that misbehaves (the tests' own, on 127.0.0.1): no answer to any
# negotiation, an 8-byte answer to SET-BAUDRATE, option requests in a loop, a sub-negotiation
# without end, a close in the middle of a reply, a server that never reads, one that closes every
# connection at once, and no server at all. In every case Escape, pressed while the port is
# being opened and again once Poll Mode - All Addresses runs, gets the operator back to the main
# menu well within the bound (2 s; the figure is in the note), and the console's memory stays
# bounded. A refused connection is "Comm port failure" with its cause in the capture.
#   bash network_faults_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" network-faults
build=$(readlink -f "$2")
server_bin=$build/tests/quillmar-fault-server
[ -x "$server_bin" ] || { echo "no fault server: $server_bin" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-netfault.XXXXXX")
QM_TMPDIRS+=("$work")
# 9600 8N1, unit address 1, protocol on, polling delay 0, poll time-out 50, range 000 thru 031.
printf '43211  1Yes   0  501011\r\n' >"$work/QUILLMAR.CFG"
QM_PREPARE="cp $work/QUILLMAR.CFG ."
SERVER_PID=""

server_stop() {
  [ -n "$SERVER_PID" ] || return 0
  kill -TERM "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}
trap 'server_stop; qm_cleanup' EXIT

server_start() {  # mode: sets PORT
  rm -f "$work/port"
  "$server_bin" "$1" >"$work/port" 2>"$work/server.err" &
  SERVER_PID=$!
  qm_poll "$QM_TIMEOUT" test -s "$work/port" || { cat "$work/server.err" >&2; exit 1; }
  PORT=$(cat "$work/port")
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Escape from where the console is, timed to the main menu.
escape_timed() {  # what
  local start took
  start=$(now_ms)
  qm_keys Escape
  # A failed opening shows "Comm port failure - hit any key"; the key leaves it.
  # Back at the menu, its pointer is on its first item again.
  qm_poll 3 qm_pointer_is "Select Interface" || qm_fail "$1: no main menu 3 s after Escape"
  took=$(($(now_ms) - start))
  echo "   $1: main menu $took ms after Escape"
  [ "$took" -le 2000 ] || qm_fail "$1: $took ms from Escape to the main menu"
}

enter_poll_all() {
  qm_keys Down Down Down
  qm_pointer_on "Poll Mode - All Addresses"
  qm_keys Enter
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$(qm_console_pid)/status"; }

for mode in silent long-baud-answer request-loop endless-subnegotiation close-mid-reply \
  never-read kick; do
  echo "== $mode"
  server_start "$mode"
  QM_COM1=rfc2217://127.0.0.1:$PORT QM_ARGS="--capture line.log" qm_start
  qm_select_interface
  before=$(rss_kb)
  enter_poll_all
  sleep 0.2
  escape_timed "$mode, during the opening"
  enter_poll_all
  qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
  sleep 1.5
  qm_screen_has "QUILLMARCH POLLING ROUTINE" || qm_fail "$mode: the mode did not run"
  escape_timed "$mode, in the mode"
  after=$(rss_kb)
  echo "   $mode: resident ${before} kB at the menu, ${after} kB after"
  [ $((after - before)) -le 32768 ] || qm_fail "$mode: the console grew by $((after - before)) kB"
  qm_exit_program
  server_stop
done

echo "== no server: a refused connection with its cause"
server_start good
server_stop  # its port is free now, and refuses
url=rfc2217://127.0.0.1:$PORT
QM_COM1=$url QM_ARGS="--capture line.log" qm_start
qm_select_interface
enter_poll_all
qm_wait_for "Comm port failure - hit any key"
escape_timed "refused"
grep -qF "# open failed: COM1 $url Poll Mode - All Addresses: 127.0.0.1:$PORT: Connection refused" \
  "$QM_DIR/line.log" || { cat "$QM_DIR/line.log" >&2; qm_fail "no open failure with its cause"; }
qm_exit_program
echo "ok: every fault ends at Escape within the bound, memory bounded, a refusal with its cause"
