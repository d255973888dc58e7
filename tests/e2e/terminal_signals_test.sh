# Every signal that ends the console by default gives the terminal back first: the requests to
# end with 128 + the signal, the crashes by the signal itself (a core is left where the system
# writes one). SIGPIPE is ignored. A stop and a continue take the terminal back in the
# console's modes and redraw the whole screen; a stop from the terminal (SIGTSTP) gives the
# terminal back first. The console's own terminal is no serial port. A
# terminal that cannot address the cursor, and a refused command line, are one line and an exit
# code.
#   bash terminal_signals_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
qm_init "$1" terminal-signals

cursor_shown() { [ "$(qm_tmux display -p -t qm '#{cursor_flag}')" = 1 ]; }
no_colours() { ! qm_tmux capture-pane -p -e -t qm | grep -q $'\e'; }

terminal_given_back() {  # the checks after every end by a signal
  qm_modes_restored || qm_fail "the terminal's modes were not given back"
  cursor_shown || qm_fail "the cursor was left hidden"
  no_colours || qm_fail "colours were left on the screen"
  qm_screen_lacks "MAIN MENU" || qm_fail "the console's screen was left"
}

for signal in QUIT USR1 USR2 ALRM VTALRM PROF XCPU XFSZ IO PWR RTMIN RTMAX; do
  echo "== SIG$signal gives the terminal back and ends with 128 + the signal"
  qm_start 80 25
  qm_wait_for "MAIN MENU"
  pid=$(qm_console_pid) || qm_fail "no console process"
  kill "-$signal" "$pid"
  qm_wait_exit
  expected=$((128 + $(kill -l "$signal")))
  [ "$QM_EXIT_CODE" = "$expected" ] || qm_fail "exit code $QM_EXIT_CODE, expected $expected"
  terminal_given_back
  qm_poll "$QM_TIMEOUT" qm_screen_blank || qm_fail "the screen was not left cleared"
  qm_tmux kill-server
done

# A core is looked for only where the system writes it into the current directory.
core_pattern=$(cat /proc/sys/kernel/core_pattern 2>/dev/null || echo "|")
for signal in SEGV BUS FPE ILL ABRT; do
  echo "== SIG$signal gives the terminal back, then ends by the signal"
  QM_CORE_LIMIT=unlimited qm_start 80 25
  qm_wait_for "MAIN MENU"
  pid=$(qm_console_pid) || qm_fail "no console process"
  kill "-$signal" "$pid"
  qm_wait_exit
  expected=$((128 + $(kill -l "$signal")))
  [ "$QM_EXIT_CODE" = "$expected" ] || qm_fail "exit code $QM_EXIT_CODE, expected $expected"
  terminal_given_back
  if [ "${core_pattern#|}" = "$core_pattern" ] && [ "${core_pattern#/}" = "$core_pattern" ]; then
    ls "$QM_DIR" | grep -q '^core' || qm_fail "no core was left"
  fi
  qm_tmux kill-server
done

echo "== SIGPIPE is ignored"
qm_start 80 25
qm_wait_for "MAIN MENU"
pid=$(qm_console_pid) || qm_fail "no console process"
kill -PIPE "$pid"
qm_keys Down
qm_poll "$QM_TIMEOUT" qm_pointer_is "Continuous Test Mode" || qm_fail "the console stopped answering"
qm_keys Up Up Enter
qm_wait_exit
[ "$QM_EXIT_CODE" = 0 ] || qm_fail "exit code $QM_EXIT_CODE, expected 0"

# After a continue: the screen is redrawn, keys are read raw again, and Exit Program ends the
# console with exit code 0 and the terminal's modes given back.
back_redrawn_raw_then_exit() {
  qm_wait_for "Quillmarch Test System V1.0"
  qm_wait_for "Exit Program"
  qm_keys Down  # answered at once only in the console's raw modes
  qm_poll "$QM_TIMEOUT" qm_pointer_is "Continuous Test Mode" || qm_fail "keys are not read raw again"
  qm_keys Up Up Enter
  qm_wait_exit
  [ "$QM_EXIT_CODE" = 0 ] || qm_fail "exit code $QM_EXIT_CODE, expected 0"
  qm_modes_restored || qm_fail "the terminal's modes were not given back"
}

echo "== after SIGSTOP, a shell's use of the terminal and SIGCONT the console is back whole"
qm_start 80 25
qm_wait_for "MAIN MENU"
pid=$(qm_console_pid) || qm_fail "no console process"
kill -STOP "$pid"
stopped() { [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ]; }
qm_poll "$QM_TIMEOUT" stopped || qm_fail "the console did not stop"
tty=$(qm_tmux display -p -t qm '#{pane_tty}')
stty sane <"$tty"  # what a shell does with the terminal it gets back
printf '\033[0m\033[H\033[2J$ shell lines over the console\n$ fg\n' >"$tty"
qm_wait_for "shell lines over the console"
kill -CONT "$pid"
qm_wait_gone "shell lines over the console"
back_redrawn_raw_then_exit

