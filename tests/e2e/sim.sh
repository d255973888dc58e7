# The simulated reader for the end-to-end tests. Source it after lib.sh and call qm_sim_start
# after qm_init and before qm_start, so that the console's COM1 is the simulator's device:
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/sim.sh"
#   qm_init "$1" my-test
#   qm_sim_start --scan-every 200     # any quillmar-sim options but --link and --log
#   qm_start
#   ...
#   qm_sim_log_wait "tx addr 1: empty packet"
#   qm_sim_stop                       # also done at exit
#
# quillmar-sim is taken from $QM_SIM_BIN, else from the build directory given as the test's
# second argument, else from beside the quillmar binary. qm_sim_start exports QM_COM1 and
# QUILLMAR_COM1 (the link to the simulator's device, in a temporary directory of its own) and
# QM_SIM_LOG (its event log, one line per event: "12.345 addr 1: red LED on for 2 s").
# With $QM_SIM_LINK set, the link is that path instead, so that a reader stopped and started
# again comes back at the device the console already names.

QM_SIM_PID=""
QM_SIM_DIR=""
QM_SIM_LOG=""
QM_SIM_EXIT_CODE=""
QM_SIM_BUILD_DIR=${2:-}

qm_sim_binary() {
  if [ -n "${QM_SIM_BIN:-}" ]; then
    echo "$QM_SIM_BIN"
  elif [ -n "$QM_SIM_BUILD_DIR" ]; then
    echo "$QM_SIM_BUILD_DIR/quillmar-sim"
  else
    echo "$(dirname "$QM_BIN")/quillmar-sim"
  fi
}

qm_sim_fail() {  # message: prints it with the end of the simulator's log and ends the test
  echo "---- quillmar-sim log (last lines) ----" >&2
  tail -n 40 "$QM_SIM_LOG" >&2 2>/dev/null || true
  [ -s "$QM_SIM_DIR/stderr" ] && cat "$QM_SIM_DIR/stderr" >&2
  qm_fail "$*"
}

qm_sim_start() {  # [quillmar-sim options...]
  [ -z "$QM_SIM_PID" ] || qm_sim_stop
  local bin
  bin=$(qm_sim_binary)
  [ -x "$bin" ] || { echo "quillmar-sim not found: $bin" >&2; exit 1; }
  QM_SIM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qm-sim.XXXXXX")
  QM_TMPDIRS+=("$QM_SIM_DIR")
  QM_SIM_LOG=$QM_SIM_DIR/quillmar-sim.log
  QM_SIM_EXIT_CODE=""
  local link=${QM_SIM_LINK:-$QM_SIM_DIR/com1}
  "$bin" --link "$link" --log "$QM_SIM_LOG" "$@" \
    >"$QM_SIM_DIR/device" 2>"$QM_SIM_DIR/stderr" &
  QM_SIM_PID=$!
  # The simulator stops before lib.sh removes the directories.
  trap 'qm_sim_stop; qm_cleanup' EXIT
  # It prints its device once the link is in place.
  qm_poll "$QM_TIMEOUT" test -s "$QM_SIM_DIR/device" || {
    cat "$QM_SIM_DIR/stderr" >&2
    echo "quillmar-sim did not start" >&2
    exit 1
  }
  export QM_COM1=$link QUILLMAR_COM1=$link QM_SIM_LOG
}

qm_sim_log_has() { grep -qF -- "$1" "$QM_SIM_LOG"; }

qm_sim_log_count() { grep -cF -- "$1" "$QM_SIM_LOG" || true; }  # text: lines holding it

qm_sim_log_wait() {  # text [timeout]
  qm_poll "${2:-$QM_TIMEOUT}" qm_sim_log_has "$1" ||
    qm_sim_fail "\"$1\" did not appear in the simulator's log"
}

# From the main menu and back to it, with the reader at unit address 5 and the protocol on:
# Command Test Mode's F1 with 07, an addressed frame and its reply byte.
qm_sim_command_page_f1() {
  qm_pointer_on "Select Interface"
  qm_keys Down Down Down Down Down
  qm_pointer_on "Command Test Mode"
  qm_keys Enter
  qm_wait_for "SERIAL COMMAND TESTS"
  qm_keys F1
  qm_wait_for "# SECONDS: 00"
  qm_keys 0 7 Enter
  qm_sim_log_wait 'rx addressed, addr 5: "]07"'
  qm_wait_gone "# SECONDS:"
  qm_keys Escape
  qm_wait_for "MAIN MENU"
  qm_pointer_on "Select Interface"
}

# The same for Terminal Mode: "]05" typed, then "}02" framed by hand (F10, Ctrl-B, Ctrl-C) and
# the reader's ACK seen.
qm_sim_terminal_keys() {
  qm_pointer_on "Select Interface"
  qm_keys Down Down Down Down
  qm_pointer_on "Terminal Mode"
  qm_keys Enter
  qm_wait_for "RS485/422 ADDRESS: 005"
  qm_keys -l "]05"
  qm_keys F10 C-b
  qm_keys -l "}02"
  qm_keys C-c
  qm_sim_log_wait "tx addr 5: ACK"
  qm_keys Escape
  qm_wait_for "MAIN MENU"
  qm_pointer_on "Select Interface"
}

qm_sim_stop() {  # sets QM_SIM_EXIT_CODE
  [ -n "$QM_SIM_PID" ] || return 0
  local pid=$QM_SIM_PID
  QM_SIM_PID=""
  kill -TERM "$pid" 2>/dev/null || true
  # Its last line is written just before it ends.
  qm_poll 5 qm_sim_log_has "end, exit code" || kill -KILL "$pid" 2>/dev/null || true
  QM_SIM_EXIT_CODE=0
  wait "$pid" || QM_SIM_EXIT_CODE=$?
}
