# The runs without a terminal against quillmar-sim on a pseudo-terminal: a survey finds exactly
# the simulated addresses within its bound; each exit status and their precedence; the reports
# read by their real consumers (prove, xmllint with XPath, jq, promtool, the node exporter's
# textfile collector on 127.0.0.1, headless Chromium); a check's pcapng read by tshark; a run
# under setsid with no terminal.
#   bash unattended_runs_test.sh <quillmar binary> <build dir>
set -euo pipefail
export LC_ALL=C.UTF-8
quillmar=$(readlink -f "$1")
build=$(readlink -f "$2")
lua=$(cd "$(dirname "$0")/../../contrib/wireshark" && pwd)/quillmar.lua
sim=$build/quillmar-sim
scratch=$(mktemp -d /tmp/qm-runs-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$scratch"

# A simulated reader at `link` answering `addresses`; its pid in $sim_pid.
start_sim() {  # link addresses [options...]
  local link=$1 addresses=$2
  shift 2
  "$sim" --link "$link" --address "$addresses" --log "$scratch/$link.log" "$@" >/dev/null &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 100); do [ -L "$link" ] && return 0; sleep 0.05; done
  fail "quillmar-sim made no link $link"
}
stop_sim() { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }

# The settings: 9600 8N1, protocol on, delay and time-out as given, speed 1, range 000-127.
settings() {  # file delay timeout
  printf '43211  1Yes%4d%4d1001\r\n' "$2" "$3" >"$1"
}

run() {  # expected-exit what args...: runs quillmar, its output in out/err
  local want=$1 what=$2 code=0
  shift 2
  timeout 60 "$quillmar" "$@" >out 2>err </dev/null || code=$?
  [ "$code" -eq "$want" ] || fail "$what: exit $code, not $want ($(tr '\n' ' ' <err))"
}

# --- The survey: exactly the simulated addresses, within its bound -------------------------
settings quick.cfg 0 20
start_sim reader 3,17,126
start=$(date +%s%N)
run 0 "survey" --com1 reader --settings quick.cfg --survey --tries 2 --report s.tap \
  --report s.xml --report s.json --report s.html --metrics s.prom
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
# 2 x 128 x ((0 + 20) x 1 + 4 bytes at 9600 8N1, 4.17 ms) + 1 s
bound_ms=$((2 * 128 * (20 + 5) + 1000))
[ "$elapsed_ms" -le "$bound_ms" ] || fail "the survey took $elapsed_ms ms, bound $bound_ms"
echo "survey of 000-127, 2 passes: $elapsed_ms ms (bound $bound_ms)"
grep -q '^survey COM1 000-127: 3 of 128 answered (003 017 126); expected missing: none; PASS$' out ||
  fail "survey summary: $(tail -1 out)"
[ "$(grep -c '^[0-9][0-9][0-9] ' out)" -eq 3 ] || fail "survey table: $(cat out)"

prove -e cat s.tap >prove.out 2>&1 || fail "prove on the TAP report: $(cat prove.out)"
grep -q '^Result: PASS' prove.out || fail "prove: $(cat prove.out)"
[ "$(xmllint --xpath 'count(//testsuite/testcase)' s.xml)" = 3 ] || fail "JUnit testcases"
[ "$(xmllint --xpath 'count(//failure)' s.xml)" = 0 ] || fail "JUnit failures in a pass"
[ "$(xmllint --xpath 'string(//testsuite/testcase[2]/@name)' s.xml)" = "address 017" ] ||
  fail "JUnit second testcase"
[ "$(jq -c '[.addresses[].address]' s.json)" = "[3,17,126]" ] || fail "JSON addresses"
[ "$(jq -r '.kind, .complete, .exit, .port.name, (.range|tostring)' s.json | tr '\n' ' ')" = \
  "survey true 0 COM1 [0,127] " ] || fail "JSON run: $(jq -c . s.json | head -c 300)"
jq -e '.addresses[0].histogram | length == 13 and .[12].le_ms == "+Inf"' s.json >/dev/null ||
  fail "JSON histogram"
jq -e '.started | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+[+-][0-9]{2}:[0-9]{2}$")' s.json \
  >/dev/null || fail "JSON started is not RFC 3339 with an offset: $(jq .started s.json)"
