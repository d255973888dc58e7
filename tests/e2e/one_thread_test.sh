# The console runs on its one thread in every mode: /proc/PID/task holds one entry at the main
# menu, in both poll modes, in terminal mode and while a device that went away is looked for
# again, with --capture and --stats on; and with COM1 behind ser2net (rfc2217://), polling and
# while the server is away.
#   bash one_thread_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
source "$(dirname "$0")/ser2net.sh"
qm_init "$1" one-thread
fault_init

record=$(mktemp -d "${TMPDIR:-/tmp}/qm-one-thread.XXXXXX")
QM_TMPDIRS+=("$record")
QM_ARGS="--capture $record/line.log --stats $record/polls.csv"

expect_one_thread() {  # where
  local pid tasks
  pid=$(qm_console_pid) || qm_fail "no console process"
  tasks=$(ls "/proc/$pid/task" | wc -l)
  echo "   $1: $tasks thread(s)"
  [ "$tasks" = 1 ] || qm_fail "$tasks threads $1"
}

# Unit address 1, protocol on, polling delay 10, poll time-out 20, machine speed 1, range 000
# thru 031, timeout lines shown.
fault_config "43211  1Yes  10  201011"
fault_sim_up --address 1
qm_start
qm_wait_for "MAIN MENU"
expect_one_thread "at the main menu"
qm_select_interface

fault_menu "Poll Mode - Current Address"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 001"
fault_wait_counter 4 5
expect_one_thread "in Poll Mode - Current Address"
qm_keys Escape
qm_wait_for "MAIN MENU"

fault_menu "Poll Mode - All Addresses"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
fault_wait_counter 4 2 20
expect_one_thread "in Poll Mode - All Addresses"
fault_sim_down
polls=$(fault_counter 1)
fault_wait_counter 1 $((polls + 40)) 20
expect_one_thread "while the device that went away is looked for"
fault_sim_up --address 1
empty=$(fault_counter 4)
fault_wait_counter 4 $((empty + 2)) 20
expect_one_thread "with the device back"
qm_keys Escape
qm_wait_for "MAIN MENU"

fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_keys -l "]05"
qm_keys Enter
qm_sim_log_wait 'rx plain: "]05"'
expect_one_thread "in Terminal Mode"
qm_exit_program Escape
grep -q "# device gone" "$record/line.log" || qm_fail "the capture has no '# device gone'"
grep -q "# device back" "$record/line.log" || qm_fail "the capture has no '# device back'"
[ -s "$record/polls.csv" ] || qm_fail "no statistics written"

qm_ser2net_start rfc2217
trap 'qm_ser2net_stop; fault_cleanup' EXIT
QM_COM1=$QM_SER2NET_URL qm_start
qm_select_interface
fault_menu "Poll Mode - All Addresses"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
fault_wait_counter 4 2 20
expect_one_thread "polling through a device server"
qm_ser2net_stop
polls=$(fault_counter 1)
fault_wait_counter 1 $((polls + 40)) 20
expect_one_thread "while the device server is away"
qm_exit_program Escape
echo "PASS"
