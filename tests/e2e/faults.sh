# Helpers of the fault tests: a device that vanishes and comes back at the same path, a scripted
# far end (pty_peer.py), the console's CPU use, and the way through the menu. Source it after
# lib.sh and sim.sh and call fault_init after qm_init:
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/sim.sh"
#   source "$(dirname "$0")/faults.sh"
#   qm_init "$1" fault-something
#   fault_init                       # COM1 is $QM_SIM_LINK from now on, whoever serves it
#   fault_sim_up --address 1         # quillmar-sim behind the link
#   qm_start
#   qm_select_interface
#   fault_menu "Hardware Test"
#   fault_sim_down                   # the far end closes: the device vanishes
#   fault_expect_idle                # the console uses next to no CPU meanwhile
#
# fault_peer_up puts pty_peer.py behind the link instead; fault_peer COMMAND sends it a command
# and fault_peer_log_wait waits for a line of its log ($QM_PEER_LOG).

QM_PEER_PID=""
QM_PEER_DIR=""
QM_PEER_LOG=""
QM_FAULT_CONFIG=""
: "${QM_IDLE_SECONDS:=3}"
: "${QM_IDLE_PERCENT:=20}"

QM_MENU_ITEMS=("Select Interface" "Continuous Test Mode" "Poll Mode - Current Address"
  "Poll Mode - All Addresses" "Terminal Mode" "Command Test Mode" "Save Settings"
  "Hardware Test" "Exit Program")

fault_cleanup() {
  fault_peer_down
  qm_sim_stop
  qm_cleanup
}

fault_init() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-fault.XXXXXX")
  QM_TMPDIRS+=("$dir")
  QM_SIM_LINK=$dir/com1
  QM_FAULT_CONFIG=$dir/QUILLMAR.CFG
  export QM_COM1=$QM_SIM_LINK QUILLMAR_COM1=$QM_SIM_LINK
  trap fault_cleanup EXIT
}

# The QUILLMAR.CFG of the consoles started from now on (none: the defaults).
fault_config() {  # line without its CR LF, or nothing
  if [ -n "${1:-}" ]; then
    printf '%s\r\n' "$1" >"$QM_FAULT_CONFIG"
    QM_PREPARE="cp $QM_FAULT_CONFIG QUILLMAR.CFG"
  else
    QM_PREPARE=""
  fi
}

fault_sim_up() {  # [quillmar-sim options...]
  [ ! -e "$QM_SIM_LINK" ] || qm_fail "the device is still there before the reader comes back"
  qm_sim_start "$@"
  trap fault_cleanup EXIT  # qm_sim_start sets a trap of its own
}

# The reader's end closes, as a pulled USB adapter: the device the console holds hangs up.
fault_sim_down() {
  qm_sim_stop
  [ "$QM_SIM_EXIT_CODE" = 0 ] || qm_fail "quillmar-sim exit code $QM_SIM_EXIT_CODE"
  [ ! -e "$QM_SIM_LINK" ] || qm_fail "the device did not go away"
}

fault_peer_up() {
  [ -z "$QM_PEER_PID" ] || fault_peer_down
  QM_PEER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qm-peer.XXXXXX")
  QM_TMPDIRS+=("$QM_PEER_DIR")
  QM_PEER_LOG=$QM_PEER_DIR/peer.log
  python3 "$(dirname "${BASH_SOURCE[0]}")/pty_peer.py" --link "$QM_SIM_LINK" \
    --control "$QM_PEER_DIR/control" --log "$QM_PEER_LOG" \
    >"$QM_PEER_DIR/device" 2>"$QM_PEER_DIR/stderr" &
  QM_PEER_PID=$!
  qm_poll "$QM_TIMEOUT" test -s "$QM_PEER_DIR/device" || {
    cat "$QM_PEER_DIR/stderr" >&2
    qm_fail "pty_peer.py did not start"
  }
}

fault_peer() { echo "$*" >"$QM_PEER_DIR/control"; }  # command line for the peer

fault_peer_log_has() { grep -qF -- "$1" "$QM_PEER_LOG"; }

fault_peer_log_wait() {  # text [timeout]
  qm_poll "${2:-$QM_TIMEOUT}" fault_peer_log_has "$1" || {
    echo "---- pty_peer.py log (last lines) ----" >&2
    tail -n 20 "$QM_PEER_LOG" >&2 || true
    cat "$QM_PEER_DIR/stderr" >&2 || true
    qm_fail "\"$1\" did not appear in the peer's log"
  }
}

fault_peer_down() {
  [ -n "$QM_PEER_PID" ] || return 0
  local pid=$QM_PEER_PID
  QM_PEER_PID=""
  kill -TERM "$pid" 2>/dev/null || true
  qm_poll 5 fault_peer_log_has " end" || kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# CPU time of the process (all its threads) in clock ticks.
fault_cpu_ticks() {  # pid
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) }  # past the command name
  # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
  echo "$stat" | awk '{ print $12 + $13 }'
}

