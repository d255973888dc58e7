# The capture of the line and the poll statistics, with the console in a real terminal against
# quillmar-sim at addresses 1 and 5 answering after 20 ms: Poll Mode - All Addresses over
# 000-031 for three cycles (every poll in order, the replies with their reply times, the ACKs,
# the summary and the CSV adding up), Terminal Mode's typed and received bytes, a command page's
# frame and its reply; SIGTERM in the middle of polling and the capture still whole; and
# nothing written without --capture.
#   bash capture_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
qm_init "$1" capture

config_dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-config.XXXXXX")
QM_TMPDIRS+=("$config_dir")
# Unit address 5, protocol on, polling delay 10, poll time-out 150 (room for a late reply on a
# busy machine), range 000 thru 031, no time-out lines.
printf '43211  5Yes  10 1501010\r\n' >"$config_dir/QUILLMAR.CFG"
# The first run finds a capture file of an earlier run: it is appended to, never truncated.
printf 'cp "%s/QUILLMAR.CFG" . && echo "earlier run" >line.log\n' "$config_dir" >"$config_dir/first"
QM_PREPARE="sh $config_dir/first"

polls_reach() {  # minimum polls on the counter line
  local polls
  polls=$(qm_screen | sed -n 's/.*Polls: *\([0-9]*\) Timeouts.*/\1/p')
  [ "${polls:-0}" -ge "$1" ]
}

start_polling_all() {
  qm_keys Down Down Down
  qm_pointer_on "Poll Mode - All Addresses"
  qm_keys Enter
  qm_wait_for "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 031"
}

log_fail() {  # message: with the end of the capture
  echo "---- capture (last lines) ----" >&2
  tail -n 30 "$QM_DIR/line.log" >&2 2>/dev/null || true
  qm_sim_fail "$*"
}

# Every line of a capture is a "# " line or a frame line of the one shape, and the file ends
# with a whole line.
check_shape() {  # file
  [ -z "$(tail -c 1 "$1")" ] || log_fail "$1 does not end with a whole line"
  local bad
  bad=$(grep -vE '^earlier run$|^# |^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} [+-][0-9]+\.[0-9]{6} (TX|RX) [A-Z]+( a=[0-9]{3})?( [0-9A-F]{2})+ \|.*\|$' "$1" | head -n 3 || true)
  [ -z "$bad" ] || log_fail "lines of the wrong shape: $bad"
}

# The TX POLL lines step through 000-031 in order from 000; at least `cycles` whole cycles.
check_poll_order() {  # file cycles
  awk -v cycles="$2" '
    / TX POLL / { match($0, /a=[0-9]+/); a = substr($0, RSTART + 2, 3) + 0
                  if (a != n % 32) { print "poll " n " went to " a; bad = 1; exit 1 }; n++ }
    END { if (!bad && n < cycles * 32) { print "only " n " polls"; exit 1 } }' "$1" ||
    log_fail "the polls are not in order"
}

# The summary adds up to the lines: per address, polls = its TX POLL lines, data and empty = its
# RX DATA and RX EMPTY lines, time-outs the rest (with `interrupted`, one poll may have ended
# with the program before it was counted, as on the screen); and every reply was acknowledged.
check_summary() {  # file [interrupted]
  awk -v interrupted="${2:+1}" '
    / TX POLL / { match($0, /a=[0-9]+/); polls[substr($0, RSTART + 2, 3)]++ }
    / RX (DATA|EMPTY) / { match($0, /a=[0-9]+/); a = substr($0, RSTART + 2, 3)
                          if ($0 ~ / RX DATA /) data[a]++; else empty[a]++; replies++ }
    / TX ACK / { acks++ }
    /^# a=/ { a = substr($2, 3); split($3, p, "="); split($4, d, "="); split($5, e, "=")
              split($6, t, "="); rows++
              uncounted = polls[a] - data[a] - empty[a] - t[2]
              if (uncounted == 1 && interrupted) { interrupted = 0; uncounted = 0 }
              if (p[2] != polls[a] + 0 || d[2] != data[a] + 0 || e[2] != empty[a] + 0 ||
                  uncounted != 0) { print "summary " $0; exit 1 } }
    END { if (rows != 32) { print rows " summary rows"; exit 1 }
          if (acks != replies) { print acks " ACKs for " replies " replies"; exit 1 } }' "$1" ||
    log_fail "the summary does not add up to the lines"
}

