#!/usr/bin/env bash
# Installs a build directory under a scratch prefix and checks the files; builds its Debian
# package and checks it as a user would get it: unpacked into a scratch directory, both programs run --version from there, both manual pages
# render with man -l, and lintian (when it is installed) reports no error.
#   bash scripts/check-package.sh [build dir]      (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qm-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== cmake --install"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/quillmar bin/quillmar-sim share/man/man1/quillmar.1.gz share/man/man1/quillmar-sim.1.gz \
  share/bash-completion/completions/quillmar share/bash-completion/completions/quillmar-sim; do
  [ -f "$scratch/prefix/$f" ] || fail "cmake --install made no $f"
done
echo "ok: the programs, their pages and completions under the prefix"

echo "== Debian package"
rm -f "$build"/quillmar_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$build"/quillmar_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no quillmar_*.deb"
deb=${debs[0]}
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "the package has no dependencies derived from its binaries"

dpkg-deb -x "$deb" "$scratch/root"
for program in quillmar quillmar-sim; do
  binary=$scratch/root/usr/bin/$program
  [ -x "$binary" ] || fail "the package has no usr/bin/$program"
  version=$("$binary" --version) || fail "$program --version from the package exits non-zero"
  [[ $version == "$program "[0-9]* ]] || fail "$program --version printed '$version'"
  page=$scratch/root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "the package has no $program.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $program.1.gz"
  [ -z "$warnings" ] || fail "$program.1.gz renders with warnings: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
  grep -q "^NAME" <<<"$text" || fail "$program.1.gz renders no NAME section"
  completion=$scratch/root/usr/share/bash-completion/completions/$program
  bash -n "$completion" || fail "the completion of $program is not valid bash"
  echo "ok: $version, its page and completion"
done

if command -v lintian >/dev/null; then
  echo "== lintian"
  # Root is warned about; errors fail, warnings and information are shown.
  report=$(lintian -I --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  [ -n "$report" ] && echo "$report" || echo "lintian: nothing to say"
  grep -q '^E:' <<<"$report" && fail "lintian reports errors"
else
  echo "(lintian is not installed: the package was not linted)"
fi
echo "package: ok"
