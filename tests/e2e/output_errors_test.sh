# What the programs print and exit on: the help, the version and the port list give exit 0
# with their text when standard output takes it, and exit 1 with one line on standard error
# naming the cause when it does not (a full device), never 0 for output that was lost.
#   bash output_errors_test.sh <quillmar binary> <build dir>
set -euo pipefail
export LC_ALL=C.UTF-8
quillmar=$(readlink -f "$1")
sim=$(readlink -f "$2")/quillmar-sim
scratch=$(mktemp -d /tmp/qm-output-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if [ ! -c /dev/full ]; then
  echo "skip: no /dev/full here"
  exit 0
fi

while read -r name program args; do
  code=0
  "$program" $args >"$scratch/out" 2>"$scratch/err" || code=$?
  [ "$code" -eq 0 ] || fail "$name $args: exit $code with standard output a file"
  [ ! -s "$scratch/err" ] || fail "$name $args: wrote to standard error: $(cat "$scratch/err")"
  if [ ! -s "$scratch/out" ]; then
    [ "$args" = --list ] || fail "$name $args: printed nothing"
    continue  # a machine without serial ports: nothing to lose
  fi

  code=0
  "$program" $args >/dev/full 2>"$scratch/err" || code=$?
  [ "$code" -eq 1 ] || fail "$name $args: exit $code with standard output full, not 1"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q "^$name: .*No space left on device" "$scratch/err" ||
    fail "$name $args: standard error was: $(cat "$scratch/err")"
done <<LIST
quillmar $quillmar --help
quillmar $quillmar -h
quillmar $quillmar --version
quillmar $quillmar --list
quillmar-sim $sim --help
quillmar-sim $sim -h
quillmar-sim $sim --version
LIST

[ "$failures" -eq 0 ] || exit 1
echo "ok: help, version and port list: exit 0 when written, 1 with the cause when not"
