# The pcapng capture as tshark reads it with the dissector of contrib/wireshark: a run with
# --capture and --pcapng side by side against quillmar-sim on a line that echoes (a command
# page, Terminal Mode and both poll modes) gives the same frames, times and events in both
# files; display filters on each field; capinfos sees pcapng with microsecond time stamps. A
# FIFO read by tshark shows the first poll within a second of the mode's start; a reader that
# goes away stops the pcapng alone. Paths that are refused leave everything untouched.
#   bash pcapng_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" pcapng

here=$(cd "$(dirname "$0")" && pwd)
lua=$here/../../contrib/wireshark/quillmar.lua
for tool in tshark capinfos python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-pcapng.XXXXXX")
QM_TMPDIRS+=("$scratch")

# Unit address 5, protocol on, polling delay 10, poll time-out 60, range 000 thru 031.
printf '43211  5Yes  10  601010\r\n' >"$scratch/QUILLMAR.CFG"
QM_PREPARE="cp $scratch/QUILLMAR.CFG ."

shark() {  # pcapng [tshark options...]: the packets, one line each
  local file=$1
  shift
  tshark -r "$file" -X "lua_script:$lua" "$@" 2>"$scratch/tshark.err" ||
    { cat "$scratch/tshark.err" >&2; qm_fail "tshark could not read $file"; }
}

matches() {  # pcapng filter: how many packets the display filter keeps
  shark "$1" -Y "$2" | wc -l
}

polls_reach() {  # minimum polls on the counter line
  local polls
  polls=$(qm_screen | sed -n 's/.*Polls: *\([0-9]*\) Timeouts.*/\1/p')
  [ "${polls:-0}" -ge "$1" ]
}

menu_item() {  # the item, Down presses from "Select Interface"
  local downs=$2
  qm_pointer_on "Select Interface"
  while [ "$downs" -gt 0 ]; do
    qm_keys Down
    downs=$((downs - 1))
  done
  qm_pointer_on "$1"
  qm_keys Enter
}

echo "== refused paths: exit 2, one line, nothing written or created"
refused() {  # expected reason, pcapng path, other arguments...
  local reason=$1 path=$2 code=0
  shift 2
  "$QM_BIN" --com1 "$scratch/no-such-com1" --pcapng "$path" "$@" </dev/null \
    >"$scratch/out" 2>"$scratch/err" || code=$?
  [ "$code" = 2 ] || qm_fail "exit code $code for --pcapng $path $*"
  [ ! -s "$scratch/out" ] || qm_fail "something on standard output for --pcapng $path"
  local expected="quillmar: cannot write the pcapng to '$path': $reason"
  [ "$(cat "$scratch/err")" = "$expected" ] ||
    qm_fail "for --pcapng $path: '$(cat "$scratch/err")', expected '$expected'"
}
mkdir "$scratch/sub"
printf 'an earlier capture\n' >"$scratch/full.pcapng"
before=$(stat -c '%s %Y' "$scratch/full.pcapng")
refused "it exists and is not empty" "$scratch/full.pcapng"
[ "$(stat -c '%s %Y' "$scratch/full.pcapng")" = "$before" ] &&
  [ "$(cat "$scratch/full.pcapng")" = "an earlier capture" ] || qm_fail "the existing file changed"
refused "it is the capture file" "$scratch/both" --capture "$scratch/both"
refused "it is the statistics file" "$scratch/sub/../both" --stats "$scratch/both"
[ ! -e "$scratch/both" ] || qm_fail "a refused run created an output"
refused "Is a directory" "$scratch"
refused "it is neither a regular file nor a FIFO" /dev/null
refused "No such file or directory" "$scratch/none/x.pcapng"

echo "== a FIFO without a reader: waited for before any file is created, SIGTERM ends the wait"
mkfifo "$scratch/unread"
"$QM_BIN" --com1 "$scratch/no-such-com1" --pcapng "$scratch/unread" --capture "$scratch/never.log" \
  </dev/null >/dev/null 2>"$scratch/wait.err" &
waiting=$!
qm_poll 5 grep -q "waiting up to 10 s" "$scratch/wait.err" ||
  { kill -TERM "$waiting"; qm_fail "no line about the wait"; }
kill -TERM "$waiting"
code=0
wait "$waiting" || code=$?
[ "$code" = 143 ] || qm_fail "exit code $code after SIGTERM in the wait, expected 143"
[ ! -e "$scratch/never.log" ] || qm_fail "the capture was created before the pcapng's reader came"

echo "== a run with both captures: a command page, Terminal Mode, both poll modes"
qm_sim_start --address 1,5 --reply-delay 20 --scan BC1 --scan BC2 --echo
QM_ARGS="--capture line.log --pcapng line.pcapng"
qm_start 80 25
qm_select_interface
qm_sim_command_page_f1
qm_sim_terminal_keys
menu_item "Poll Mode - Current Address" 2
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESS: 005"
qm_poll 30 polls_reach 10 || qm_fail "fewer than 10 polls"
qm_keys Escape
qm_wait_for "MAIN MENU"
menu_item "Poll Mode - All Addresses" 3
qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
qm_poll 60 polls_reach 40 || qm_fail "fewer than 40 polls"
qm_exit_program Escape
qm_sim_stop

text=$QM_DIR/line.log
pcapng=$QM_DIR/line.pcapng
python3 "$here/pcapng_compare.py" "$lua" "$text" "$pcapng" ||
  qm_fail "the pcapng and the text capture differ"
for kind in POLL CMD ACK TEXT DATA EMPTY REPLY ECHO; do
  grep -qE " (TX|RX) $kind " "$text" || qm_fail "no $kind frame in this run"
