# The completion of --com1 and --com2 offers the machine's serial devices but never one of its
# consoles, as `quillmar --list` marks them (/proc/consoles). The consoles list is a fixture
# here, so that the check holds whatever this machine's console is; no device is opened.
#   bash completion_devices_test.sh <quillmar binary> <build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/qm-completion-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=/dev/null
source "$here/contrib/bash-completion/quillmar"

offered() {  # consoles-file: the devices offered after "--com1 /dev/"
  _quillmar_consoles=$1
  COMP_WORDS=(quillmar --com1 /dev/)
  COMP_CWORD=2
  _quillmar
  printf '%s\n' "${COMPREPLY[@]}"
}

: >"$scratch/none"
all=$(offered "$scratch/none")
if [ -z "$all" ]; then
  echo "skip: no serial device on this machine"
  exit 0
fi
device=$(head -n 1 <<<"$all")
name=$(basename "$(readlink -f "$device")")
printf '%s                -W- (EC p a)    4:64\n' "$name" >"$scratch/consoles"
left=$(offered "$scratch/consoles")
if grep -qxF -- "$device" <<<"$left"; then
  echo "FAIL: $device is offered though $name is a console" >&2
  exit 1
fi
for other in $all; do
  [ "$(basename "$(readlink -f "$other")")" = "$name" ] && continue
  grep -qxF -- "$other" <<<"$left" || { echo "FAIL: $other is no longer offered" >&2; exit 1; }
done
echo "ok: $device is offered, and left out once $name is a console"
