# Every byte value from the line, in terminal mode and in both poll modes, reaches the terminal
# only as a glyph: what the console writes to its terminal meanwhile (taken with tmux
# pipe-pane) holds no control sequence but the cursor movement, erasing and attributes of the
# screen library, no raw control character but CR, LF and BS, and no C1 control.
#   bash fault_control_bytes_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" fault-control-bytes
fault_init
checker="$(dirname "$0")/terminal_output.py"

# What the console writes to its terminal from now on, into a file. Started and stopped while
# the console waits, so that the file holds whole frames.
capture_start() {  # file
  QM_CAPTURE=$1
  qm_tmux pipe-pane -t qm "cat >'$1'"
}
capture_stop() {
  qm_tmux pipe-pane -t qm
  local size=-1
  while [ "$(stat -c %s "$QM_CAPTURE")" != "$size" ]; do
    size=$(stat -c %s "$QM_CAPTURE")
    sleep 0.2
  done
  python3 "$checker" "$QM_CAPTURE" || qm_fail "a control sequence reached the terminal"
}

replies_taken_twice() { [ "$(grep -c "with reply 7" "$QM_PEER_LOG")" -ge 2 ]; }

# Protocol on, polling delay 10, poll time-out 20, range 000 thru 031, timeout lines shown.
fault_config "43211  1Yes  10  201011"
fault_peer_up
qm_start 80 25
qm_select_interface

echo "== Terminal Mode: the 256 byte values, sequences that would act on a terminal"
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
fault_settle
capture_start "$QM_PEER_DIR/terminal.out"
fault_peer send-all
# 0xFF shows as "$" and the glyph of 255 (a no-break space).
qm_wait_for "^@^A^B^C^D^E^F^G^H^I^J^K^L^M^N^O^P"
qm_wait_for "²■\$"
# Clear screen, a window title ended by BEL, a reset, the alternate screen left, the line
# drawing set chosen, CSI and DCS as 8-bit controls, and C1 controls as UTF-8 would encode them.
for hex in 1b5b324a 1b5d303b7469746c6507 1b63 1b5b3f313034396c 1b2830 9b324a 90717171 9c \
  c29b324a c290 c29c; do
  fault_peer send-hex "$hex"
done
fault_peer send-all
fault_peer send-all
fault_wait_terminal_area "^[[2J^[]0;title^G^[c^[[?1049l^[(0¢2JÉqqq£┬¢2J┬É┬£^@"
fault_settle
capture_stop
qm_keys Escape
qm_wait_for "MAIN MENU"

for mode in "Poll Mode - Current Address" "Poll Mode - All Addresses"; do
  echo "== $mode: replies that carry every byte value but ETX"
  fault_menu "$mode"
  qm_wait_for "QUILLMARCH POLLING ROUTINE"
  fault_wait_counter 2 3
  # The capture starts on hold, while nothing changes.
  qm_keys F1
  qm_wait_for "Display on Hold - hit F1 to Release"
  fault_settle
  capture_start "$QM_PEER_DIR/poll.out"
  fault_peer answer-polls all-bytes
  qm_keys F1
  # Twice round the eight replies.
  fault_peer_log_wait "with reply 7"
  qm_poll "$QM_TIMEOUT" replies_taken_twice || qm_fail "the replies were not taken twice"
  fault_wait_counter 3 16
  qm_keys F1
  qm_wait_for "Display on Hold - hit F1 to Release"
  fault_peer answer-polls off
  fault_settle
  capture_stop
  qm_wait_for "^B^@^A^B^D^E^F^G^H^I^J^K^L^M^N^O^P^Q^R^S^T^U^V^W^X^Y^Z^[^\\^]^^^_^C"
  qm_wait_for "^B\`abcdefghijklmnopqrstuvwxyz{|}~⌂^C"
  qm_wait_for "^BαßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■"
  fault_expect_counters_add_up
  qm_keys F1 Escape
  qm_wait_for "MAIN MENU"
  rm -f "$QM_PEER_DIR/poll.out"
done

qm_exit_program
echo "PASS"