done
grep -qxF "# echo: on" "$text" || qm_fail "no echo decision in the capture"

echo "== capinfos: pcapng, microseconds, the console named, two interfaces"
capinfos "$pcapng" >"$scratch/capinfos" 2>&1 || qm_fail "capinfos failed: $(cat "$scratch/capinfos")"
for want in "File type: *Wireshark/... - pcapng" "File timestamp precision: *microseconds \(6\)" \
  "Capture application: *quillmar [0-9.]+" "File encapsulation: *Wireshark Upper PDU export" \
  "Number of interfaces in file: 2" "Name = COM1" "Description = $QM_COM1"; do
  grep -qE "$want" "$scratch/capinfos" || qm_fail "capinfos lacks '$want': $(cat "$scratch/capinfos")"
done

echo "== display filters on every field"
count() { grep -cE "$1" "$text" || true; }
filter_counts() {  # filter, the text capture's lines it stands for
  local got
  got=$(matches "$pcapng" "$1")
  echo "   $1: $got"
  [ "$got" = "$2" ] || qm_fail "'$1' keeps $got packets, the text capture has $2"
}
filter_counts 'quillmar.kind == "DATA" && quillmar.addr == 5' "$(count ' RX DATA a=005 ')"
filter_counts 'quillmar.dir == "TX"' "$(count '^[0-9-]+T\S+ \S+ TX ')"
filter_counts 'quillmar.dir == "RX" && !quillmar.addr' "$(count '^[0-9-]+T\S+ \S+ RX [A-Z]+ [0-9A-F]{2}')"
filter_counts 'quillmar.kind == "EVENT"' "$(($(count '^# ') - 2))"
filter_counts 'quillmar.event contains "open: COM1"' "$(count '^# open: COM1 ')"
# Every reply comes at least 20 ms after its poll or command: the times of DATA, EMPTY and
# REPLY packets.
replies=$(count ' RX (DATA|EMPTY|REPLY) ')
filter_counts 'quillmar.reply_ms >= 20' "$replies"
filter_counts 'quillmar.reply_ms < 20' 0
# Nothing on this line collides, is cut at 255 bytes or lacks its ETX.
filter_counts 'quillmar.flags.collision == 1 || quillmar.flags.cut == 1' 0
filter_counts 'quillmar.flags.no_etx == 1' 0

echo "== a FIFO read by tshark: the first poll within a second of the mode's start"
qm_sim_start --address 5 --reply-delay 20
live=$scratch/live
mkfifo "$live"
tshark -l -i "$live" -X "lua_script:$lua" -T fields -e frame.time_epoch -e quillmar.kind \
  -e quillmar.addr \
  >"$scratch/live.out" 2>"$scratch/live.err" &
shark_pid=$!
QM_ARGS="--pcapng $live"
qm_start 80 25
qm_select_interface
started=$(date +%s%N)
menu_item "Poll Mode - Current Address" 2
first_poll() { grep -qP '\tPOLL\t5$' "$scratch/live.out"; }
qm_poll 5 first_poll || qm_fail "tshark saw no poll: $(cat "$scratch/live.err")"
seen=$(date +%s%N)
ms=$(((seen - started) / 1000000))
written=$(grep -P '\tPOLL\t5$' "$scratch/live.out" | head -n 1 | cut -f 1 | tr -d .)
echo "   the first poll reached tshark's output $ms ms after Enter," \
  "$(((seen - ${written:0:19}) / 1000000)) ms after it was written"
[ "$ms" -lt 1000 ] || qm_fail "the first poll took $ms ms to reach tshark"
qm_exit_program Escape
# The console's end closes the FIFO: tshark reads its end and stops.
qm_poll 10 test ! -d "/proc/$shark_pid" || { kill -TERM "$shark_pid"; qm_fail "tshark did not end"; }
wait "$shark_pid" || true

echo "== a reader that goes away stops the pcapng alone"
gone=$scratch/gone
mkfifo "$gone"
head -c 64 "$gone" >/dev/null &
QM_ARGS="--capture line.log --pcapng $gone"
qm_start 160 26
qm_select_interface
menu_item "Poll Mode - Current Address" 2
qm_wait_for "pcapng stopped: Broken pipe"
polls_then=$(qm_screen | sed -n 's/.*Polls: *\([0-9]*\) Timeouts.*/\1/p')
qm_poll 10 polls_reach $((polls_then + 5)) || qm_fail "polling stopped with the pcapng"
qm_exit_program Escape
grep -qxF "# pcapng stopped: Broken pipe" "$QM_DIR/line.log" ||
  qm_fail "no line about the pcapng in the capture"
grep -q " TX POLL a=005 " "$QM_DIR/line.log" || qm_fail "the text capture stopped too"
qm_sim_stop

echo "== a FIFO nobody reads: exit 2 after 10 s"
code=0
unread_start=$SECONDS
"$QM_BIN" --com1 "$scratch/no-such-com1" --pcapng "$scratch/unread" </dev/null \
  >/dev/null 2>"$scratch/timeout.err" || code=$?
waited=$((SECONDS - unread_start))
[ "$code" = 2 ] || qm_fail "exit code $code after the wait, expected 2"
[ "$waited" -ge 9 ] && [ "$waited" -le 20 ] || qm_fail "the wait took $waited s"
grep -qxF "quillmar: cannot write the pcapng to '$scratch/unread': no process opened it for reading within 10 s" \
  "$scratch/timeout.err" || qm_fail "after the wait: $(cat "$scratch/timeout.err")"
echo "PASS"
