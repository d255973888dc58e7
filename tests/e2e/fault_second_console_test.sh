# Two consoles on one device: while the first holds it in terminal mode, the second's modes are
# refused with "Comm port failure - hit any key", and the first keeps working; once the first
# has left its mode, the second opens the device.
#   bash fault_second_console_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" fault-second-console
fault_init

fault_sim_up --address 1

# lib.sh drives the console of the last qm_start; these switch between the two.
first_socket="" first_dir="" second_socket="" second_dir=""
use_first() { QM_SOCKET=$first_socket QM_DIR=$first_dir; }
use_second() { QM_SOCKET=$second_socket QM_DIR=$second_dir; }

echo "== the first console holds the device in terminal mode"
qm_start 80 25
first_socket=$QM_SOCKET first_dir=$QM_DIR
qm_select_interface
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_keys -l "]01"
qm_keys Enter
qm_sim_log_wait 'rx plain: "]01"'

echo "== the second console is refused, in terminal mode and the hardware test"
qm_start 80 25
second_socket=$QM_SOCKET second_dir=$QM_DIR
qm_select_interface
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_wait_for "Comm port failure - hit any key"
qm_keys x
qm_wait_for "MAIN MENU"
fault_menu "Hardware Test"
qm_wait_for "Comm port failure - hit any key"
qm_keys x
qm_wait_for "MAIN MENU"
[ "$(qm_sim_log_count " rx ")" = 1 ] || qm_sim_fail "the second console reached the reader"

echo "== the first keeps working"
use_first
qm_keys -l "}02"
qm_keys Enter
qm_sim_log_wait 'rx plain: "}02"'
qm_sim_log_wait "addr 1: red LED on for 2 s"
qm_wait_for "]01^M}02^M"
qm_keys Escape
qm_wait_for "MAIN MENU"

echo "== the first has given the device back: the second opens it"
use_second
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_keys -l "&05"
qm_keys Enter
qm_sim_log_wait 'rx plain: "&05"'
qm_screen_lacks "Comm port failure" || qm_fail "the second console was refused"

echo "== and now the first is refused"
use_first
fault_menu "Hardware Test"
qm_wait_for "Comm port failure - hit any key"
qm_keys x
qm_wait_for "MAIN MENU"

for console in use_second use_first; do
  $console
  qm_screen_has "MAIN MENU" || {
    qm_keys Escape
    qm_wait_for "MAIN MENU"
  }
  qm_exit_program
done
echo "PASS"