echo "== SIGTSTP gives the terminal back and stops; SIGCONT takes it again, redrawn"
# A stop from the terminal stops only a process that a shell can continue: the console runs as
# the foreground job of a small job-control shell, which notes the stop.
jobs=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-jobs.XXXXXX")
QM_TMPDIRS+=("$jobs")
cat >"$jobs/job.py" <<'PY'
import os, signal, sys
notes, program = sys.argv[1], sys.argv[2:]
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(program[0], program)
try:
    os.setpgid(pid, pid)
except PermissionError:
    pass  # the child has set its own group and gone on to exec already
with open(notes + ".pid", "w") as f:
    f.write("%d\n" % pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        with open(notes, "a") as f:
            f.write("stopped by %d\n" % os.WSTOPSIG(status))
        continue
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpgrp())
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
PY
QM_WRAPPER="python3 $jobs/job.py $jobs/stops" qm_start 80 25
qm_wait_for "MAIN MENU"
qm_poll "$QM_TIMEOUT" test -s "$jobs/stops.pid" || qm_fail "no console process"
pid=$(cat "$jobs/stops.pid")
tty=$(qm_tmux display -p -t qm '#{pane_tty}')
kill -TSTP "$pid"
qm_poll "$QM_TIMEOUT" stopped || qm_fail "the console did not stop"
grep -qx "stopped by $(kill -l TSTP)" "$jobs/stops" || qm_fail "not stopped by SIGTSTP"
[ "$(stty -g <"$tty")" = "$(cat "$QM_DIR/.modes-before")" ] ||
  qm_fail "the terminal's modes were not given back at the stop"
qm_poll "$QM_TIMEOUT" qm_screen_blank || qm_fail "the screen was not left cleared at the stop"
cursor_shown || qm_fail "the cursor was left hidden at the stop"
no_colours || qm_fail "colours were left on the screen at the stop"
kill -CONT "$pid"
back_redrawn_raw_then_exit
[ "$(grep -c . "$jobs/stops")" = 1 ] || qm_fail "stopped more than once"
qm_tmux kill-server

for own in /dev/stdin /proc/self/fd/0 tty; do
  [ "$own" = tty ] && own='$(tty)'
  echo "== the console's own terminal as COM1 ($own) is refused like a missing port"
  QM_COM1=$own qm_start 80 25
  qm_wait_for "MAIN MENU"
  qm_keys Enter
  qm_wait_for "CURRENT INTERFACE SETTINGS"
  qm_keys Escape
  qm_wait_for "MAIN MENU"
  qm_keys Down Down Down Down
  qm_poll "$QM_TIMEOUT" qm_pointer_is "Terminal Mode" || qm_fail "pointer not on Terminal Mode"
  qm_keys Enter
  qm_wait_for "Comm port failure - hit any key"
  qm_keys Space
  qm_wait_for "MAIN MENU"
  qm_poll "$QM_TIMEOUT" qm_pointer_is "Select Interface" || qm_fail "pointer not back on top"
  qm_keys Up Enter
  qm_wait_exit
  [ "$QM_EXIT_CODE" = 0 ] || qm_fail "exit code $QM_EXIT_CODE, expected 0"
  qm_modes_restored || qm_fail "the terminal's modes were changed"
  qm_tmux kill-server
done

echo "== TERM=dumb is refused with one line and exit 1, the terminal untouched"
QM_TERM=dumb qm_start 80 25
qm_wait_exit
[ "$QM_EXIT_CODE" = 1 ] || qm_fail "exit code $QM_EXIT_CODE, expected 1"
qm_modes_restored || qm_fail "the terminal's modes were changed"
# One line, which tmux wraps at 80 columns: joined again, with the reason after the type.
[ "$(qm_tmux capture-pane -p -J -t qm | grep -c .)" = 1 ] || qm_fail "not one line"
qm_tmux capture-pane -p -J -t qm | head -1 |
  grep -q "^quillmar: cannot use this terminal (TERM=dumb): its description cannot address" ||
  qm_fail "not the refusal"

echo "== refused command lines: one line on standard error, exit 2"
refused() {  # expected-line arguments...
  local expected=$1 code=0 err
  shift
  err=$("$QM_BIN" "$@" 2>&1 >/dev/null </dev/null) || code=$?
  [ "$code" = 2 ] || qm_fail "exit code $code for $*, expected 2"
  [ "$err" = "$expected" ] || qm_fail "refusal '$err', expected '$expected'"
}
refused "quillmar: unknown argument '--bogus' (try --help)" --help --bogus
refused "quillmar: unknown argument 'extra' (try --help)" --version extra
refused "quillmar: option given twice: '--version' (try --help)" --version --version
huge=$(printf '\033%.0s' $(seq 1 2000))$(head -c 100000 /dev/zero | tr '\0' x)
code=0
err=$("$QM_BIN" "$huge" 2>&1 >/dev/null </dev/null) || code=$?
[ "$code" = 2 ] || qm_fail "exit code $code for a huge argument, expected 2"
[ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || qm_fail "the refusal is not one line"
[ "${#err}" -lt 400 ] || qm_fail "the refusal is ${#err} bytes long"
printf '%s' "$err" | grep -q $'\e' && qm_fail "an escape reached the terminal"
echo "PASS"
