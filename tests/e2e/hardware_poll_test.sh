# The console in a real terminal against quillmar-sim: the hardware test, the speaker routine of
# the continuous tests, and both poll modes counting data and empty packets from readers at
# several addresses with queued bar codes.
#   bash hardware_poll_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"

# The console is started through a wrapper that first writes the QUILLMAR.CFG of the run (from
# $QM_CONFIG_FILE, when it holds one) into its current directory, the run's own.
real_bin=$(readlink -f "$1")
wrapper_dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-wrapper.XXXXXX")
QM_CONFIG_FILE=$wrapper_dir/config
cat >"$wrapper_dir/quillmar" <<WRAPPER
#!/usr/bin/env bash
[ -s "$QM_CONFIG_FILE" ] && cp "$QM_CONFIG_FILE" QUILLMAR.CFG
exec "$real_bin" "\$@"
WRAPPER
chmod +x "$wrapper_dir/quillmar"
qm_init "$wrapper_dir/quillmar" hardware-poll
QM_TMPDIRS+=("$wrapper_dir")

# The counter line as four numbers: polls time-outs data empty.
counters() {
  qm_screen | sed -n 's/.*Polls: *\([0-9]*\) Timeouts: *\([0-9]*\) Data Packets Received: *\([0-9]*\) Empty Packets: *\([0-9]*\).*/\1 \2 \3 \4/p'
}

counters_reach() {  # minimum data, minimum empty
  local polls timeouts data empty
  read -r polls timeouts data empty < <(counters) || return 1
  [ "${data:-0}" -ge "$1" ] && [ "${empty:-0}" -ge "$2" ]
}

# On hold the counters stand after a whole cycle: every poll is counted exactly once.
expect_counters_add_up() {  # exact data packets [some: time-outs expected]
  local polls timeouts data empty
  read -r polls timeouts data empty < <(counters) || qm_fail "no counter line"
  [ "$polls" -eq $((timeouts + data + empty)) ] ||
    qm_fail "polls $polls != time-outs $timeouts + data $data + empty $empty"
  [ "$data" -eq "$1" ] || qm_fail "data packets $data, expected $1"
  if [ "${2:-}" = some ]; then
    [ "$timeouts" -gt 0 ] || qm_fail "no time-outs, expected some"
  fi
}

echo "== hardware test, plain form"
: >"$QM_CONFIG_FILE"
qm_sim_start --address 1
qm_start 80 25
qm_select_interface
qm_keys Down Down Down Down Down Down Down
qm_pointer_on "Hardware Test"
qm_keys Enter
qm_wait_for "HARDWARE TEST"
qm_wait_for "HARDWARE TEST COMPLETE - HIT ANY KEY TO CONTINUE" 30
for line in "LED'S OFF" "RED LED ON" "GREEN LED ON" "SPEAKER ON FOR 1/2 SECOND" "RELAY ON FOR 1 SECOND"; do
  qm_screen_has "$line" || qm_fail "step line \"$line\" missing"
done
qm_sim_log_wait "addr 1: relay on for 1 s"
for event in "red LED off" "green LED off" "red LED on until switched off" \
  "green LED on until switched off" "speaker on for 500 ms"; do
  qm_sim_log_has "addr 1: $event" || qm_sim_fail "the reader did not report \"$event\""
done
# Both LEDs are left lit: no off command after their on commands.
[ "$(grep -E 'addr 1: (red|green) LED' "$QM_SIM_LOG" | tail -n 2 | grep -c 'on until switched off')" = 2 ] ||
  qm_sim_fail "the LEDs were not left lit"
qm_keys x
qm_wait_for "MAIN MENU"
qm_pointer_on "Select Interface"

echo "== continuous tests: the speaker routine"
qm_keys Down Enter
qm_wait_for "CONTINUOUS TESTS"
qm_keys Down
qm_poll "$QM_TIMEOUT" sh -c "tmux -u -L '$QM_SOCKET' capture-pane -p -t qm | grep -q 'Test Speaker.*<---'" ||
  qm_fail "pointer not on Test Speaker"
