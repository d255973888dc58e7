# The console's output files at start-up and at the end. Every output path (the capture, the
# statistics, the pcapng, a run's reports and metrics) is checked before any is created: two
# outputs naming one file (by any name), an output naming a COM port's device (a port named by URL
# has none), a path that cannot be written, and a directory that cannot take a replaced file's
# temporary file are refused with one line on standard error and exit code 2, and nothing is left
# behind. At SIGTERM, outputs on stalled pipes hold the end back by at most about 100 ms.
#   bash output_files_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" output-files
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-outputs.XXXXXX")
QM_TMPDIRS+=("$work")
export QUILLMAR_COM1=$work/no-com1 QUILLMAR_COM2=$work/no-com2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The directory that takes no new file is given back to the cleanup however the test ends.
unlock() { chattr -i "$work/locked" 2>/dev/null || true; chmod -f 0700 "$work/locked" || true; }
trap 'unlock; qm_cleanup' EXIT

echo "== refused at start-up, nothing created"
mkdir "$work/sub" "$work/locked"
echo kept >"$work/kept.log"
ln -s kept.log "$work/link.log"
ln -s kept.log "$work/kept.json"
ln -s kept.log "$work/kept.tap"
# A directory that takes no new file: immutable for the superuser, read-only for anyone else.
if chattr +i "$work/locked" 2>/dev/null; then
  locked_reason="Operation not permitted"
else
  chmod 0500 "$work/locked"
  locked_reason="Permission denied"
fi
locked_works=1
touch "$work/locked/probe" 2>/dev/null && { rm -f "$work/locked/probe"; locked_works=0; }
while IFS='|' read -r args expected; do
  [ -n "$args" ] || continue
  case $args in *locked*) [ "$locked_works" = 1 ] || continue ;; esac
  rm -f "$work/new.log"
  before=$(cd "$work" && find . | sort | grep -v '^\./\.\(out\|err\)$')
  code=0
  (cd "$work" && eval "\"$QM_BIN\" $args" </dev/null >"$work/.out" 2>"$work/.err") || code=$?
  after=$(cd "$work" && find . | sort | grep -v '^\./\.\(out\|err\)$')
  [ "$code" = 2 ] || fail "$args: exit $code, not 2"
  [ "$(cat "$work/.err")" = "quillmar: $expected" ] ||
    fail "$args: standard error was '$(cat "$work/.err")', not 'quillmar: $expected'"
  [ "$before" = "$after" ] || fail "$args: left behind: $(diff <(echo "$before") <(echo "$after"))"
  [ "$(cat "$work/kept.log")" = kept ] || fail "$args: kept.log was changed"
done <<CASES
--capture kept.log --stats kept.log|cannot write the statistics to 'kept.log': it is the capture file
--capture link.log --stats ./kept.log|cannot write the statistics to './kept.log': it is the capture file
--capture new.log --stats sub/../new.log|cannot write the statistics to 'sub/../new.log': it is the capture file
--capture new.log --stats no-dir/polls.csv|cannot write the statistics to 'no-dir/polls.csv': No such file or directory
--capture new.log --stats sub|cannot write the statistics to 'sub': Is a directory
--capture new.log --stats locked/polls.csv|cannot write the statistics to 'locked/polls.csv': $locked_reason
--com1 /dev/null --capture /dev/null|cannot write the capture to '/dev/null': it is the device of COM1
--com2 link.log --stats kept.log|cannot write the statistics to 'kept.log': it is the device of COM2
--survey --stats r.json --report ./r.json|cannot write the report to './r.json': it is the statistics file
--survey --capture kept.log --report kept.json|cannot write the report to 'kept.json': it is the capture file
--survey --report kept.json --report kept.tap|cannot write the report to 'kept.tap': it is the report file
--survey --report r.json --pcapng ./r.json|cannot write the pcapng to './r.json': it is the report file
--poll --cycles 9 --metrics q.prom --pcapng sub/../q.prom|cannot write the pcapng to 'sub/../q.prom': it is the metrics file
--poll --cycles 9 --report r.json --metrics locked/q.prom|cannot write the metrics to 'locked/q.prom': $locked_reason
--poll --cycles 9 --metrics no-dir/q.prom|cannot write the metrics to 'no-dir/q.prom': No such file or directory
CASES
unlock

echo "== a port named by URL is no file: an output of the same spelling is no conflict"
mkdir "$work/tcp:"
echo kept >"$work/tcp:/127.0.0.1:7"
code=0
(cd "$work" && "$QM_BIN" --com1 tcp://127.0.0.1:7 --capture tcp:/127.0.0.1:7 </dev/null \
  >"$work/.out" 2>"$work/.err") || code=$?
# Past the start-up checks, the console stops only for want of a terminal.
[ "$code" = 1 ] && grep -q "needs a terminal" "$work/.err" ||
  fail "a URL was taken for a path: exit $code, '$(cat "$work/.err")'"

echo "== SIGTERM with the capture and the statistics on stalled pipes"
# Each FIFO has a reader that never reads and is full already: nothing more goes in.
python3 - "$work" <<'PY' &
import fcntl, os, sys, time
work = sys.argv[1]
fds = []
for name in ("capture.fifo", "stats.fifo"):
    path = os.path.join(work, name)
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    fcntl.fcntl(writer, 1031, 4096)  # F_SETPIPE_SZ: one page
    try:
        while True:
            os.write(writer, b"x" * 4096)
    except BlockingIOError:
        pass
    fds += [reader, writer]
open(os.path.join(work, "fifos-ready"), "w").close()
time.sleep(120)
PY
holder=$!
qm_poll 10 test -e "$work/fifos-ready" || { kill "$holder"; qm_fail "the FIFOs were not made"; }
qm_sim_start --address 1
trap 'unlock; kill "$holder" 2>/dev/null || true; qm_sim_stop; qm_cleanup' EXIT
QM_ARGS="--capture $work/capture.fifo --stats $work/stats.fifo"
printf '43211  1Yes 100 1001001\r\n' >"$work/QUILLMAR.CFG"  # the 485/422 protocol on
QM_PREPARE="cp $work/QUILLMAR.CFG QUILLMAR.CFG"
qm_start
qm_select_interface
qm_keys Down Down
qm_pointer_on "Poll Mode - Current Address"
qm_keys Enter
qm_sim_log_wait "tx addr 1: empty packet"
pid=$(qm_console_pid) || qm_fail "no console process"
start=$(date +%s%N)
kill -TERM "$pid"
qm_poll 10 qm_exited || qm_fail "the console did not end"
ms=$((($(date +%s%N) - start) / 1000000))
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
qm_wait_exit
[ "$QM_EXIT_CODE" = $((128 + 15)) ] || fail "exit code $QM_EXIT_CODE after SIGTERM"
echo "   ended $ms ms after SIGTERM"
# A generous ceiling: the end waits at most 100 ms for the pipes; before, it waited 3 s.
[ "$ms" -lt 2000 ] || fail "the end took $ms ms"
QM_ARGS="" QM_PREPARE=""

[ "$failures" = 0 ] || exit 1
echo "PASS"
