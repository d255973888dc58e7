# The console with COM1 at the simulated reader: the settings screen switches the 485/422
# protocol on, Save Settings writes it to QUILLMAR.CFG, and nothing reaches the line meanwhile
# (no port is open while the menu or the settings screen runs).
#   bash sim_settings_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" sim-settings

qm_sim_start --address 1 --scan-every 200
qm_start 80 25
qm_wait_for "MAIN MENU"

echo "== Select Interface, down to the protocol, F1 switches it on"
qm_keys Enter
qm_wait_for "CURRENT INTERFACE SETTINGS"
qm_wait_for "485/422 Protocol :No"
qm_keys Down Down Down Down Down Down
qm_wait_for "<F1>  Toggle Option    <ESC>  Main Menu"
qm_keys F1
qm_wait_for "485/422 Protocol :Yes"

echo "== Esc, Save Settings"
qm_keys Escape
qm_wait_for "MAIN MENU"
qm_keys Down Down Down Down Down Down
qm_poll "$QM_TIMEOUT" sh -c "tmux -u -L '$QM_SOCKET' capture-pane -p -t qm | grep -q 'Save Settings.*<---'" ||
  qm_fail "pointer not on Save Settings"
qm_keys Enter
saved() { printf '43211  1Yes 100 1001001\r\n' | cmp -s - "$QM_DIR/QUILLMAR.CFG"; }
qm_poll "$QM_TIMEOUT" saved || {
  od -c "$QM_DIR/QUILLMAR.CFG" >&2 || true
  qm_fail "QUILLMAR.CFG does not hold the protocol switched on"
}

echo "== Exit Program"
qm_exit_program

# The reader produced bar codes all along but heard nothing from the console.
qm_sim_log_wait "bar code \"0000000002\" queued"
[ "$(qm_sim_log_count " rx ")" = 0 ] || qm_sim_fail "the console sent bytes while no mode ran"
qm_sim_stop
[ "$QM_SIM_EXIT_CODE" = 0 ] || qm_fail "quillmar-sim exit code $QM_SIM_EXIT_CODE"
echo "PASS"