promtool check metrics <s.prom >promtool.out 2>&1 || fail "promtool: $(cat promtool.out)"
grep -q '^quillmar_polls_total{port="COM1",address="017"} 2$' s.prom || fail "metrics polls"
grep -q '^quillmar_run_complete{port="COM1"} 1$' s.prom || fail "metrics complete"
! grep -qi '<script\|src=\|href=' s.html || fail "the HTML page fetches or runs something"
ls -a | grep -q '\.tmp' && fail "a temporary file was left: $(ls -a)"

# --- Exit statuses and their precedence ------------------------------------------------------
run 1 "an expected address missing" --com1 reader --settings quick.cfg --survey --range 0-20 \
  --tries 1 --expect 3,4 --report miss.json --report miss.tap
grep -q 'expected missing: 004; FAIL$' out || fail "missing summary: $(tail -1 out)"
[ "$(jq -c '[.addresses[] | select(.passed == false) | .address]' miss.json)" = "[4]" ] ||
  fail "JSON failed address"
prove -e cat miss.tap >/dev/null 2>&1 && fail "prove passed a failed run"
run 0 "an unexpected address answering" --com1 reader --settings quick.cfg --poll --range 0-20 \
  --cycles 21 --expect 3
run 1 "the loss above --max-loss" --com1 reader --settings quick.cfg --poll --range 16-18 \
  --cycles 30 --max-loss 50 --expect 17,18
grep -q 'loss above 50.0%: 018; FAIL$' out || fail "loss summary: $(tail -1 out)"
run 2 "an expected address outside the range" --com1 reader --settings quick.cfg --survey \
  --range 0-9 --expect 17
[ ! -e miss2.json ] || fail "a usage error wrote a report"
run 2 "a missing --settings" --com1 reader --settings nope.cfg --survey --report never.json
[ ! -e never.json ] || fail "a settings error wrote a report"
settings plain.cfg 0 20 && sed -i 's/Yes/No /' plain.cfg
run 2 "--check with the protocol off" --com1 reader --settings plain.cfg --check
run 3 "a port that cannot be opened" --com1 "$scratch/absent" --settings quick.cfg --survey \
  --expect 3 --report absent.json
# The cause as the console gives it at its end, once.
[ "$(cat err)" = "quillmar: COM1 $scratch/absent: No such file or directory" ] ||
  fail "port failure cause: $(cat err)"
[ "$(jq -c '[.exit, .port_problem]' absent.json)" = \
  '[3,"could not be opened: No such file or directory"]' ] || fail "JSON of a port failure"

# A request to end beats everything: the reports are written and marked incomplete.
"$quillmar" --com1 reader --settings quick.cfg --poll --range 0-9 --for 60 --expect 9 \
  --report sig.json --report sig.xml --metrics sig.prom >out 2>err </dev/null &
pid=$!
pids+=("$pid")
for _ in $(seq 100); do [ -s sig.prom ] && break; sleep 0.05; done
sleep 0.3
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
[ "$code" -eq 143 ] || fail "SIGTERM: exit $code, not 143"
[ "$(jq -c '[.complete, .exit]' sig.json)" = "[false,143]" ] || fail "JSON of an ended run"
[ "$(xmllint --xpath 'count(//error)' sig.xml)" = 1 ] || fail "JUnit error of an ended run"
grep -q '^quillmar_run_complete{port="COM1"} 0$' sig.prom || fail "metrics of an ended run"
grep -q 'INCOMPLETE$' out || fail "summary of an ended run: $(tail -1 out)"

# The port gone at the end (the reader's cable pulled) beats a missing address: 3.
"$quillmar" --com1 reader --settings quick.cfg --poll --range 0-9 --cycles 2000 --expect 9 \
  >out 2>err </dev/null &
pid=$!
pids+=("$pid")
sleep 0.5
stop_sim
code=0
wait "$pid" || code=$?
[ "$code" -eq 3 ] || fail "port gone at the end: exit $code, not 3"
grep -q '^quillmar: COM1 reader: gone at the end$' err || fail "gone cause: $(cat err)"

# --- The command check: every command's reply byte -----------------------------------------
start_sim reader 1
run 0 "check" --com1 reader --settings quick.cfg --check --address 1 --report c.tap --report c.json \
  --pcapng c.pcapng
