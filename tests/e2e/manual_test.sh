# The manual pages and the bash completion keep up with the programs: every option that
# `quillmar --help` and `quillmar-sim --help` list has an entry of its own in the program's
# manual page and is offered by its completion; both pages render without a warning; both
# completions are valid bash. The options are read from the --help output, so the check holds
# as options are added.
#   bash manual_test.sh <quillmar binary> <build dir>
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")/../.." && pwd)
quillmar=$(readlink -f "$1")
sim=$(readlink -f "$2")/quillmar-sim
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

check() {  # program name
  local program=$1 name=$2
  local page=$here/doc/$name.1 completion=$here/contrib/bash-completion/$name
  local text warnings options opt before=$failures
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "$name.1 does not render"
  [ -z "$warnings" ] || fail "$name.1 renders with warnings: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
  bash -n "$completion" || fail "$completion is not valid bash"
  options=$("$program" --help | grep -o -E -- '--[a-z0-9][a-z0-9-]*' | sort -u)
  [ -n "$options" ] || fail "$name --help lists no option"
  for opt in $options; do
    # An entry: a tag line of its own, the option first or after others ("-h, --help").
    grep -q -E -- "^ {7}([-a-z0-9]+, )*$opt( |=|,|\$)" <<<"$text" ||
      fail "$name --help lists $opt, and $name.1 has no entry for it"
    grep -q -E -- "(^|[^-a-z0-9])$opt([^-a-z0-9]|\$)" "$completion" ||
      fail "$name --help lists $opt, and the completion does not offer it"
  done
  [ "$failures" -eq "$before" ] && echo "ok: $name: every option of --help documented:" $options
}

check "$quillmar" quillmar
check "$sim" quillmar-sim
[ "$failures" -eq 0 ] || exit 1
