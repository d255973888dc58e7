# A terminal too small for the console is asked to grow, and gets its old size back at every end
# of the program. tmux ignores the request, so the console runs here on a pseudo-terminal of
# pty_terminal.py, which keeps every byte the console writes and, with --grows, honours the
# request as xterm does.
#   bash resize_request_test.sh <quillmar binary> <build dir>
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
bin=$(readlink -f "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-resize.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export TERM=xterm-256color QUILLMAR_COM1=$work/no-such-com1 QUILLMAR_COM2=$work/no-such-com2

fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/out" ] && python3 -c 'import sys; print(repr(open(sys.argv[1], "rb").read()[-400:]))' "$work/out" >&2
  exit 1
}

up_enter='keys:\x1b[A\r' # from "Select Interface", Up to "Exit Program" and Enter
notice="needs a terminal of at least 80 x 25"

run() {  # expected-exit-code size [--grows] steps...: the console's output in $work/out
  local expected=$1 size=$2
  shift 2
  local grows=()
  if [ "${1:-}" = --grows ]; then grows=(--grows) && shift; fi
  rm -f "$work/out"
  result=$(python3 "$here/pty_terminal.py" --size "$size" "${grows[@]}" --out "$work/out" "$@" \
    -- "$bin") || fail "the console did not run as expected"
  [ "$result" = "exit=$expected" ] || fail "$result, expected exit=$expected"
}

# The size requests in the output, one a line, in order: "25;80" for CSI 8 ; 25 ; 80 t.
requests() { grep -a -o -E $'\e\\[8;[0-9]+;[0-9]+t' "$work/out" | sed -E $'s/^\e\\[8;//; s/t$//'; }

# The byte offset of the first occurrence of a text.
offset_of() { grep -a -b -o -F -- "$1" "$work/out" | head -n 1 | cut -d: -f1; }

expect_asked_and_given_back() {  # how it ended
  [ "$(requests | tr '\n' ' ')" = "25;80 24;80 " ] ||
    fail "$1: size requests '$(requests | tr '\n' ' ')', expected 25;80 then 24;80"
  # The request comes before anything is drawn, and the clear of the screen after the size back.
  local asked back cleared
  asked=$(offset_of $'\e[8;25;80t')
  back=$(offset_of $'\e[8;24;80t')
  cleared=$(grep -a -b -o -F $'\e[2J' "$work/out" | tail -n 1 | cut -d: -f1)
  [ "$asked" -lt "$(offset_of "Quillmarch")" ] || fail "$1: the request comes after the screen"
  [ "$back" -lt "$cleared" ] || fail "$1: the size is given back after the screen is cleared"
  echo "ok: $1: asked for 80 x 25 at byte $asked, given 80 x 24 back at byte $back"
}

echo "== a terminal that ignores the request keeps the notice; Exit Program gives its size back"
run 0 80x24 "wait:$notice" "$up_enter"
expect_asked_and_given_back "Exit Program"

echo "== a terminal that honours it shows the console at once"
run 0 80x24 --grows "wait:Exit Program" "wait:Select Interface" "$up_enter"
expect_asked_and_given_back "Exit Program, grown"

echo "== SIGTERM gives the size back"
run 143 80x24 "wait:$notice" signal:TERM
expect_asked_and_given_back "SIGTERM"

echo "== a crash gives the size back from its handler"
run 139 80x24 --grows "wait:Exit Program" signal:SEGV
expect_asked_and_given_back "SIGSEGV"

echo "== a fatal error (Save over a read-only QUILLMAR.CFG) gives the size back"
printf '43211  1No  100 1001001\r\n' >QUILLMAR.CFG
chmod 444 QUILLMAR.CFG
run 13 80x24 --grows "wait:Exit Program" 'keys:\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\r'
expect_asked_and_given_back "Runtime error 13"
rm -f QUILLMAR.CFG

echo "== a terminal of 80 x 25 or more is asked nothing"
run 0 80x25 "wait:Exit Program" "$up_enter"
[ -z "$(requests)" ] || fail "size requests at 80 x 25: $(requests)"
run 0 120x40 "wait:Exit Program" "$up_enter"
[ -z "$(requests)" ] || fail "size requests at 120 x 40: $(requests)"
echo "ok: no request"
echo "resize request: asked once, given back at every end"