qm_keys Enter
qm_wait_for "SPEAKER TESTS"
qm_wait_for "SPEAKER TEST COMPLETE - HIT ANY KEY TO CONTINUE" 40
qm_screen_has "SPEAKER ON/OFF AT 1/4 SECOND INTERVALS" || qm_fail "last step line missing"
# One beep of the hardware test, 13 of the routine: 500, 250, 100 ms, then ten of 100 ms.
qm_poll "$QM_TIMEOUT" sh -c "[ \$(grep -c 'addr 1: speaker on for' '$QM_SIM_LOG') = 14 ]" ||
  qm_sim_fail "expected 14 speaker commands, got $(qm_sim_log_count 'addr 1: speaker on for')"
[ "$(qm_sim_log_count 'addr 1: speaker on for 100 ms')" = 11 ] || qm_sim_fail "expected 11 beeps of 100 ms"
qm_keys x
qm_wait_for "CONTINUOUS TESTS"
qm_poll "$QM_TIMEOUT" sh -c "tmux -u -L '$QM_SOCKET' capture-pane -p -t qm | grep -q \"Test LED'S.*<---\"" ||
  qm_fail "sub-menu not back on Test LED'S"
qm_exit_program Escape
qm_sim_stop

echo "== poll modes: readers at 1, 5 and 17, two bar codes queued in each"
# Unit address 5, protocol on, polling delay 10, poll time-out 20, range 000 thru 031, no
# timeout lines.
printf '43211  5Yes  10  201010\r\n' >"$QM_CONFIG_FILE"
qm_sim_start --address 1,5,17 --scan BC1 --scan BC2
qm_start 80 25
qm_select_interface

echo "== Poll Mode - Current Address"
qm_keys Down Down
qm_pointer_on "Poll Mode - Current Address"
qm_keys Enter
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 005"
qm_wait_for "<F1>  Hold Screen   <ESCAPE> Exit Polling Mode"
qm_poll 20 counters_reach 2 5 || qm_fail "no 2 data and 5 empty packets from address 5"
# The bar codes were the first two replies; by now the empty packets fill the area.
qm_screen_has "^B^@^C" || qm_fail "no empty packet shown"
qm_keys F1
qm_wait_for "Display on Hold - hit F1 to Release"
expect_counters_add_up 2
qm_keys F1
qm_wait_for "<F1>  Hold Screen   <ESCAPE> Exit Polling Mode"
qm_keys Escape
qm_wait_for "MAIN MENU"
qm_sim_log_has 'addr 5: bar code "BC2" acknowledged' || qm_sim_fail "BC2 of address 5 not acknowledged"
qm_sim_log_has 'addr 1: bar code "BC1" acknowledged' && qm_sim_fail "address 1 was polled"

echo "== Poll Mode - All Addresses"
qm_pointer_on "Select Interface"
qm_keys Down Down Down
qm_pointer_on "Poll Mode - All Addresses"
qm_keys Enter
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
# Address 5 has nothing left; 1 and 17 send their two bar codes each.
qm_poll 30 counters_reach 4 4 || qm_fail "no 4 data and 4 empty packets from addresses 1, 5 and 17"
qm_poll "$QM_TIMEOUT" sh -c "tmux -u -L '$QM_SOCKET' capture-pane -p -t qm | grep -q ' 17-->.*\\^BBC2\\^C'" ||
  qm_fail "address 17's second bar code is not shown"
qm_screen | grep -q '  5-->.*\^B\^@\^C' || qm_fail "address 5's empty packet is not shown"
qm_keys F1
qm_wait_for "Display on Hold - hit F1 to Release"
expect_counters_add_up 4 some
qm_keys F1 Escape
qm_wait_for "MAIN MENU"
for address in 1 17; do
  qm_sim_log_has "addr $address: bar code \"BC2\" acknowledged" ||
    qm_sim_fail "BC2 of address $address not acknowledged"
done
qm_sim_log_has "address not served, ignored" || qm_sim_fail "no poll of an address nobody serves"
qm_exit_program
qm_sim_stop
[ "$QM_SIM_EXIT_CODE" = 0 ] || qm_fail "quillmar-sim exit code $QM_SIM_EXIT_CODE"
echo "PASS"
