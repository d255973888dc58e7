#!/usr/bin/env bash
# Installs a build directory under a scratch prefix and checks the files; builds its two Debian
# packages (quillmar, quillmar-sim) and checks them as a user would get them: each holds its
# program, page, completion, changelog and copyright and nothing of the other's, together they
# hold every file cmake --install installs; each, unpacked on its own, runs its --version and
# renders its page with man -l; the console's holds the timed poll's systemd units, which
# systemd-analyze verifies, and the pcapng's dissector where tshark loads Lua plugins by itself;
# each installs and removes cleanly with dpkg in a scratch root, alone and beside the other; and
# lintian (when it is installed) reports no error and no missing hardening.
#   bash scripts/check-package.sh [build dir]      (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qm-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
packages=(quillmar quillmar-sim)

echo "== cmake --install"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/quillmar bin/quillmar-sim share/man/man1/quillmar.1.gz share/man/man1/quillmar-sim.1.gz \
  share/bash-completion/completions/quillmar share/bash-completion/completions/quillmar-sim; do
  [ -f "$scratch/prefix/$f" ] || fail "cmake --install made no $f"
done
plugins=lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/wireshark/plugins
[ -f "$scratch/prefix/$plugins/quillmar.lua" ] || fail "cmake --install made no $plugins/quillmar.lua"
echo "ok: the programs, their pages and completions under the prefix"

echo "== Debian packages"
rm -f "$build"/quillmar_*.deb "$build"/quillmar-sim_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
declare -A deb
for package in "${packages[@]}"; do
  found=("$build/${package}"_*.deb)
  [ -f "${found[0]}" ] || fail "cpack made no ${package}_*.deb"
  deb[$package]=${found[0]}
  [ "$(dpkg-deb -f "${deb[$package]}" Package)" = "$package" ] || fail "$(basename "${deb[$package]}") is not $package"
  depends=$(dpkg-deb -f "${deb[$package]}" Depends)
  echo "$(basename "${deb[$package]}"): $depends"
  [ -n "$depends" ] || fail "$package has no dependencies derived from its binaries"
done
[ "$(dpkg-deb -f "${deb[quillmar]}" Recommends)" = ncurses-term ] || fail "quillmar does not recommend ncurses-term"
[ "$(dpkg-deb -f "${deb[quillmar]}" Suggests)" = quillmar-sim ] || fail "quillmar does not suggest quillmar-sim"

