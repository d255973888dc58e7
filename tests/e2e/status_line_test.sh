# The status line: a terminal of 80 x 30 (or 120 x 30) shows it on row 26, and its first 25 rows
# are what a terminal of 80 x 25 shows, at the main menu and with the port open in Terminal Mode. It follows
# the settings in force and the port's opening and closing, shows the path --com1 gives over
# the one of $QUILLMAR_COM1 and the file of --capture, and shows a path's control bytes escaped.
#   bash status_line_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" status-line

row() { qm_screen | sed -n "${1}p"; }  # capture-pane leaves out trailing blanks

row_is() { [ "$(row "$1")" = "$2" ]; }

expect_row() {  # row text
  qm_poll "$QM_TIMEOUT" row_is "$1" "$2" ||
    qm_fail "row $1 is '$(row "$1")', expected '$2'"
}

first_rows_same() { [ "$(qm_screen | head -n 25)" = "$screen25" ]; }

same_first_rows() {  # what: the first 25 rows are (or become) those of $screen25
  qm_poll "$QM_TIMEOUT" first_rows_same || {
    diff <(echo "$screen25") <(qm_screen | head -n 25) >&2 || true
    qm_fail "$1: the first 25 rows differ from those at 80 x 25"
  }
}

open_terminal_mode() {
  qm_keys Enter
  qm_wait_for "CURRENT INTERFACE SETTINGS"
  qm_keys Escape
  qm_wait_for "MAIN MENU"
  qm_keys Down Down Down Down
  qm_pointer_on "Terminal Mode"
  qm_keys Enter
  qm_wait_for "RS485/422 ADDRESS: 001"
}

echo "== the main menu at 80 x 25 and at 80 x 30"
qm_start 80 25
qm_wait_for "Exit Program"
qm_settled
screen25=$(qm_screen)
qm_screen_lacks "COM1" || qm_fail "a status line at 80 x 25"
qm_exit_program

qm_start 80 30
expect_row 26 "COM1 $QM_DIR/no-such-com1 -> -  9600 8N1"
same_first_rows "main menu"
for r in 27 28 29 30; do [ -z "$(row $r)" ] || qm_fail "row $r is not blank"; done

echo "== it follows the settings in force: 1200 baud on the settings screen"
qm_keys Enter
qm_wait_for "CURRENT INTERFACE SETTINGS"
qm_keys F1
expect_row 26 "COM1 $QM_DIR/no-such-com1 -> -  1200 8N1"
qm_keys Escape
qm_exit_program

# The line of an open port is longer than 80 columns: these terminals are 120 wide. With the
# protocol off (the defaults), RS485 mode is not touched and no echo is removed.
echo "== with the port open in Terminal Mode, at 80 x 25 and at 120 x 30"
qm_sim_start --address 1
device=$(readlink -f "$QM_COM1")
qm_start 80 25
qm_wait_for "MAIN MENU"
open_terminal_mode
qm_wait_for "to exit terminal mode"
qm_settled
screen25=$(qm_screen)
qm_exit_program Escape

qm_start 120 30
qm_wait_for "MAIN MENU"
expect_row 26 "COM1 $QM_COM1 -> $device  9600 8N1"
open_terminal_mode
expect_row 26 "COM1 $QM_COM1 -> $device  9600 8N1  rs485: off  echo: off  latency: -  capture: -"
same_first_rows "Terminal Mode"
qm_keys Escape
expect_row 26 "COM1 $QM_COM1 -> $device  9600 8N1"
qm_exit_program

echo "== --com1 wins over QUILLMAR_COM1; the capture file of --capture shows while the port is open"
link=$QM_COM1
QM_ARGS="--com1 $link --capture line.cap"
QM_COM1=$QM_SIM_DIR/not-this-one qm_start 120 30
expect_row 26 "COM1 $link -> $device  9600 8N1"
open_terminal_mode
expect_row 26 "COM1 $link -> $device  9600 8N1  rs485: off  echo: off  latency: -  capture: line.cap"
qm_exit_program Escape
QM_ARGS=""
qm_sim_stop

echo "== in Command Test Mode the last command and its reply, until the mode ends"
configs=$(mktemp -d "${TMPDIR:-/tmp}/qm-configs.XXXXXX")
QM_TMPDIRS+=("$configs")
printf '43211  1Yes 100 1001001\r\n' >"$configs/protocol-on.cfg"
printf '43211200Yes 100 1001001\r\n' >"$configs/address-200.cfg"
qm_sim_start --address 1
QM_PREPARE="cp $configs/protocol-on.cfg QUILLMAR.CFG"
qm_start 120 30
qm_select_interface
qm_keys Down Down Down Down Down
qm_pointer_on "Command Test Mode"
qm_keys Enter
qm_wait_for "SERIAL COMMAND TESTS"
qm_keys Down
qm_wait_for "F8"
qm_keys F8
qm_poll "$QM_TIMEOUT" eval 'row 26 | grep -qE "  9600 8N1  cmd a=001: reply 06 after [0-9]+ ms$"' ||
  qm_fail "row 26 is '$(row 26)', expected the command's reply"
qm_keys Escape
qm_wait_for "MAIN MENU"
expect_row 26 "COM1 $QM_COM1 -> $(readlink -f "$QM_COM1")  9600 8N1"
qm_exit_program
qm_sim_stop
unset QM_COM1 QUILLMAR_COM1

echo "== a unit address above 127: its warning on row 26, whole on row 27, nothing at 80 x 25"
QM_PREPARE="cp $configs/address-200.cfg QUILLMAR.CFG"
qm_start 100 27
expect_row 26 "COM1 $QM_DIR/no-such-com1 -> -  9600 8N1  warning: address 200 goes out as 0x48"
expect_row 27 "warning: unit address 200 goes out as 0x48, no address byte: no reader answers"
qm_exit_program
qm_start 80 25
qm_wait_for "Exit Program"
qm_settled
qm_screen_lacks "warning" || qm_fail "a warning at 80 x 25"
qm_exit_program
QM_PREPARE=""

echo "== a path's control bytes are shown escaped"
QM_COM1="$QM_SIM_DIR/a"$'\e'"[2J"$'\a'"b" qm_start 80 30
expect_row 26 "COM1 $QM_SIM_DIR/a\\x1B[2J\\x07b -> -  9600 8N1"
qm_wait_for "Exit Program"
qm_exit_program
echo "PASS"
