# Harness of the end-to-end tests: the built console in a tmux server of its own, keys by
# send-keys, the screen by capture-pane.
#
#   source "$(dirname "$0")/lib.sh"
#   qm_init "$1" my-test      # the quillmar binary, a short name of the test
#   qm_start                  # 80 x 25; qm_start 80 24 for another size
#   qm_wait_for "MAIN MENU"
#   qm_keys Down Enter
#   qm_exit_program Escape    # back to the menu, Exit Program, exit code 0
#
# Each qm_start runs the console in a fresh tmux server (socket qm-e2e-<pid>-<name>-<n>) in a
# fresh temporary directory ($QM_DIR, the console's current directory). QUILLMAR_COM1 and
# QUILLMAR_COM2 are $QM_COM1 and $QM_COM2 when the caller sets them, otherwise paths that do
# not exist. TERM inside is $QM_TERM (default xterm-256color). $QM_PREPARE, when set, is a
# command run in $QM_DIR before the console starts (to place files there). $QM_CORE_LIMIT, when
# set, is the console's core file size limit (ulimit -c). $QM_ARGS, when set, are the console's
# arguments (split at blanks). $QM_WRAPPER, when set, is a command the console is started
# under (such as strace with its options). Everything is removed on exit.

set -euo pipefail
export LC_ALL=C.UTF-8

QM_BIN=""
QM_NAME=""
QM_SOCKET=""
QM_DIR=""
QM_EXIT_CODE=""
QM_RUNS=0
QM_TMPDIRS=()
QM_SOCKETS=()
: "${QM_TERM:=xterm-256color}"
: "${QM_TIMEOUT:=10}"

qm_init() {  # quillmar-binary test-name
  QM_BIN=$(readlink -f "$1")
  QM_NAME=$2
  [ -x "$QM_BIN" ] || { echo "not an executable: $1" >&2; exit 1; }
  command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }
  trap qm_cleanup EXIT
}

qm_tmux() { tmux -u -L "$QM_SOCKET" "$@"; }

qm_start() {  # [columns] [rows]
  local columns=${1:-80} rows=${2:-25}
  QM_RUNS=$((QM_RUNS + 1))
  QM_SOCKET="qm-e2e-$$-$QM_NAME-$QM_RUNS"
  QM_SOCKETS+=("$QM_SOCKET")
  QM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e.XXXXXX")
  QM_TMPDIRS+=("$QM_DIR")
  QM_EXIT_CODE=""
  if [ -n "${QM_PREPARE:-}" ]; then (cd "$QM_DIR" && $QM_PREPARE); fi
  local com1=${QM_COM1:-$QM_DIR/no-such-com1} com2=${QM_COM2:-$QM_DIR/no-such-com2}
  printf 'set -g status off\nset -g default-size %sx%s\n' "$columns" "$rows" >"$QM_DIR/.tmux.conf"
  # The pane runs the console, notes its exit code and stays, so the screen it left is seen.
  cat >"$QM_DIR/.run" <<RUN
cd "$QM_DIR"
export TERM="$QM_TERM" LANG=C.UTF-8 LC_ALL=C.UTF-8
export QUILLMAR_COM1="$com1" QUILLMAR_COM2="$com2"
stty -g >"$QM_DIR/.modes-before"
${QM_CORE_LIMIT:+ulimit -c $QM_CORE_LIMIT}
${QM_WRAPPER:-} "$QM_BIN" ${QM_ARGS:-}
code=\$?
stty -g >"$QM_DIR/.modes-after"
echo "exit=\$code" >"$QM_DIR/.exit"
exec sleep 3600
RUN
  tmux -u -L "$QM_SOCKET" -f "$QM_DIR/.tmux.conf" new-session -d -s qm -x "$columns" \
    -y "$rows" -c "$QM_DIR" "bash $QM_DIR/.run"
}

qm_keys() { qm_tmux send-keys -t qm "$@"; }

qm_screen() { qm_tmux capture-pane -p -t qm; }

