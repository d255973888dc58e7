# The device vanishes (the reader's end of the line closes, as a pulled USB adapter) during the
# hardware test and each continuous routine: each runs its steps to the end as with a silent
# reader (every command's reply wait times out), takes next to no CPU, leaves on a key, and the
# next routine opens the device afresh once a reader is back at the same path.
#   bash fault_vanish_routines_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" fault-vanish-routines
fault_init

# Unit address 1, protocol on (every command waits for its reply byte), poll time-out 100,
# machine speed 1.
fault_config "43211  1Yes 100 1001001"
fault_sim_up --address 1
qm_start 80 25
qm_select_interface

# Runs a routine whose device vanishes after its first command: its later steps still show,
# then its completion message, and a key ends it.
vanish_during() {  # first event in the reader's log, last step line, completion message
  qm_sim_log_wait "$1"
  fault_sim_down
  fault_expect_idle "$3 without its device"
  qm_wait_for "$2" 40
  qm_wait_for "$3 - HIT ANY KEY TO CONTINUE" 40
  qm_keys x
}

echo "== Continuous Test Mode, LED routine"
fault_menu "Continuous Test Mode"
qm_wait_for "CONTINUOUS TESTS"
qm_pointer_on "Test LED'S"
qm_keys Enter
qm_wait_for "LED TESTS"
vanish_during "addr 1: red LED off" "BLINK BOTH LEDS USING ON/OFF COMMANDS" "LED TEST COMPLETE"
qm_wait_for "CONTINUOUS TESTS"
qm_pointer_on "Test LED'S"

echo "== with the device missing, a routine reports a port failure"
qm_keys Enter
qm_wait_for "Comm port failure - hit any key"
qm_keys x
qm_wait_for "CONTINUOUS TESTS"
qm_wait_gone "Comm port failure"

echo "== the reader is back: the speaker routine opens it, then it vanishes"
fault_sim_up --address 1
qm_pointer_on "Test LED'S"
qm_keys Down
qm_pointer_on "Test Speaker"
qm_keys Enter
qm_wait_for "SPEAKER TESTS"
vanish_during "addr 1: speaker on for 500 ms" "SPEAKER ON/OFF AT 1/4 SECOND INTERVALS" \
  "SPEAKER TEST COMPLETE"
qm_wait_for "CONTINUOUS TESTS"

echo "== the reader is back: the relay routine opens it, then it vanishes"
fault_sim_up --address 1
qm_pointer_on "Test LED'S"
qm_keys Up
qm_pointer_on "Test Relay"
qm_keys Enter
qm_wait_for "RELAY TESTS"
vanish_during "addr 1: relay on for 5 s" "CONTINUOUS RELAY ON AT 1 SECOND INTERVALS" \
  "RELAY TEST COMPLETE"
qm_wait_for "CONTINUOUS TESTS"
qm_keys Escape

echo "== the reader is back: the hardware test opens it, then it vanishes"
fault_sim_up --address 1
fault_menu "Hardware Test"
qm_wait_for "HARDWARE TEST"
vanish_during "addr 1: red LED off" "RELAY ON FOR 1 SECOND" "HARDWARE TEST COMPLETE"
qm_wait_for "MAIN MENU"
# The hardware test sent nothing after the first command that the reader could take.
[ "$(qm_sim_log_count "addr 1: relay on")" = 0 ] || qm_sim_fail "a command got through"

echo "== the reader is back once more: the hardware test runs whole"
fault_sim_up --address 1
fault_menu "Hardware Test"
qm_wait_for "HARDWARE TEST COMPLETE - HIT ANY KEY TO CONTINUE" 30
qm_sim_log_wait "addr 1: relay on for 1 s"
qm_exit_program x
echo "PASS"
