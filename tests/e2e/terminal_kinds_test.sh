# Terminals of every kind: a locale whose character set is not UTF-8 (LC_ALL=C) gets ASCII and the
# terminal's own line drawing, under tmux and GNU screen alike; NO_COLOR draws without colours;
# a terminal type that cannot be used is refused with one line that says why and how to get one.
#   bash terminal_kinds_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
qm_init "$1" terminal-kinds
here=$(cd "$(dirname "$0")" && pwd)
command -v screen >/dev/null || { echo "GNU screen is not installed" >&2; exit 1; }

frame_top="l$(printf 'q%.0s' $(seq 78))k"
frame_bottom="m$(printf 'q%.0s' $(seq 78))j"
title="x Quillmarch Test System V1.0$(printf ' %.0s' $(seq 50))x"

# The bytes above 0x7F the console writes up to its main menu, on a terminal of its own.
high_bytes() {  # locale
  local work=$QM_DIR/raw
  mkdir -p "$work"
  (cd "$work" && LC_ALL=$1 LANG=$1 TERM=xterm-256color QUILLMAR_COM1=$work/none \
    QUILLMAR_COM2=$work/none python3 "$here/pty_terminal.py" --size 80x25 --out "$work/out" \
    'wait:Exit Program' 'keys:\x1b[A\r' -- "$QM_BIN" >/dev/null) || qm_fail "no run under $1"
  LC_ALL=C tr -d '\000-\177' <"$work/out" | wc -c
}

echo "== LC_ALL=C: nothing beyond ASCII is written; under UTF-8 the frames are UTF-8"
QM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e.XXXXXX")
QM_TMPDIRS+=("$QM_DIR")
high=$(high_bytes C)
[ "$high" = 0 ] || qm_fail "$high bytes above 0x7F under LC_ALL=C"
[ "$(high_bytes C.UTF-8)" -gt 0 ] || qm_fail "no UTF-8 under C.UTF-8"

echo "== LC_ALL=C in tmux: the frame in the terminal's line drawing, the keys as ever"
QM_WRAPPER="env LC_ALL=C LANG=C" qm_start 80 25
qm_wait_for "Exit Program"
qm_settled
[ "$(qm_screen | sed -n 1p)" = "$frame_top" ] || qm_fail "row 1 is not the frame's top"
[ "$(qm_screen | sed -n 2p)" = "$title" ] || qm_fail "row 2 is not the title between lines"
[ "$(qm_screen | sed -n 3p)" = "$frame_bottom" ] || qm_fail "row 3 is not the frame's bottom"
# tmux shows which cells are in the line-drawing set by the shift it writes before them.
qm_tmux capture-pane -p -e -t qm | sed -n 1p | grep -q $'\x0e'"lqqq" ||
  qm_fail "the frame is not in the line-drawing set"
qm_keys Down
qm_pointer_on "Continuous Test Mode"
qm_keys Up
qm_exit_program

echo "== LC_ALL=C in GNU screen: the same"
export SCREENDIR=$QM_DIR/screen
mkdir -m 700 "$SCREENDIR"
session="qm-e2e-$$-kinds"
cat >"$QM_DIR/screen-run" <<RUN
cd "$QM_DIR"
export TERM=screen LC_ALL=C LANG=C QUILLMAR_COM1="$QM_DIR/none" QUILLMAR_COM2="$QM_DIR/none"
"$QM_BIN"
echo "exit=\$?" >"$QM_DIR/screen-exit"
RUN
LC_ALL=C LANG=C screen -c /dev/null -S "$session" -d -m bash "$QM_DIR/screen-run"
screen_quit() { screen -S "$session" -X quit >/dev/null 2>&1 || true; }
trap 'screen_quit; qm_cleanup' EXIT
# The session answers once its socket is there, a moment after screen has returned.
screen_up() { screen -S "$session" -X width -w 80 25 >/dev/null 2>&1; }
qm_poll "$QM_TIMEOUT" screen_up || qm_fail "GNU screen did not start its session"
hardcopy() {
  rm -f "$QM_DIR/hardcopy"
  screen -S "$session" -X hardcopy "$QM_DIR/hardcopy" && qm_poll 2 test -s "$QM_DIR/hardcopy"
}
screen_shows() { hardcopy && grep -qF -- "$1" "$QM_DIR/hardcopy"; }
qm_poll "$QM_TIMEOUT" screen_shows "Exit Program" || qm_fail "the console did not start in screen"
frame_drawn() { hardcopy && [ "$(sed -n 1p "$QM_DIR/hardcopy")" = "$frame_top" ] &&
  [ "$(sed -n 2p "$QM_DIR/hardcopy")" = "$title" ] &&
  [ "$(sed -n 3p "$QM_DIR/hardcopy")" = "$frame_bottom" ]; }
