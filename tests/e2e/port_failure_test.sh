# A port that fails to open says why, outside the console's 80 x 25 screen: the screen shows
# "Comm port failure - hit any key" as ever, the status line the cause in place of the device
# (and row 27 the failure whole, the latest notice), the capture an "# open failed:" line, and standard error one line per port at the end. A
# character device that is no tty (/dev/zero, /dev/null) is refused without being opened: the
# console runs under strace, with every open of those two made to fail by injection, and the
# trace must show that none was tried.
#   bash port_failure_test.sh <quillmar binary> <build dir>
# Exit 77 (skipped) where this machine does not allow tracing.
source "$(dirname "$0")/lib.sh"
qm_init "$1" port-failure
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "SKIP: tracing is not allowed here"; exit 77; }

row() { qm_screen | sed -n "${1}p"; }
row_is() { [ "$(row "$1")" = "$2" ]; }
expect_row() {  # row text
  qm_poll "$QM_TIMEOUT" row_is "$1" "$2" || qm_fail "row $1 is '$(row "$1")', expected '$2'"
}

for device in /dev/zero /dev/null; do
  echo "== COM1 $device"
  trace=$(mktemp "${TMPDIR:-/tmp}/qm-port-failure.XXXXXX")
  QM_TMPDIRS+=("$trace")
  QM_WRAPPER="strace -f -qq -o $trace -e trace=open,openat,openat2,creat"
  QM_WRAPPER+=" -e inject=open,openat,openat2,creat:error=EACCES -P /dev/zero -P /dev/null"
  QM_ARGS="--com1 $device --capture line.log"
  qm_start 80 27
  qm_select_interface
  expect_row 26 "COM1 $device -> $device  9600 8N1"
  row_is 27 "" || qm_fail "row 27 is '$(row 27)' before any failure"
  qm_keys Down Down Down Down
  qm_pointer_on "Terminal Mode"
  qm_keys Enter
  qm_wait_for "Comm port failure - hit any key"
  expect_row 26 "COM1 $device: not a tty  9600 8N1"
  expect_row 27 "COM1 $device: not a tty"
  qm_keys x
  qm_wait_for "MAIN MENU"
  qm_exit_program
  qm_screen_has "quillmar: COM1 $device: not a tty" || qm_fail "no line on standard error"
  [ "$(qm_screen | grep -c '^quillmar: COM')" = 1 ] || qm_fail "not one line per port that failed"
  grep -qxF "# open failed: COM1 $device Terminal Mode: not a tty" "$QM_DIR/line.log" ||
    qm_fail "no '# open failed' line in the capture: $(cat "$QM_DIR/line.log")"
  if grep -E '(^|[^a-z_])(open|openat|openat2|creat)\(' "$trace" >&2; then
    qm_fail "$device was opened"
  fi
done
QM_WRAPPER="" QM_ARGS=""
echo "PASS"
