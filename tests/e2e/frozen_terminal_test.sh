# A terminal that is not read (a stalled ssh session, a terminal program stopped) holds nothing
# up. On a pseudo-terminal whose master is not read once the poll mode runs, and whose output is
# filled by whole screens drawn again: the poll mode keeps polling at its pace, SIGTERM and SIGHUP
# end the console within 2 s with the terminal's modes given back, and so does SIGTERM after a
# port failed, whose line goes to standard error all the same. Under a tmux server that is
# stopped while Poll Mode - All Addresses scrolls at full speed, the polls go on, and once the
# server goes on the pane shows the console's screen whole and the keys work.
#   bash frozen_terminal_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" frozen-terminal
here=$(cd "$(dirname "$0")" && pwd)

polls() { qm_sim_log_count 'rx addressed, addr 1: "?"'; }

# From the main menu: Select Interface (Enter, then Esc back), then Down, Down, Enter: Poll Mode -
# Current Address.
to_poll_mode=('wait:Exit Program' 'keys:\r' 'wait:CURRENT INTERFACE SETTINGS' 'keys:\x1b'
  'sleep:0.3' 'keys:\x1b[B\x1b[B\r' 'wait:Polls:')

qm_sim_start --address 1
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-frozen.XXXXXX")
QM_TMPDIRS+=("$work")
# The protocol on, polling delay and time-out 100 ms: ten polls a second.
printf '43211  1Yes 100 1001001\r\n' >"$work/QUILLMAR.CFG"

for signal in TERM HUP; do
  echo "== SIG$signal while the terminal takes nothing"
  rm -f "$work/out" "$work/facts"
  result=$(cd "$work" && TERM=xterm-256color QUILLMAR_COM2=$work/no-such-com2 \
    python3 "$here/pty_terminal.py" --size 80x25 --out "$work/out" --facts "$work/facts" \
    "${to_poll_mode[@]}" freeze resizes:60 \
    "run:grep -cF 'rx addressed, addr 1: \"?\"' '$QM_SIM_LOG' >'$work/polls-frozen' || true" \
    sleep:3 \
    "run:grep -cF 'rx addressed, addr 1: \"?\"' '$QM_SIM_LOG' >'$work/polls-later' || true" \
    "signal:$signal" -- "$QM_BIN") || qm_sim_fail "the console did not end while its terminal was frozen"
  expected=$((128 + $(kill -l "$signal")))
  [ "$result" = "exit=$expected" ] || qm_sim_fail "$result, expected exit=$expected"
  frozen=$(cat "$work/polls-frozen")
  later=$(cat "$work/polls-later")
  # Ten a second: 3 s are about 28 polls; at least 10 say the mode was not held up.
  [ $((later - frozen)) -ge 10 ] ||
    qm_sim_fail "$((later - frozen)) polls in 3 s with the terminal frozen"
  ended=$(sed -n 's/^ended=//p' "$work/facts")
  awk -v s="$ended" 'BEGIN { exit !(s < 2.0) }' || qm_fail "SIG$signal took $ended s to end the console"
  grep -qx "modes=restored" "$work/facts" || qm_fail "the terminal's modes were not given back"
  echo "ok: $((later - frozen)) polls in 3 s frozen; SIG$signal ended the console in $ended s"
done

# A port that failed has its line on standard error at the end, and writing it waits no longer
# for a frozen terminal than the screen's last bytes do; a file gets it whole.
failed=('wait:Exit Program' 'keys:\r' 'wait:CURRENT INTERFACE SETTINGS' 'keys:\x1b' 'sleep:0.3'
  'keys:\x1b[B\x1b[B\r' 'wait:Comm port failure')
for stderr in terminal file; do
  echo "== SIGTERM with a port that failed, the terminal taking nothing, standard error on the $stderr"
  rm -f "$work/out" "$work/facts" "$work/err"
  stderr_args=()
  [ "$stderr" = file ] && stderr_args=(--stderr "$work/err")
  result=$(cd "$work" && TERM=xterm-256color QUILLMAR_COM1=$work/no-such-com1 \
    QUILLMAR_COM2=$work/no-such-com2 python3 "$here/pty_terminal.py" --size 80x25 \
    --out "$work/out" --facts "$work/facts" "${stderr_args[@]}" "${failed[@]}" freeze resizes:60 \
    signal:TERM -- "$QM_BIN") || qm_fail "the console did not end while its terminal was frozen"
  [ "$result" = "exit=143" ] || qm_fail "$result, expected exit=143"
  ended=$(sed -n 's/^ended=//p' "$work/facts")
  awk -v s="$ended" 'BEGIN { exit !(s < 2.0) }' || qm_fail "SIGTERM took $ended s to end the console"
  grep -qx "modes=restored" "$work/facts" || qm_fail "the terminal's modes were not given back"
  if [ "$stderr" = file ]; then
    expected="quillmar: COM1 $work/no-such-com1: No such file or directory"
    [ "$(cat "$work/err")" = "$expected" ] || qm_fail "standard error: '$(cat "$work/err")'"
  fi
  echo "ok: SIGTERM ended the console in $ended s"
done

echo "== a tmux server stopped while Poll Mode - All Addresses scrolls, then going on"
qm_sim_start --address 0-127
# The protocol on, no polling delay, every poll shown: a screen of output lines scrolls past.
QM_PREPARE="cp $work/QUILLMAR.CFG ."
printf '43211  1Yes   0 1001001\r\n' >"$work/QUILLMAR.CFG"
qm_start 80 25
qm_select_interface
qm_keys Down Down Down
qm_pointer_on "Poll Mode - All Addresses"
qm_keys Enter
qm_wait_for "127-->"
server=$(qm_tmux display-message -p '#{pid}')
before=$(qm_sim_log_count 'rx addressed')
kill -STOP "$server"
sleep 3
during=$(qm_sim_log_count 'rx addressed')
kill -CONT "$server"
# Thousands a second unpaced; a console held up by its terminal would make a few hundred.
[ $((during - before)) -ge 1000 ] ||
  qm_sim_fail "$((during - before)) polls in 3 s with the terminal stopped"
qm_wait_for "Polls:"
qm_keys Escape
qm_wait_for "MAIN MENU"
qm_settled
qm_screen | head -n 3 | grep -q "Quillmarch Test System V1.0" || qm_fail "the title is not whole"
qm_screen_lacks "127-->" || qm_fail "the poll mode's output was left on the menu"
echo "ok: $((during - before)) polls in 3 s with the terminal stopped; the screen whole after"
qm_exit_program
echo "PASS"
