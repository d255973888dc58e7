# The device vanishes (the reader's end of the line closes, as a pulled USB adapter) while each
# of the poll modes, terminal mode and a command page holds the port: each goes on as with a
# silent reader (time-outs counted, sends dropped), takes next to no CPU, leaves on its key, and
# the next mode opens the device afresh once a reader is back at the same path. While the
# device is missing, a mode reports "Comm port failure - hit any key".
#   bash fault_vanish_modes_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" fault-vanish-modes
fault_init

# Unit address 1, protocol on, polling delay 10, poll time-out 20, machine speed 1, range 000
# thru 031, timeout lines shown.
fault_config "43211  1Yes  10  201011"
fault_sim_up --address 1
qm_start 80 25
qm_select_interface

echo "== Poll Mode - Current Address: empty packets, then the device vanishes"
fault_menu "Poll Mode - Current Address"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 001"
fault_wait_counter 4 5
fault_sim_down
fault_expect_idle "Poll Mode - Current Address without its device"
fault_wait_counter 2 20
qm_keys F1
qm_wait_for "Display on Hold - hit F1 to Release"
fault_expect_counters_add_up
empty=$(fault_counter 4)
timeouts=$(fault_counter 2)
qm_keys F1
# Polling goes on: only time-outs are counted now.
fault_wait_counter 2 $((timeouts + 10))
[ "$(fault_counter 4)" = "$empty" ] || qm_fail "empty packets counted without a device"
qm_screen_has "timeout" || qm_fail "no timeout line"
qm_keys Escape
qm_wait_for "MAIN MENU"

echo "== with the device missing, Poll Mode - All Addresses reports a port failure"
fault_menu "Poll Mode - All Addresses"
qm_wait_for "Comm port failure - hit any key"
qm_keys x
qm_wait_for "MAIN MENU"

echo "== the reader is back: Poll Mode - All Addresses opens it, then it vanishes"
fault_sim_up --address 1
fault_menu "Poll Mode - All Addresses"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
fault_wait_counter 4 2 20
qm_sim_log_wait "tx addr 1: empty packet"
fault_sim_down
fault_expect_idle "Poll Mode - All Addresses without its device"
empty=$(fault_counter 4)
polls=$(fault_counter 1)
# A sweep of 32 addresses later address 1 has had its turn again, with no answer.
fault_wait_counter 1 $((polls + 40)) 20
qm_keys F1
qm_wait_for "Display on Hold - hit F1 to Release"
fault_expect_counters_add_up
[ "$(fault_counter 4)" = "$empty" ] || qm_fail "empty packets counted without a device"
qm_keys F1 Escape
qm_wait_for "MAIN MENU"

echo "== Terminal Mode: a command reaches the reader, then the device vanishes"
fault_sim_up --address 1
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_keys -l "]05"
qm_keys Enter
qm_sim_log_wait 'rx plain: "]05"'
qm_wait_for "]05^M"
fault_sim_down
fault_expect_idle "Terminal Mode without its device"
# Typed bytes are still shown; they are dropped on the way out.
qm_keys -l "abc"
qm_wait_for "]05^Mabc"
qm_keys Escape
qm_wait_for "MAIN MENU"

echo "== Command Test Mode: the device vanishes while a command's prompt holds the port"
# Poll Mode - All Addresses left the current address at the last address it polled.
fault_sim_up --address 0-31
fault_menu "Command Test Mode"
qm_wait_for "SERIAL COMMAND TESTS"
qm_keys F1
qm_wait_for "# SECONDS: 00"
qm_keys 0 7 Enter
qm_sim_log_wait "green LED on for 7 s"
qm_wait_gone "# SECONDS:"
qm_keys F3
qm_wait_for "# SECONDS: 00"
fault_sim_down
fault_expect_idle "the prompt of F3 without its device"
qm_keys 0 2 Enter
# The command is dropped, its reply wait times out, and the page goes on.
qm_wait_gone "# SECONDS:"
qm_wait_for "F3  RED LED ON"

echo "== the device missing, then back: the next command key opens it afresh"
qm_keys F5
qm_wait_for "Comm port failure - hit any key"
qm_keys x
qm_keys Down
qm_wait_for "--------- CODE 39  ----------"
fault_sim_up --address 0-31
qm_keys F8
qm_sim_log_wait '"^@ASE"'
qm_sim_log_wait "Code 39 start/stop characters transmitted"
qm_exit_program Escape
qm_modes_restored || qm_fail "the terminal's modes were not given back"
echo "PASS"