echo "== paths that cannot be written: one line naming the path and the reason, exit 2"
refused_dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-refused.XXXXXX")
QM_TMPDIRS+=("$refused_dir")
mkfifo "$refused_dir/fifo"
refused() {  # expected line, arguments...
  local expected=$1 code=0
  shift
  "$QM_BIN" "$@" </dev/null >"$refused_dir/out" 2>"$refused_dir/err" || code=$?
  [ "$code" = 2 ] || qm_fail "exit code $code for $*"
  [ ! -s "$refused_dir/out" ] || qm_fail "something on standard output for $*"
  [ "$(cat "$refused_dir/err")" = "$expected" ] ||
    qm_fail "for $*: '$(cat "$refused_dir/err")', expected '$expected'"
}
refused "quillmar: cannot write the capture to '$refused_dir/none/line.log': No such file or directory" \
  --capture "$refused_dir/none/line.log"
refused "quillmar: cannot write the statistics to '$refused_dir/fifo': it is a FIFO that no process reads" \
  --capture "$refused_dir/line.log" --stats "$refused_dir/fifo"
refused "quillmar: cannot write the capture to '$refused_dir/\\x1B[2J\\x07/x': No such file or directory" \
  --capture "$refused_dir/"$'\e[2J\a'"/x"

echo "== a capture of a command page, Terminal Mode and Poll Mode - All Addresses"
qm_sim_start --address 1,5 --reply-delay 20 --scan BC1
QM_ARGS="--capture line.log --stats polls.csv"
qm_start 80 25
QM_PREPARE="cp $config_dir/QUILLMAR.CFG ."
qm_select_interface
echo "== Command Test Mode: F1 with 07, the addressed frame and its reply"
qm_sim_command_page_f1


echo "== Terminal Mode: typed keys and the reply to an addressed command"
qm_sim_terminal_keys

echo "== Poll Mode - All Addresses for three cycles"
start_polling_all
qm_poll 60 polls_reach 97 || qm_fail "fewer than three cycles of polls"
qm_exit_program Escape

log=$QM_DIR/line.log
[ -s "$log" ] || qm_fail "no capture written"
check_shape "$log"
[ "$(head -n 1 "$log")" = "earlier run" ] || log_fail "the earlier run's line is gone"
sed -n 2p "$log" | grep -qx '# quillmar: [0-9.]*' || log_fail "no version line first"
sed -n 3p "$log" | grep -qE '^# started: [0-9-]{10}T[0-9:.]{15} [+-][0-9]{2}:[0-9]{2}$' ||
  log_fail "no start line second"
device=$(cat "$QM_SIM_DIR/device")
for mode in "Command Test Mode" "Terminal Mode" "Poll Mode - All Addresses"; do
  grep -qxF "# open: COM1 $QM_COM1 -> $device 9600 8N1 $mode" "$log" ||
    log_fail "no open line for $mode"
done
# The poll mode's part of the capture, up to its summary.
poll_part=$QM_DIR/poll-part
sed -n '/# open: .* Poll Mode - All Addresses/,/^# collisions:/p' "$log" >"$poll_part"
check_poll_order "$poll_part" 3
check_summary "$poll_part"
# Only 1 and 5 answer, each first with its bar code, then with empty packets; the reply comes
# 20 ms or more after the poll (a generous upper bound: 2 s).
[ -z "$(grep -E ' RX (DATA|EMPTY) ' "$poll_part" | grep -vE ' a=00[15] ')" ] ||
  log_fail "a reply from an address that does not answer"
for a in 001 005; do
  grep -qE " RX DATA a=$a 8[15] 02 42 43 31 03 \|.\^BBC1\^C\|$" "$poll_part" ||
    log_fail "no bar code from $a"
  grep -qE " RX EMPTY a=$a 8[15] 02 00 03 " "$poll_part" || log_fail "no empty packet from $a"
done
awk '/ RX (DATA|EMPTY) / { d = $2 + 0; if (d < 0.020 || d > 2) { print; exit 1 } }' "$poll_part" ||
  log_fail "a reply time outside 20 ms to 2 s"
