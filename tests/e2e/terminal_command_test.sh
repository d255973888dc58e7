# Terminal mode and Command Test Mode with COM1 at the simulated reader: a plain command typed
# in the terminal reaches the reader, an addressed one typed byte by byte is answered and the
# answer shown; one command of each of the four command pages reaches the reader.
#   bash terminal_command_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" terminal-command

qm_sim_start --address 1
qm_start 80 25
qm_wait_for "MAIN MENU"

echo "== Select Interface once, so that the modes run"
qm_keys Enter
qm_wait_for "CURRENT INTERFACE SETTINGS"
qm_keys Escape
qm_wait_for "MAIN MENU"

echo "== Terminal Mode: a plain command typed"
qm_keys Down Down Down Down
qm_pointer_on "Terminal Mode"
qm_keys Enter
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_wait_for "RS485/422 ADDRESS: 001"
qm_keys -l "]05"
qm_keys Enter
qm_sim_log_wait 'rx plain: "]05"'
qm_sim_log_wait "addr 1: green LED on for 5 s"
qm_wait_for "]05^M"

echo "== Terminal Mode: an addressed command typed, the reply shown"
qm_keys F10 C-b
qm_keys -l "}02"
qm_keys C-c
qm_sim_log_wait 'rx addressed, addr 1: "}02"'
qm_sim_log_wait "addr 1: red LED on for 2 s"
qm_sim_log_wait "tx addr 1: ACK"
# 0x81 is shown as its glyph; STX and ETX typed, then the reader's ACK received.
qm_wait_for "]05^Mü^B}02^C^F"
qm_keys Escape
qm_wait_for "MAIN MENU"
[ "$(qm_sim_log_count " rx ")" = 2 ] || qm_sim_fail "Esc was sent to the reader"

echo "== Command Test Mode, page 1: F1 with 07"
qm_keys Down Down Down Down Down
qm_pointer_on "Command Test Mode"
qm_keys Enter
qm_wait_for "SERIAL COMMAND TESTS"
qm_keys F1
qm_wait_for "# SECONDS: 00"
qm_keys 0 7 Enter
qm_sim_log_wait 'rx plain: "]07"'
qm_sim_log_wait "addr 1: green LED on for 7 s"
qm_wait_gone "# SECONDS:"

echo "== page 2: F8, Code 39 start/stop transmitted"
qm_keys Down
qm_wait_for "--------- CODE 39  ----------"
qm_keys F8
qm_sim_log_wait 'rx plain: "^@ASE"'

echo "== page 3: F2, beep 70 ms after a good read"
qm_keys Down
qm_wait_for "----------  SPEAKER  ------------"
qm_keys F2
qm_sim_log_wait 'rx plain: "^@STE07"'

echo "== page 4: F1 with 09, green LED after a good read"
qm_keys Down
qm_wait_for "----------------  LED'S  ------------------"
qm_keys F1
qm_wait_for "# Seconds: 00"
qm_keys 0 9 Enter
qm_sim_log_wait 'rx plain: "^@LGE09"'

echo "== Esc to the menu, Exit Program"
qm_exit_program Escape
if qm_sim_log_has "unknown command"; then qm_sim_fail "the reader did not know a command"; fi
qm_sim_stop
[ "$QM_SIM_EXIT_CODE" = 0 ] || qm_fail "quillmar-sim exit code $QM_SIM_EXIT_CODE"
echo "PASS"
