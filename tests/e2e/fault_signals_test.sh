# SIGTERM and SIGHUP on every screen: the console ends with 128 + the signal, gives the terminal
# back (its modes, the cursor shown, the screen cleared in the terminal's own colours) and gives
# the device back: it can be locked for exclusive use at once, and the next console opens it.
#   bash fault_signals_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" fault-signals
fault_init

# Protocol on, polling delay 10, poll time-out 20, range 000 thru 031; the reader answers every
# address of the range, so whichever address a mode last polled, the commands are taken.
fault_config "43211  1Yes  10  201011"
fault_sim_up --address 0-31

# The device is free: a lock for exclusive use is granted at once.
device_free() {
  python3 - "$QM_SIM_LINK" <<'PY'
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
try:
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
finally:
    os.close(fd)
PY
}

device_held() { ! device_free 2>/dev/null; }

cursor_shown() { [ "$(qm_tmux display -p -t qm '#{cursor_flag}')" = 1 ]; }

# Each screen: the keys from the main menu (interface selected) to it, and what shows it.
to_menu() { :; }
to_settings() {
  qm_keys Enter
  qm_wait_for "CURRENT INTERFACE SETTINGS"
}
to_hardware_test() {
  fault_menu "Hardware Test"
  qm_wait_for "HARDWARE TEST"
  qm_poll "$QM_TIMEOUT" device_held || qm_fail "the hardware test does not hold the device"
}
to_continuous_menu() {
  fault_menu "Continuous Test Mode"
  qm_wait_for "CONTINUOUS TESTS"
}
to_led_routine() {
  to_continuous_menu
  qm_pointer_on "Test LED'S"
  qm_keys Enter
  qm_wait_for "TURN RED LED OFF"
  qm_poll "$QM_TIMEOUT" device_held || qm_fail "the LED routine does not hold the device"
}
to_poll_current() {
  fault_menu "Poll Mode - Current Address"
  qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 001"
  fault_wait_counter 4 2
}
to_poll_all_hold() {
  fault_menu "Poll Mode - All Addresses"
  qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
  fault_wait_counter 4 2
  qm_keys F1
  qm_wait_for "Display on Hold - hit F1 to Release"
}
to_terminal() {
  fault_menu "Terminal Mode"
  qm_wait_for "QUILLMARCH TERMINAL MODE"
  qm_keys -l "x"
  qm_keys Enter
  qm_wait_for "│x^M"
}
to_command_prompt() {
  fault_menu "Command Test Mode"
  qm_wait_for "SERIAL COMMAND TESTS"
  qm_keys F5
  qm_wait_for "# 10mS: 00"
  qm_poll "$QM_TIMEOUT" device_held || qm_fail "the command's prompt does not hold the device"
}
to_programming_page() {
  fault_menu "Command Test Mode"
  qm_wait_for "SERIAL COMMAND TESTS"
  qm_keys Down Down
  qm_wait_for "----------  SPEAKER  ------------"
}

for screen in menu settings hardware_test continuous_menu led_routine poll_current \
  poll_all_hold terminal command_prompt programming_page; do
  for signal in TERM HUP; do
    echo "== SIG$signal on the screen: ${screen//_/ }"
    qm_start 80 25
    qm_select_interface
    "to_$screen"
    pid=$(qm_console_pid) || qm_fail "no console process"
    kill "-$signal" "$pid"
    qm_wait_exit
    expected=$((128 + $(kill -l "$signal")))
    [ "$QM_EXIT_CODE" = "$expected" ] || qm_fail "exit code $QM_EXIT_CODE, expected $expected"
    qm_modes_restored || qm_fail "the terminal's modes were not given back"
    qm_poll "$QM_TIMEOUT" qm_screen_blank || qm_fail "the screen was not left cleared"
    cursor_shown || qm_fail "the cursor was left hidden"
    qm_tmux capture-pane -p -e -t qm | grep -q $'\e' && qm_fail "colours were left on the screen"
    device_free || qm_fail "the device was not given back"
    qm_tmux kill-server
  done
done

echo "== after all that the device opens as ever"
qm_start 80 25
qm_select_interface
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_screen_lacks "Comm port failure" || qm_fail "the device was refused"
qm_keys -l "]03"
qm_keys Enter
qm_sim_log_wait 'rx plain: "]03"'
qm_exit_program Escape
echo "PASS"
