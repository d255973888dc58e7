# COM1 behind Debian's ser2net on 127.0.0.1, the console in a real terminal, its connector the
# simulated reader's device with readers at 1, 5 and 127: Poll Mode - All Addresses over
# 000-127 through rfc2217:// (127 answers only because the 0xFF of its poll is doubled) with the
# capture's open line, the acknowledged settings and the round trip; ser2net stopped and started
# again mid-poll (device gone, device back, the counting resumes without a key); Terminal Mode
# typing and receiving and a command page; the same poll through tcp:// with its warning; the
# status line of a port behind a device server; a survey without a terminal through rfc2217://
# and one whose server is not there; and 4800 baud taken by the far pseudo-terminal.
#   bash network_port_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/ser2net.sh"
qm_init "$1" network-port

config_dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-config.XXXXXX")
QM_TMPDIRS+=("$config_dir")
# 9600 8N1, unit address 5, protocol on, polling delay 0, poll time-out 50, range 000 thru 127.
printf '43211  5Yes   0  501001\r\n' >"$config_dir/QUILLMAR.CFG"
QM_PREPARE="cp $config_dir/QUILLMAR.CFG ."

log_fail() {  # message: with the end of the capture
  echo "---- capture (last lines) ----" >&2
  tail -n 30 "$QM_DIR/line.log" >&2 2>/dev/null || true
  echo "---- ser2net ----" >&2
  cat "$QM_SER2NET_DIR/log" >&2 2>/dev/null || true
  qm_sim_fail "$*"
}

polls() { qm_screen | sed -n 's/.*Polls: *\([0-9]*\) Timeouts.*/\1/p'; }
polls_reach() { [ "$(polls)" -ge "$1" ] 2>/dev/null; }
log_has() { grep -qF -- "$1" "$QM_DIR/line.log" 2>/dev/null; }
log_count() { grep -cE -- "$1" "$QM_DIR/line.log" 2>/dev/null || true; }

start_polling_all() {
  qm_keys Down Down Down
  qm_pointer_on "Poll Mode - All Addresses"
  qm_keys Enter
  qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 127"
}

# Two cycles of polls, and a reply of each reader (127's poll begins with 0xFF).
poll_two_cycles() {  # url
  start_polling_all
  qm_poll 60 polls_reach 256 || log_fail "fewer than two cycles of polls through $1"
  local a
  for a in 001 005 127; do
    [ "$(log_count " RX (DATA|EMPTY) a=$a ")" -ge 1 ] || log_fail "no reply of $a through $1"
  done
}

qm_sim_start --address 1,5,127 --scan BC1
qm_ser2net_start rfc2217
url=$QM_SER2NET_URL
where=127.0.0.1:$QM_SER2NET_PORT

QM_COM1=$url QM_ARGS="--capture line.log" qm_start 160 27
qm_select_interface
echo "== rfc2217://: Command Test Mode, F1 with 07 and its reply"
qm_sim_command_page_f1

echo "== Terminal Mode: typed bytes reach the reader, its reply the screen"
qm_sim_terminal_keys

echo "== Poll Mode - All Addresses over 000-127"
poll_two_cycles "$url"
log_has "# open: COM1 $url -> $where 9600 8N1 Poll Mode - All Addresses (acknowledged 9600 8N1)" ||
  log_fail "no open line with the acknowledged settings"
grep -qE '^# network: round trip [0-9]+\.[0-9] ms$' "$QM_DIR/line.log" || log_fail "no round trip"
log_has "# rs485: server" || log_fail "the direction is not the server's"
qm_screen | grep -qF "COM1 $url -> $where  9600 8N1  rs485: server" ||
  log_fail "the status line does not show the port behind the server"
qm_screen | grep -qE "network: acknowledged 9600 8N1, round trip [0-9]+\.[0-9] ms" ||
  log_fail "the status line does not show what the server acknowledged"

echo "== ser2net stopped and started again mid-poll: the counting resumes without a key"
qm_ser2net_stop
qm_poll 10 log_has "# device gone" || log_fail "no device gone"
before=$(log_count " RX (DATA|EMPTY) a=005 ")
qm_ser2net_start rfc2217
qm_poll 10 log_has "# device back: $url -> $where" || log_fail "no device back"
qm_poll 20 eval '[ "$(log_count " RX (DATA|EMPTY) a=005 ")" -gt "$before" ]' ||
  log_fail "no reply of 005 after the server came back"
