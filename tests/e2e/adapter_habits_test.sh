# The console against a reader that shows the habits of real adapters (quillmar-sim --echo,
# --latency, a replug on the same --link path):
#  - Poll Mode - All Addresses over 000-031 with the line's echo counts the same data, empty
#    packets and time-outs as without: the echo is removed before the counters see it;
#  - with a 16 ms latency timer both poll modes count every data packet;
#  - the reader ended mid-poll and started again at the same path: the device is opened again
#    and data packets are counted again, without a key.
#   bash adapter_habits_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" adapter-habits
fault_init

# Readers at 1 and 5 of the range 000-031, polling delay 10, poll time-out 60 (well above twice a
# 16 ms latency timer), machine speed 1, display all polls off.
fault_config "43211  1Yes  10  601010"

# What the counters must be after `polls` polls of the sweep 000, 001, ..., 031, 000, ... when
# the readers at 1 and 5 answer every poll: "time-outs answered".
expected_sweep() {  # polls
  local polls=$1 sweeps rest answered
  sweeps=$((polls / 32))
  rest=$((polls % 32))
  answered=$((2 * sweeps + (rest > 1) + (rest > 5)))
  echo "$((polls - answered)) $answered"
}

# Polls a few sweeps of Poll Mode - All Addresses, holds the display, and checks the counters
# against the sweep: each reader's data packets (each reader queues every --scan) counted once,
# every other answer an empty packet, every unanswered address a time-out.
sweep_counts_right() {  # what (for the report) data-packets [status line text]
  local polls timeouts data empty want
  fault_menu "Poll Mode - All Addresses"
  qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
  fault_wait_counter 1 100 30
  qm_keys F1
  qm_wait_for "Display on Hold - hit F1 to Release"
  read -r polls timeouts data empty < <(fault_counters) || qm_fail "no counter line"
  want=$(expected_sweep "$polls")
  echo "   $1: polls $polls time-outs $timeouts data $data empty $empty"
  [ "$timeouts $((data + empty))" = "$want" ] ||
    qm_fail "$1: time-outs and answers $timeouts $((data + empty)), expected $want"
  [ "$data" = "$2" ] || qm_fail "$1: $data data packets counted, $2 queued"
  if [ -n "${3:-}" ]; then  # the status line below the screen, of a terminal taller than 25
    qm_screen | sed -n 26p | grep -qF -- "$3" || qm_fail "$1: the status line lacks '$3'"
  fi
  qm_keys F1 Escape
  qm_wait_for "MAIN MENU"
}

scans=(--scan C39-ONE --scan C39-TWO --scan 12345678)

echo "== Poll Mode - All Addresses, a reader without echo"
fault_sim_up --address 1,5 "${scans[@]}"
QM_ARGS=""
qm_start 80 25
qm_select_interface
sweep_counts_right "without echo" 6
fault_sim_down
qm_exit_program

echo "== the same against a 2-wire line that echoes, --echo auto (the default)"
fault_sim_up --address 1,5 --echo "${scans[@]}"
QM_ARGS="--capture line.log"
qm_start 160 26
qm_select_interface
sweep_counts_right "with echo, auto" 6 "9600 8N1  rs485: adapter  echo: on  latency: -  capture: line.log"
qm_sim_log_has "tx echo:" || qm_sim_fail "the line did not echo"
fault_sim_down
qm_exit_program
# The capture shows the echo removed, and how the direction is switched (by the adapter).
capture=$QM_DIR/line.log
grep -q -E " RX ECHO a=000 80 02 3F 03 " "$capture" || {
  head -n 30 "$capture" >&2
  qm_fail "no RX ECHO line of a poll in the capture"
}
grep -qxF "# rs485: adapter" "$capture" || qm_fail "no '# rs485: adapter' in the capture"
grep -qxF "# collisions: 0" "$capture" || qm_fail "no '# collisions: 0' in the summary"
if grep -q -E " RX (DATA|EMPTY) a=[0-9]{3} [0-9A-F]{2} 02 3F 03 " "$capture"; then
  qm_fail "an echoed poll was counted as a reply"
fi

echo "== the same with --echo on"
fault_sim_up --address 1,5 --echo "${scans[@]}"
QM_ARGS="--echo on"
qm_start 80 25
qm_select_interface
sweep_counts_right "with echo, on" 6
fault_sim_down
qm_exit_program
QM_ARGS=""

echo "== a 16 ms latency timer: both poll modes count every data packet"
fault_sim_up --address 1,5 --latency 16 "${scans[@]}"
qm_start 80 25
qm_select_interface
sweep_counts_right "latency 16" 6
fault_sim_down
fault_sim_up --address 1 --latency 16 "${scans[@]}"
fault_menu "Poll Mode - Current Address"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 001"
fault_wait_counter 4 10 30
qm_keys F1
qm_wait_for "Display on Hold - hit F1 to Release"
read -r polls timeouts data empty < <(fault_counters) || qm_fail "no counter line"
echo "   Current Address, latency 16: polls $polls time-outs $timeouts data $data empty $empty"
[ "$data" = 3 ] || qm_fail "$data data packets counted through the latency timer, 3 queued"
[ "$timeouts" = 0 ] || qm_fail "$timeouts time-outs through the latency timer"
qm_keys F1 Escape
qm_wait_for "MAIN MENU"
fault_sim_down
qm_exit_program

echo "== the reader ended mid-poll and started again on the same path"
fault_sim_up --address 1 --scan-every 200
QM_ARGS="--capture line.log"
qm_start 80 25
qm_select_interface
fault_menu "Poll Mode - Current Address"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 001"
fault_wait_counter 3 2 20
fault_sim_down
timeouts=$(fault_counter 2)
fault_wait_counter 2 $((timeouts + 5)) 20
fault_expect_idle "Poll Mode - Current Address while the device is gone"
data=$(fault_counter 3)
fault_sim_up --address 1 --scan-every 200
back_device=$(cat "$QM_SIM_DIR/device")
# A generous bound: the device is looked for every 250 ms.
fault_wait_counter 3 $((data + 2)) 10
qm_screen_lacks "Comm port failure" || qm_fail "a port failure after the replug"
qm_keys Escape
qm_wait_for "MAIN MENU"
fault_sim_down
qm_exit_program
grep -qxF "# device gone" "$QM_DIR/line.log" || qm_fail "no '# device gone' in the capture"
grep -qxF "# device back: $QM_SIM_LINK -> $back_device" "$QM_DIR/line.log" ||
  qm_fail "no '# device back: $QM_SIM_LINK -> $back_device' in the capture"
QM_ARGS=""
echo "PASS"
