# The console in a real terminal: start-up, the main menu, Save Settings, Exit Program, the
# size notice of a terminal that is too small, and the ends by SIGTERM and by a fatal error.
#   bash startup_test.sh <quillmar binary> [build dir]
source "$(dirname "$0")/lib.sh"
qm_init "$1" startup

menu_items=("Select Interface" "Continuous Test Mode" "Poll Mode - Current Address"
  "Poll Mode - All Addresses" "Terminal Mode" "Command Test Mode" "Save Settings"
  "Hardware Test" "Exit Program")

expect_menu() {
  qm_wait_for "MAIN MENU"
  qm_wait_for "Quillmarch Test System V1.0"
  local item
  for item in "${menu_items[@]}"; do qm_screen_has "$item" || qm_fail "menu item \"$item\" missing"; done
}

settings_saved() { printf '43211  1No  100 1001001\r\n' | cmp -s - "$QM_DIR/QUILLMAR.CFG"; }

echo "== start-up, Save Settings, Exit Program at 80 x 25"
qm_start 80 25
expect_menu
qm_pointer_is "Select Interface" || qm_fail "pointer not on the first item"
qm_keys Down Down Down Down Down Down
qm_pointer_on "Save Settings"
qm_keys Enter
qm_poll "$QM_TIMEOUT" settings_saved || {
  od -c "$QM_DIR/QUILLMAR.CFG" >&2 || true
  qm_fail "QUILLMAR.CFG not written with the default line"
}
qm_exit_program
qm_modes_restored || qm_fail "the terminal's modes were not given back"
qm_poll "$QM_TIMEOUT" qm_screen_blank || qm_fail "the screen was not left cleared"

echo "== a terminal of 80 x 24 shows the size notice until it is resized"
qm_start 80 24
qm_wait_for "Quillmarch console needs a terminal of at least 80 x 25; this one is 80 x 24."
qm_screen_lacks "MAIN MENU" || qm_fail "the menu shows in a terminal too small"
qm_resize 80 25
expect_menu
qm_exit_program

echo "== SIGTERM gives the terminal back and ends with 143 (TERM=tmux-256color)"
QM_TERM=tmux-256color qm_start 80 25
expect_menu
pid=$(qm_console_pid) || qm_fail "no console process"
kill -TERM "$pid"
qm_wait_exit
[ "$QM_EXIT_CODE" = 143 ] || qm_fail "exit code $QM_EXIT_CODE, expected 143"
qm_modes_restored || qm_fail "the terminal's modes were not given back"
qm_poll "$QM_TIMEOUT" qm_screen_blank || qm_fail "the screen was not left cleared"

echo "== a fatal file error (Save over a read-only file) gives the terminal back, then reports"
read_only_settings() {
  printf '21122 45Yes 25015003140\r\n' >QUILLMAR.CFG
  chmod 444 QUILLMAR.CFG
}
QM_PREPARE=read_only_settings qm_start 80 25
expect_menu
qm_keys Down Down Down Down Down Down
qm_pointer_on "Save Settings"
qm_keys Enter
qm_wait_exit
[ "$QM_EXIT_CODE" = 13 ] || qm_fail "exit code $QM_EXIT_CODE, expected 13 (EACCES)"
qm_modes_restored || qm_fail "the terminal's modes were not given back"
qm_screen | head -1 | grep -q "^Runtime error 13 at .*\.$" || qm_fail "no report on the cleared screen"
[ -z "$(qm_screen | tail -n +2 | tr -d ' \n')" ] || qm_fail "the screen was not cleared"
printf '21122 45Yes 25015003140\r\n' | cmp -s - "$QM_DIR/QUILLMAR.CFG" || qm_fail "the file changed"
[ "$(stat -c %a "$QM_DIR/QUILLMAR.CFG")" = 444 ] || qm_fail "the file's mode changed"

echo "PASS"