[ "$(grep -c 'reply 06 after' out)" -eq 6 ] || fail "check rows: $(cat out)"
grep -q '^{00  reply 06 after [0-9]* ms$' out || fail "check row: $(head -1 out)"
prove -e cat c.tap >/dev/null 2>&1 || fail "prove on the check"
[ "$(jq -r '[.commands[].command] | join(" ")' c.json)" = "{00 [00 }00 ]00 &50 !01" ] ||
  fail "check commands in the Hardware Test's order"
# The pcapng is written as in the console: each command sent and its reply, as packets.
tshark -r c.pcapng -X "lua_script:$lua" -T fields -e quillmar.dir -e quillmar.kind \
  -e quillmar.addr >c.packets 2>tshark.err || fail "tshark on the check's pcapng: $(cat tshark.err)"
[ "$(grep -c $'^TX\tCMD\t1$' c.packets)" -eq 6 ] && [ "$(grep -c $'^RX\tREPLY\t1$' c.packets)" -eq 6 ] ||
  fail "the check's pcapng: $(tr '\n' ' ' <c.packets)"
run 1 "check of a silent address" --com1 reader --settings quick.cfg --check --address 2
[ "$(grep -c 'no reply$' out)" -eq 6 ] || fail "silent check rows: $(cat out)"

# --- Under setsid: no terminal at all --------------------------------------------------------
code=0
setsid -w "$quillmar" --com1 reader --settings quick.cfg --survey --range 0-3 --tries 1 \
  >setsid.out 2>setsid.err </dev/null || code=$?
[ "$code" -eq 0 ] || fail "under setsid: exit $code ($(cat setsid.err))"
[ ! -s setsid.err ] || fail "under setsid, standard error (not a terminal) got: $(cat setsid.err)"
grep -q '1 of 4 answered (001)' setsid.out || fail "under setsid: $(cat setsid.out)"

# --- The progress line: on standard error when it is a terminal, rewritten in place ----------
python3 - "$quillmar" >progress.out <<'PY' || fail "the progress line: $(cat progress.out)"
import os, pty, subprocess, sys
master, slave = pty.openpty()
run = subprocess.Popen([sys.argv[1], "--com1", "reader", "--settings", "quick.cfg", "--survey",
                        "--range", "0-40", "--tries", "1"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=slave)
os.close(slave)
shown = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
table = run.stdout.read()
run.wait(timeout=30)
print(repr(shown[:200]))
ok = (shown.count(b"\rsurvey COM1 000-040: ") >= 2 and b" of 41 polls, 1 answered" in shown
      and shown.endswith(b"\r\x1b[K") and b"\r" not in table and b"PASS" in table)
sys.exit(0 if ok and run.returncode == 0 else 1)
PY

# --- The metrics through the node exporter's textfile collector ----------------------------
if command -v prometheus-node-exporter >/dev/null; then
  mkdir textfiles
  cp s.prom textfiles/quillmar-reader.prom
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$scratch/textfiles" >exporter.log 2>&1 &
  exporter=$!
  pids+=("$exporter")
  scraped=""
  for _ in $(seq 100); do
    scraped=$(curl -s --max-time 2 "http://127.0.0.1:$port/metrics" || true)
    [ -n "$scraped" ] && break
    sleep 0.1
  done
  kill "$exporter"
  grep -q '^node_textfile_scrape_error 0$' <<<"$scraped" || fail "textfile collector error"
  grep -q '^quillmar_reply_duration_seconds_count{address="017",port="COM1"} 2$' <<<"$scraped" ||
    fail "the collector did not serve the run's histogram"
else
  fail "prometheus-node-exporter is not installed"
fi

# --- The HTML page in headless Chromium -----------------------------------------------------
if command -v chromium >/dev/null; then
  sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
  timeout 60 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$scratch/chromium" \
    --window-size=1000,1200 --screenshot="$scratch/s.png" "file://$scratch/s.html" \
    >chromium.log 2>&1 || fail "chromium: $(tail -3 chromium.log)"
  [ -s s.png ] || fail "chromium made no picture"
  cp s.png "$build/unattended-survey.png" 2>/dev/null || true
else
  fail "chromium is not installed"
fi

stop_sim
[ "$failures" -eq 0 ] || exit 1
echo "unattended runs: ok"
