# The port list on the machine itself opens no serial device and not the console. It runs
# under strace with every open of /dev/ttyS* and /dev/console made to fail by injection, so
# that even a fault opens nothing, and the trace must show that no open was tried. What runs is
# the port list test's case for the machine (the code of --list) and, once the console offers
# it, `quillmar --list` itself.
#   bash port_list_test.sh <quillmar binary> <build dir>
# Exit 77 (skipped) where this machine does not allow tracing.
set -euo pipefail
bin=$(readlink -f "$1")
build=$(readlink -f "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-port-list.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
command -v strace >/dev/null || fail "strace is not installed (scripts/install-deps.sh)"
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "SKIP: this machine does not allow strace" >&2
  exit 77
fi

# Every path not to be opened; the glob of /dev reads the directory only.
guarded=(/dev/console /dev/ttyS0 /dev/ttyS1 /dev/ttyS2 /dev/ttyS3)
for p in /dev/ttyS*; do [ -e "$p" ] && guarded+=("$p"); done
traced() {  # trace-file command...
  local trace=$1
  shift
  local args=(-f -qq -o "$trace" -e inject=open,openat,openat2,creat:error=EACCES)
  for p in "${guarded[@]}"; do args+=(-P "$p"); done
  # The leak checker of a sanitizer build cannot run under a tracer.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace "${args[@]}" "$@"
}
no_open_in() {  # trace-file what
  if grep -E '(^|[^a-z_])(open|openat|openat2|creat)\(' "$1" >&2; then
    fail "$2 tried to open a guarded device"
  fi
  echo "ok: $2 opened none of ${#guarded[@]} guarded paths"
}

echo "== the trace sees an open of a guarded path, and the injection makes it fail"
echo probe >"$work/probe"
guarded+=("$work/probe")
traced "$work/probe.trace" cat "$work/probe" >/dev/null 2>&1 && fail "the injected open succeeded"
grep -q 'openat(.*probe.*EACCES.*INJECTED' "$work/probe.trace" || fail "the probe open is not traced"
unset 'guarded[-1]'

echo "== the port list code of the console on this machine"
test_bin=$build/tests/host_port_list_test
[ -x "$test_bin" ] || fail "not built: $test_bin"
traced "$work/list.trace" "$test_bin" --gtest_filter='PortListRealMachine.*' >"$work/list.out" ||
  { cat "$work/list.out" >&2; fail "the port list case failed"; }
no_open_in "$work/list.trace" "the port list"
grep -E '^(/dev/|no serial ports found)' "$work/list.out" || true

if "$bin" --help 2>/dev/null | grep -q -- '--list'; then
  echo "== quillmar --list"
  traced "$work/quillmar.trace" "$bin" --list >"$work/quillmar.out" || fail "--list exit code $?"
  no_open_in "$work/quillmar.trace" "quillmar --list"
  [ -s "$work/quillmar.out" ] || fail "--list printed nothing"
  grep -v -E '^(/dev/|no serial ports found$)' "$work/quillmar.out" && fail "unexpected --list line"
  cat "$work/quillmar.out"
else
  echo "(quillmar --help offers no --list yet: only the port list code was traced)"
fi
echo "port list: no device opened"