qm_exit_program Escape
[ "$QM_EXIT_CODE" = 0 ] || log_fail "exit code $QM_EXIT_CODE"

echo "== tcp://: the same poll, the server's settings said once"
qm_ser2net_start raw
QM_COM1=$QM_SER2NET_URL QM_ARGS="--capture line.log" qm_start 80 25
qm_select_interface
poll_two_cycles "$QM_SER2NET_URL"
log_has "# open: COM1 $QM_SER2NET_URL -> $where 9600 8N1 Poll Mode - All Addresses" ||
  log_fail "no open line for tcp://"
[ "$(log_count "^# warning: raw TCP: line settings and modem lines are the server's$")" = 1 ] ||
  log_fail "the raw TCP warning is not there once"
qm_exit_program Escape

echo "== runs without a terminal: a survey through rfc2217://, a URL nobody answers"
qm_ser2net_start rfc2217
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-run.XXXXXX")
QM_TMPDIRS+=("$run_dir")
code=0
timeout 60 "$QM_BIN" --com1 "$QM_SER2NET_URL" --settings "$config_dir/QUILLMAR.CFG" --survey \
  --range 0-9 --tries 1 --expect 1,5 --report "$run_dir/s.json" --capture "$run_dir/s.log" \
  </dev/null >"$run_dir/out" 2>"$run_dir/err" || code=$?
[ "$code" = 0 ] || log_fail "survey through $QM_SER2NET_URL: exit $code ($(cat "$run_dir/err"))"
[ "$(jq -r '.port.path, .port.device, ([.addresses[].address]|tostring)' "$run_dir/s.json" |
  tr '\n' ' ')" = "$QM_SER2NET_URL $where [1,5] " ] ||
  log_fail "survey report: $(head -c 300 "$run_dir/s.json")"
grep -qF "# open: COM1 $QM_SER2NET_URL -> $where 9600 8N1 Bus Survey (acknowledged 9600 8N1)" \
  "$run_dir/s.log" || log_fail "survey's open line: $(grep '^# open' "$run_dir/s.log")"
grep -q '^# network: round trip [0-9.]* ms$' "$run_dir/s.log" || log_fail "survey's round trip"
# A server that is not there: the network line's cause, in the report and once at the end, 3.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
code=0
timeout 60 "$QM_BIN" --com1 "tcp://127.0.0.1:$closed" --settings "$config_dir/QUILLMAR.CFG" \
  --survey --range 0-9 --expect 1 --report "$run_dir/f.json" </dev/null >"$run_dir/out" \
  2>"$run_dir/err" || code=$?
[ "$code" = 3 ] || log_fail "survey of a closed port: exit $code, not 3"
[ "$(cat "$run_dir/err")" = \
  "quillmar: COM1 tcp://127.0.0.1:$closed: 127.0.0.1:$closed: Connection refused" ] ||
  log_fail "closed port's cause: $(cat "$run_dir/err")"
[ "$(jq -r .port_problem "$run_dir/f.json")" = \
  "could not be opened: 127.0.0.1:$closed: Connection refused" ] ||
  log_fail "closed port's report: $(jq -c .port_problem "$run_dir/f.json")"

echo "== rfc2217:// at 4800 baud: the far pseudo-terminal takes the baud rate"
qm_ser2net_start rfc2217
printf '33211  5Yes   0  501001\r\n' >"$config_dir/QUILLMAR.CFG"
QM_COM1=$QM_SER2NET_URL QM_ARGS="--capture line.log" qm_start 80 25
qm_select_interface
qm_keys Down Down Down Down
qm_pointer_on "Terminal Mode"
qm_keys Enter
qm_wait_for "QUILLMARCH TERMINAL MODE"
qm_poll 10 log_has "(acknowledged 4800 8N1)" || log_fail "4800 not acknowledged"
# tcgetattr on the reader's side of the line: what ser2net set on the device.
speed=$(python3 -c 'import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(termios.tcgetattr(fd)[5] == termios.B4800)' "$(readlink -f "$QM_SER2NET_DEVICE")")
[ "$speed" = True ] || log_fail "the far pseudo-terminal is not at 4800 baud"
qm_exit_program Escape
echo "ok: both URL forms poll 1, 5 and 127 through ser2net, a restart is a replug, the modes talk"