grep -qE ' TX ACK 06 \|\^F\|$' "$poll_part" || log_fail "no ACK line"
grep -qE '^# a=001 polls=[0-9]+ data=1 empty=[0-9]+ timeouts=0 reply_ms=[0-9.]+/[0-9.]+/[0-9.]+$' \
  "$poll_part" || log_fail "no summary line for 001"
grep -qxE '# a=000 polls=[0-9]+ data=0 empty=0 timeouts=[0-9]+ reply_ms=-' "$poll_part" ||
  log_fail "no summary line for 000"
# The statistics file: the same table.
csv=$QM_DIR/polls.csv
[ "$(head -n 1 "$csv")" = "address,polls,data,empty,timeouts,reply_ms_min,reply_ms_median,reply_ms_max" ] ||
  log_fail "no CSV header"
[ "$(wc -l <"$csv")" = 33 ] || log_fail "not 32 addresses in the CSV"
awk -F, '$1 == 1 && !($6 >= 20 && $6 <= $7 && $7 <= $8 && $3 == 1) { exit 1 }
         $1 == 2 && $6 != "" { exit 1 }' "$csv" || log_fail "CSV rows: $(sed -n 2,3p "$csv")"
grep -qF "# a=001 polls=$(awk -F, '$1 == 1 { print $2 }' "$csv") " "$poll_part" ||
  log_fail "the CSV and the summary differ"
# Terminal Mode: each typed key one TX TEXT line, the reader's ACK received.
terminal_part=$QM_DIR/terminal-part
sed -n '/# open: .* Terminal Mode/,/# open: .* Poll Mode/p' "$log" >"$terminal_part"
typed=$(awk '/ TX TEXT / { printf "%s ", $(NF - 1) }' "$terminal_part")
[ "$typed" = "5D 30 35 85 02 7D 30 32 03 " ] || log_fail "typed keys: $typed"
grep -qE ' TX TEXT a=005 85 \|à\|$' "$terminal_part" || log_fail "no address byte typed"
grep -qE ' RX [A-Z]+ 06 \|\^F\|$' "$terminal_part" || log_fail "no received ACK in Terminal Mode"
# The command page: the addressed frame, and the reader's reply byte.
grep -qE ' TX CMD a=005 85 02 5D 30 37 03 \|à\^B\]07\^C\|$' "$log" || log_fail "no command frame"
# The next frame line (a "# echo:" line may come between, as the echo removal decides).
awk '/ TX CMD a=005 85 02 5D 30 37 03 / { found = 1; next } found && !/^# / { print; exit }' "$log" |
  grep -qE ' RX REPLY ' || log_fail "no reply line after the command frame"
qm_sim_stop

echo "== SIGTERM in the middle of polling: the capture is whole"
qm_sim_start --address 1,5 --reply-delay 20
qm_start 80 25
qm_select_interface
start_polling_all
qm_poll 60 polls_reach 40 || qm_fail "fewer than 40 polls"
kill -TERM "$(qm_console_pid)"
qm_wait_exit
[ "$QM_EXIT_CODE" = 143 ] || qm_fail "exit code $QM_EXIT_CODE after SIGTERM"
log=$QM_DIR/line.log
check_shape "$log"
check_summary "$log" interrupted
check_poll_order "$log" 1
tail -n 1 "$log" | grep -qE '^# collisions: 0$' || log_fail "the capture does not end with its summary"
[ "$(wc -l <"$QM_DIR/polls.csv")" = 33 ] || log_fail "no CSV written at the end"
qm_sim_stop

echo "== without --capture nothing is written"
qm_sim_start --address 1,5
QM_ARGS=""
qm_start 80 25
qm_select_interface
start_polling_all
qm_poll 30 polls_reach 5 || qm_fail "no polls"
qm_exit_program Escape
extra=$(cd "$QM_DIR" && ls -A | grep -vE '^(QUILLMAR\.CFG|\.tmux\.conf|\.run|\.modes-before|\.modes-after|\.exit)$' || true)
[ -z "$extra" ] || qm_fail "files written without --capture: $extra"
qm_sim_stop
[ "$QM_SIM_EXIT_CODE" = 0 ] || qm_fail "quillmar-sim exit code $QM_SIM_EXIT_CODE"
echo "PASS"
