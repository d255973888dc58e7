# A reader that floods the line. Terminal mode and Poll Mode - All Addresses stay responsive to
# Esc under a stream faster than they drain the receive ring, and show only bytes of the stream.
# While a screen takes nothing from the ring (terminal mode's address editor, the poll modes'
# hold) a burst of 100000 bytes arrives: exactly the first 4096 stay in the ring, in order and
# whole, and the rest are lost; taking resumes with them.
#   bash fault_flood_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/faults.sh"
qm_init "$1" fault-flood
fault_init
peer_py="$(dirname "$0")/pty_peer.py"


# Esc during the flood: the main menu follows.
esc_to_menu() {
  local start=$EPOCHREALTIME
  qm_keys Escape
  qm_wait_for "MAIN MENU"
  echo "   Esc to the main menu under the flood: $(((${EPOCHREALTIME/./} - ${start/./}) / 1000)) ms"
  fault_peer stop
}

# Unit address 1, protocol on, polling delay 1, poll time-out 20, range 000 thru 031, no timeout
# lines.
fault_config "43211  1Yes   1  201010"
fault_peer_up
qm_start 80 25
qm_select_interface

echo "== Terminal Mode: a burst of 100000 bytes while the address editor has the keys"
fault_menu "Terminal Mode"
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_keys M-a
qm_poll "$QM_TIMEOUT" sh -c "tmux -u -L '$QM_SOCKET' display -p -t qm '#{cursor_flag}' | grep -q 1" ||
  qm_fail "the address editor did not show the cursor"
fault_peer_burst 100000 rec8
qm_keys Enter
fault_settle
# The first 4096 bytes are 512 records "0000000;" to "0000511;", the first shown on row 9: the
# area ends with them, 13 full rows and the 40 characters (4096 mod 78) of the last, after which
# nothing more came.
expected=$(python3 -c "import sys; sys.path.insert(0, '$(dirname "$peer_py")')
import pty_peer; sys.stdout.write(pty_peer.pattern_bytes('rec8', 4096)[-(13 * 78 + 40):].decode())")
shown=$(fault_terminal_area)
[ "$shown" = "$expected" ] || {
  echo "expected the tail: ...${expected: -80}" >&2
  echo "shown:             ...${shown: -80}" >&2
  qm_fail "the area does not end with exactly the first 4096 bytes of the burst"
}

echo "== Terminal Mode: a flood without end, then Esc"
fault_peer flood rec8
sleep 2
text=$(fault_terminal_area)
[ -n "$text" ] || qm_fail "nothing of the flood is shown"
[[ "$text" =~ ^[0-9\;]+$ ]] || qm_fail "a byte that was not sent is shown: $text"
# Whether the ring overflowed meanwhile: then what is shown is not one run of the stream.
python3 -c 'import re, sys
text = sys.argv[1]
first = re.search(r";([0-9]{7});", text)
run = first and "".join("%07d;" % (n % 10000000) for n in range(int(first.group(1)), int(first.group(1)) + 200))
whole = run and run.startswith(text[first.start() + 1:])
print("   " + ("shown as one run: nothing lost at this rate" if whole else "the ring overflowed: what is shown has gaps"))' "$text"
esc_to_menu
fault_peer_log_wait "flood stopped after"
echo "   $(grep "flood stopped" "$QM_PEER_LOG" | tail -n 1 | cut -d' ' -f2-)"

echo "== Poll Mode - All Addresses: a burst of 100000 bytes during the hold"
fault_menu "Poll Mode - All Addresses"
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
fault_wait_counter 2 40
qm_keys F1
qm_wait_for "Display on Hold - hit F1 to Release"
data_before=$(fault_counter 3)
fault_peer_burst 100000 stx8
qm_keys F1
qm_wait_for "<F1>  Hold Screen   <ESCAPE> Exit Polling Mode"
# 512 records of 8 bytes fill the ring exactly: 512 data packets, one a poll, then time-outs.
fault_wait_counter 3 $((data_before + 512)) 30
fault_wait_counter 2 $(($(fault_counter 2) + 40))
qm_keys F1
qm_wait_for "Display on Hold - hit F1 to Release"
fault_expect_counters_add_up
[ "$(fault_counter 3)" = $((data_before + 512)) ] ||
  qm_fail "$(($(fault_counter 3) - data_before)) data packets from the burst, expected 512"
# The last 15 lines are the records 497 to 511, each whole, in order.
lines=$(qm_screen | python3 -c 'import re, sys
for row in sys.stdin.read().split("\n")[8:23]:
    print(re.sub(r"^ *[0-9]+-->", "", row[1:79].rstrip()))')
expected=$(for n in $(seq 497 511); do printf '^B%06d^C\n' "$n"; done)
[ "$lines" = "$expected" ] || {
  echo "$lines" >&2
  qm_fail "the output area does not end with the records 497 to 511"
}
qm_keys F1

echo "== Poll Mode - All Addresses: a flood without end, then Esc"
fault_peer flood stx8
fault_wait_counter 3 $(($(fault_counter 3) + 200)) 20
esc_to_menu
fault_peer_log_wait "flood stopped after"
echo "   $(grep "flood stopped" "$QM_PEER_LOG" | tail -n 1 | cut -d' ' -f2-)"
qm_exit_program
echo "PASS"