# The files (not directories) of a package, or of the prefix, relative to usr/ or the prefix.
deb_files() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | sort; }
for package in "${packages[@]}"; do deb_files "${deb[$package]}" >"$scratch/$package.files"; done
(cd "$scratch/prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$scratch/installed.files"
shared=$(comm -12 "$scratch/quillmar.files" "$scratch/quillmar-sim.files")
[ -z "$shared" ] || fail "files in both packages: $shared"
missing=$(sort "$scratch/quillmar.files" "$scratch/quillmar-sim.files" | comm -23 "$scratch/installed.files" -)
[ -z "$missing" ] || fail "installed but in no package (an install rule without COMPONENT?): $missing"

for package in "${packages[@]}"; do
  own=(bin/$package share/man/man1/$package.1.gz share/bash-completion/completions/$package
    share/doc/$package/copyright share/doc/$package/changelog.gz)
  for f in "${own[@]}"; do
    grep -qxF "$f" "$scratch/$package.files" || fail "$package has no $f"
  done
  root=$scratch/unpacked-$package
  dpkg-deb -x "${deb[$package]}" "$root"
  binary=$root/usr/bin/$package
  [ -x "$binary" ] || fail "$package's usr/bin/$package is not executable"
  version=$("$binary" --version) || fail "$package --version from the package exits non-zero"
  [[ $version == "$package "[0-9]* ]] || fail "$package --version printed '$version'"
  page=$root/usr/share/man/man1/$package.1.gz
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $package.1.gz"
  [ -z "$warnings" ] || fail "$package.1.gz renders with warnings: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
  grep -q "^NAME" <<<"$text" || fail "$package.1.gz renders no NAME section"
  bash -n "$root/usr/share/bash-completion/completions/$package" ||
    fail "the completion of $package is not valid bash"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/$package/copyright" || fail "$package's copyright is not machine-readable"
  echo "ok: $version, its page, completion, changelog and copyright, nothing of the other package"
done

echo "== dpkg: install and remove in a scratch root"
# A root of its own with an empty package database; the libraries the packages depend on are
# not in it, which --force-depends lets pass (their names were checked above).
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() {
  local force=--force-depends
  [ "$(id -u)" -eq 0 ] || force+=,not-root
  dpkg --root="$root" --log=/dev/null "$force" "$@" >>"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg $*"; }
}
# What the root holds besides dpkg's own database: nothing once every package is removed.
left_over() { (cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg*'); }
expect_installed() {  # package...: exactly these packages' files are in the root
  local expected actual
  expected=$(for p in "$@"; do sed 's|^|usr/|' "$scratch/$p.files"; done | sort)
  actual=$(cd "$root" && find usr ! -type d 2>/dev/null | sort)
  [ "$expected" = "$actual" ] || fail "after dpkg, the root holds: $actual (expected: $expected)"
}
for package in "${packages[@]}"; do
  dpkg_root -i "${deb[$package]}"
  expect_installed "$package"
  "$root/usr/bin/$package" --version >/dev/null || fail "$package --version after dpkg -i"
  dpkg_root --purge "$package"
  [ -z "$(left_over)" ] || fail "removing $package left: $(left_over)"
done
dpkg_root -i "${deb[quillmar]}" "${deb[quillmar-sim]}"
expect_installed quillmar quillmar-sim
dpkg_root --purge quillmar
expect_installed quillmar-sim
dpkg_root --purge quillmar-sim
[ -z "$(left_over)" ] || fail "removing both packages left: $(left_over)"
echo "ok: each installs and removes cleanly, alone and beside the other"

echo "== systemd units"
# Verified as installed, under the unpacked console's package as root (with the system's own
# units beside them, for the targets they name), for a real adapter's instance name; any word
# is a failure.
unpacked=$scratch/unpacked-quillmar
units=$unpacked/usr/lib/systemd/system
for unit in quillmar-poll@.service quillmar-poll@.timer; do
  [ -f "$units/$unit" ] || fail "the package has no $unit"
done
instance=$(systemd-escape usb-FTDI_USB-RS485_Cable_FT1ABCDE-if00-port0)
cp -rn /usr/lib/systemd/system/. "$units/"
for kind in service timer; do ln -s "quillmar-poll@.$kind" "$units/quillmar-poll@$instance.$kind"; done
said=$(MANPATH=$unpacked/usr/share/man systemd-analyze verify --root="$unpacked" \
  "/usr/lib/systemd/system/quillmar-poll@$instance.service" \
  "/usr/lib/systemd/system/quillmar-poll@$instance.timer" 2>&1) || fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify says: $said"
echo "ok: quillmar-poll@$instance.service and .timer verify"

echo "== the pcapng's dissector"
dissector=$scratch/unpacked-quillmar/usr/$plugins/quillmar.lua
[ -f "$dissector" ] || fail "quillmar has no usr/$plugins/quillmar.lua"
if command -v tshark >/dev/null; then
  global=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
  [ "$global" = "/usr/$plugins" ] || fail "tshark loads Lua plugins from '$global', not /usr/$plugins"
  tshark -G fields -X "lua_script:$dissector" 2>/dev/null | grep -q "quillmar\.kind" ||
    fail "tshark does not take the packaged dissector"
  echo "ok: the dissector in tshark's own Lua plugin folder, /usr/$plugins"
fi

if command -v lintian >/dev/null; then
  echo "== lintian"
  # Root is warned about; errors and missing hardening fail, warnings and information are shown.
  report=$(lintian -I --pedantic "${deb[@]}" 2>&1 | grep -v 'running with root privileges' || true)
  [ -n "$report" ] && echo "$report" || echo "lintian: nothing to say"
  grep -q '^E:' <<<"$report" && fail "lintian reports errors"
  grep -q ' hardening-no-' <<<"$report" && fail "lintian reports missing hardening"
else
  echo "(lintian is not installed: the packages were not linted)"
fi
echo "package: ok"
