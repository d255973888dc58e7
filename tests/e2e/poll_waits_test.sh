# The poll modes' waits as the operator sees them, against a reader on a pseudo-terminal:
#  - a silent reader with a 2000 ms time-out: the poll screen and its counter line show while
#    the reader has seen only the first poll (the screen is presented during the reply wait);
#  - Esc during a 1000 ms polling delay: the menu comes back with no poll after the Esc;
#  - a line that babbles without ETX: Esc still leads back to the menu;
#  - SIGTERM during a 9999 ms reply wait ends the console at once, the terminal and the device
#    given back.
# Bounds are generous (seconds); the figures printed are for reading, not checked.
#   bash poll_waits_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" poll-waits
fault_init

polls_seen() { qm_sim_log_count 'rx addressed, addr 1: "?"'; }
polls_above() { [ "$(polls_seen)" -gt "$1" ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

echo "== a silent reader, poll time-out 2000 ms: the poll screen shows during the first wait"
# 9600 8N1, COM1, unit address 1, protocol on, polling delay 100, time-out 2000, speed 1.
fault_config "43211  1Yes 10020001001"
fault_sim_up --silent
qm_start
qm_select_interface
fault_menu "Poll Mode - Current Address"
entered=$(now_ms)
qm_wait_for "Polls:     1 Timeouts:     0 Data Packets Received:     0 Empty Packets:     0"
shown=$(now_ms)
qm_screen_has "QUILLMARCH POLLING ROUTINE - ADDRESS: 001" || qm_fail "no heading"
qm_screen_has "<F1>  Hold Screen   <ESCAPE> Exit Polling Mode" || qm_fail "no help line"
[ "$(polls_seen)" = 1 ] || qm_fail "the reader saw $(polls_seen) polls before the screen showed"
echo "   the counter line showed $((shown - entered)) ms after Enter (the wait is 2000 ms)"
qm_wait_for "Polls:     1 Timeouts:     1" 10
qm_keys Escape
qm_wait_for "MAIN MENU" 10
qm_tmux kill-server
fault_sim_down

echo "== Esc during a 1000 ms polling delay: no poll after it"
fault_config "43211  1Yes1000 1001001"
fault_sim_up
qm_start
qm_select_interface
fault_menu "Poll Mode - Current Address"
qm_poll 20 polls_above 1 || qm_sim_fail "polling did not start"
before=$(polls_seen)
qm_poll 20 polls_above "$before" || qm_sim_fail "no next poll"
at_esc=$(polls_seen)  # a poll just went out and was answered at once: the pause runs
qm_keys Escape
pressed=$(now_ms)
qm_wait_for "MAIN MENU" 10
back=$(now_ms)
sleep 1.5
[ "$(polls_seen)" = "$at_esc" ] ||
  qm_sim_fail "$(($(polls_seen) - at_esc)) poll(s) sent after the Esc"
echo "   polls after the Esc: 0; the menu came $((back - pressed)) ms after it"
qm_tmux kill-server
fault_sim_down

echo "== a line that babbles without ETX (9600 8N1, delay 100, time-out 100): Esc leaves"
fault_config "43211  1Yes 100 1001001"
fault_peer_up
qm_start
qm_select_interface
fault_menu "Poll Mode - Current Address"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 001"
fault_peer flood rec8
fault_peer_log_wait "flood started"
fault_wait_counter 2 3 20  # cut replies count as time-outs, and the cycles go on
qm_keys Escape
pressed=$(now_ms)
qm_wait_for "MAIN MENU" 10
back=$(now_ms)
echo "   the menu came $((back - pressed)) ms after Esc under the babble"
fault_peer stop
qm_keys Up Enter
qm_wait_exit
[ "$QM_EXIT_CODE" = 0 ] || qm_fail "exit code $QM_EXIT_CODE, expected 0"
qm_tmux kill-server
fault_peer_down

echo "== SIGTERM during a 9999 ms reply wait ends the console at once"
fault_config "43211  1Yes 10099991001"
fault_sim_up --silent
qm_start
qm_select_interface
fault_menu "Poll Mode - Current Address"
qm_wait_for "Polls:     1 Timeouts:     0"
sleep 0.5  # well inside the wait
pid=$(qm_console_pid) || qm_fail "no console process"
sent=$(now_ms)
kill -TERM "$pid"
qm_wait_exit 5
ended=$(now_ms)
[ "$QM_EXIT_CODE" = $((128 + 15)) ] || qm_fail "exit code $QM_EXIT_CODE, expected 143"
qm_modes_restored || qm_fail "the terminal's modes were not given back"
qm_poll "$QM_TIMEOUT" qm_screen_blank || qm_fail "the screen was not left cleared"
python3 - "$QM_SIM_LINK" <<'PY' || qm_fail "the device was not given back"
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
try:
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
finally:
    os.close(fd)
PY
echo "   ended $((ended - sent)) ms after SIGTERM (the wait is 9999 ms)"
echo "PASS"