qm_resize() { qm_tmux resize-window -t qm -x "$1" -y "$2"; }

qm_fail() {  # message: prints it with the screen and ends the test
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  qm_screen >&2 || true
  echo "----------------" >&2
  exit 1
}

# Polls until `test-command` succeeds, for at most timeout seconds.
qm_poll() {  # timeout command...
  local timeout=$1
  shift
  local deadline=$((SECONDS + timeout))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

qm_screen_has() { qm_screen | grep -qF -- "$1"; }
qm_screen_lacks() { ! qm_screen_has "$1"; }

qm_wait_for() {  # text [timeout]
  qm_poll "${2:-$QM_TIMEOUT}" qm_screen_has "$1" || qm_fail "\"$1\" did not appear"
}

qm_wait_gone() {  # text [timeout]
  qm_poll "${2:-$QM_TIMEOUT}" qm_screen_lacks "$1" || qm_fail "\"$1\" did not go away"
}

qm_pointer_is() { qm_screen | grep -q -- "$1 *<---"; }  # menu or sub-menu item

qm_pointer_on() {  # menu or sub-menu item: waits for the pointer on it
  qm_poll "$QM_TIMEOUT" qm_pointer_is "$1" || qm_fail "pointer not on $1"
}

qm_exited() { [ -s "$QM_DIR/.exit" ]; }

qm_wait_exit() {  # [timeout]: sets QM_EXIT_CODE
  qm_poll "${1:-$QM_TIMEOUT}" qm_exited || qm_fail "the console did not end"
  QM_EXIT_CODE=$(sed -n 's/^exit=//p' "$QM_DIR/.exit")
}

# Opening the settings screen once selects the interface: from the main menu, Enter, the
# settings screen, Escape, and the menu again with its pointer on "Select Interface".
qm_select_interface() {
  qm_wait_for "MAIN MENU"
  qm_pointer_on "Select Interface"
  qm_keys Enter
  qm_wait_for "CURRENT INTERFACE SETTINGS"
  qm_keys Escape
  qm_wait_for "MAIN MENU"
  qm_pointer_on "Select Interface"
}

# The usual end of a test: `keys` (when given, such as Escape) lead back to the main menu, whose
# pointer stands on "Select Interface" after every return; Up to "Exit Program", Enter, and the
# console ends with exit code 0.
qm_exit_program() {  # [keys...]
  [ "$#" -eq 0 ] || qm_keys "$@"
  qm_wait_for "MAIN MENU"
  qm_pointer_on "Select Interface"
  qm_keys Up Enter
  qm_wait_exit
  [ "$QM_EXIT_CODE" = 0 ] || qm_fail "exit code $QM_EXIT_CODE, expected 0"
}

# The console's process id (a child of the shell in the pane).
qm_console_pid() { pgrep -P "$(qm_tmux display-message -p -t qm '#{pane_pid}')" -x quillmar; }

# After qm_wait_exit: the terminal's modes are those from before the console started.
qm_modes_restored() { cmp -s "$QM_DIR/.modes-before" "$QM_DIR/.modes-after"; }

# Waits until two looks at the screen 0.2 s apart are the same: a screen is written in one piece,
# but the terminal may still be taking it in when the first text of it shows.
qm_settled() {
  local before after deadline=$((SECONDS + QM_TIMEOUT))
  before=$(qm_screen)
  while :; do
    sleep 0.2
    after=$(qm_screen)
    [ "$after" != "$before" ] || return 0
    [ "$SECONDS" -lt "$deadline" ] || qm_fail "the screen did not settle"
    before=$after
  done
}

qm_screen_blank() { [ -z "$(qm_screen | tr -d ' \n')" ]; }

qm_cleanup() {
  local socket dir
  for socket in "${QM_SOCKETS[@]}"; do
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"  # the server may leave its socket behind
  done
  for dir in "${QM_TMPDIRS[@]}"; do rm -rf "$dir"; done
}