qm_poll "$QM_TIMEOUT" frame_drawn || {
  cat "$QM_DIR/hardcopy" >&2
  qm_fail "the frame is not drawn in screen's line drawing"
}
[ "$(LC_ALL=C tr -d '\000-\177' <"$QM_DIR/hardcopy" | wc -c)" = 0 ] ||
  qm_fail "screen shows bytes beyond ASCII"
screen -S "$session" -X stuff $'\e[A\r'
qm_poll "$QM_TIMEOUT" test -s "$QM_DIR/screen-exit" || qm_fail "Exit Program did not end it"
grep -qx "exit=0" "$QM_DIR/screen-exit" || qm_fail "$(cat "$QM_DIR/screen-exit"), expected exit=0"
screen_quit

echo "== NO_COLOR: no colour is set, bold and reverse stay"
# The colours set on the screen (tmux writes its own 39 and 49 to reset them: those are not).
colours() {
  qm_tmux capture-pane -p -e -t qm |
    grep -cE $'\e\\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])(;[0-9;]*)?m' || true
}
QM_WRAPPER="env NO_COLOR=1" qm_start 80 25
qm_wait_for "Exit Program"
qm_settled
[ "$(colours)" = 0 ] || qm_fail "colours under NO_COLOR"
qm_tmux capture-pane -p -e -t qm | grep -q $'\e\\[7m' || qm_fail "no reverse under NO_COLOR"
qm_exit_program
QM_WRAPPER="env NO_COLOR=" qm_start 80 25  # empty: as if not set
qm_wait_for "Exit Program"
qm_settled
[ "$(colours)" -gt 0 ] || qm_fail "no colours with NO_COLOR empty"
qm_exit_program
QM_WRAPPER=""

# One line (wrapped by tmux at 80 columns), exit code 1, the terminal untouched.
refused() {  # expected-text...
  qm_wait_exit
  [ "$QM_EXIT_CODE" = 1 ] || qm_fail "exit code $QM_EXIT_CODE, expected 1"
  qm_modes_restored || qm_fail "the terminal's modes were changed"
  local line
  line=$(qm_tmux capture-pane -p -J -t qm | grep .)
  [ "$(printf '%s\n' "$line" | wc -l)" = 1 ] || qm_fail "not one line: $line"
  for text in "$@"; do
    printf '%s' "$line" | grep -qF -- "$text" || qm_fail "'$text' is not in: $line"
  done
  qm_tmux kill-server
}

echo "== a type with an empty cursor address, one that cannot address it, one not described"
types=$(mktemp -d "${TMPDIR:-/tmp}/qm-types.XXXXXX")
QM_TMPDIRS+=("$types")
printf 'qm-empty-cup|empty cup,\n\tcols#80, lines#25, cup=, clear=\\E[2J,\n' >"$types/types.src"
tic -o "$types" "$types/types.src"
QM_TERM=qm-empty-cup QM_WRAPPER="env TERMINFO=$types" qm_start 80 25
refused "quillmar: cannot use this terminal (TERM=qm-empty-cup): " "cannot address the cursor" \
  "ncurses-term"
QM_WRAPPER=""
QM_TERM=dumb qm_start 80 25
refused "(TERM=dumb): its description cannot address the cursor" "ncurses-term"
QM_TERM=qm-no-such-type qm_start 80 25
refused "(TERM=qm-no-such-type): no description of that type in " "/usr/share/terminfo" \
  "apt-get install ncurses-term"
QM_WRAPPER="env -u TERM" qm_start 80 25
refused "TERM names no terminal type"
echo "PASS"