# The console waits, sleeps or times out without spinning: over QM_IDLE_SECONDS its CPU use
# stays below QM_IDLE_PERCENT of one core. A loop that spins takes the whole core.
fault_expect_idle() {  # what it is doing (for the report)
  local pid before after hz percent
  pid=$(qm_console_pid) || qm_fail "no console process"
  hz=$(getconf CLK_TCK)
  before=$(fault_cpu_ticks "$pid") || qm_fail "no console process"
  sleep "$QM_IDLE_SECONDS"
  after=$(fault_cpu_ticks "$pid") || qm_fail "the console ended"
  percent=$(((after - before) * 100 / (hz * QM_IDLE_SECONDS)))
  echo "   CPU $percent% of one core over $QM_IDLE_SECONDS s: $1"
  [ "$percent" -lt "$QM_IDLE_PERCENT" ] ||
    qm_fail "the console took $percent% of a core over $QM_IDLE_SECONDS s ($1)"
}

# Opening the settings screen once selects the interface.
# From the main menu with the pointer on its first item: down to the item, Enter.
fault_menu() {  # item text
  local i
  qm_wait_for "MAIN MENU"
  qm_pointer_on "Select Interface"
  for i in "${!QM_MENU_ITEMS[@]}"; do
    [ "${QM_MENU_ITEMS[$i]}" = "$1" ] && break
  done
  [ "${QM_MENU_ITEMS[$i]}" = "$1" ] || qm_fail "no menu item $1"
  local downs=()
  for ((n = 0; n < i; n++)); do downs+=(Down); done
  [ "${#downs[@]}" = 0 ] || qm_keys "${downs[@]}"
  qm_pointer_on "$1"
  qm_keys Enter
}

# The counter line of the poll modes as four numbers: polls time-outs data empty.
fault_counters() {
  qm_screen | sed -n 's/.*Polls: *\([0-9]*\) Timeouts: *\([0-9]*\) Data Packets Received: *\([0-9]*\) Empty Packets: *\([0-9]*\).*/\1 \2 \3 \4/p'
}

# On hold the counters stand after a whole cycle: every poll is counted exactly once.
fault_expect_counters_add_up() {
  local polls timeouts data empty
  read -r polls timeouts data empty < <(fault_counters) || qm_fail "no counter line"
  [ "$polls" -eq $((timeouts + data + empty)) ] ||
    qm_fail "polls $polls != time-outs $timeouts + data $data + empty $empty"
}

fault_counter_at_least() {  # field (1 polls, 2 time-outs, 3 data, 4 empty) minimum
  local value
  value=$(fault_counters | awk -v f="$1" '{ print $f }')
  [ -n "$value" ] && [ "$value" -ge "$2" ]
}

fault_wait_counter() {  # field minimum [timeout]
  qm_poll "${3:-$QM_TIMEOUT}" fault_counter_at_least "$1" "$2" ||
    qm_fail "counter $1 did not reach $2 (counters: $(fault_counters))"
}

fault_counter() { fault_counters | awk -v f="$1" '{ print $f }'; }  # field

# Bytes the console has read so far (from its terminal, its device and its files).
fault_read_bytes() { awk '/^rchar:/ { print $2 }' "/proc/$(qm_console_pid)/io"; }

fault_has_read() { [ "$(fault_read_bytes)" -ge "$1" ]; }  # total

# A burst from the peer, waited for until the console has read all of it from the device.
fault_peer_burst() {  # bytes pattern
  local before
  before=$(fault_read_bytes) || qm_fail "no console process"
  fault_peer burst "$1" "$2"
  fault_peer_log_wait "burst written $1" 20
  qm_poll 20 fault_has_read $((before + $1)) || qm_fail "the console did not read the burst"
}

# Terminal mode's output area, rows 9 to 22, columns 2 to 79, as one text without its trailing
# blanks: what was shown there in order, whatever the wrapping.
fault_terminal_area() {
  qm_screen | python3 -c 'import sys
rows = sys.stdin.read().split("\n")[8:22]
sys.stdout.write("".join(row[1:79].ljust(78) for row in rows).rstrip())'
}

fault_terminal_area_has() { [[ "$(fault_terminal_area)" == *"$1"* ]]; }

fault_wait_terminal_area() {  # text [timeout]
  qm_poll "${2:-$QM_TIMEOUT}" fault_terminal_area_has "$1" || qm_fail "\"$1\" was not shown"
}

# Waits until the screen stops changing.
fault_settle() {
  local last now
  last=$(qm_screen)
  for _ in $(seq 100); do
    sleep 0.2
    now=$(qm_screen)
    [ "$now" = "$last" ] && return 0
    last=$now
  done
  qm_fail "the screen kept changing"
}
