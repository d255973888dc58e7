#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
#   scripts/install-deps.sh          what the normal, sanitizer, clang and benchmark builds need
#   scripts/install-deps.sh --fuzz   also clang's sanitizer runtime, for the libFuzzer targets
set -euo pipefail
packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev tmux python3 clang-format)
# The Debian packages and their checks: the hardening flags (dpkg-buildflags) and dependencies
# from the binaries (dpkg-shlibdeps, file), the manual pages rendered with man -l, lintian; the
# port list traced with strace.
packages+=(dpkg-dev file man-db groff-base lintian strace)
# The console under GNU screen, whose locale need not be UTF-8.
packages+=(screen)
# The network ports: Debian's ser2net as the device server of the end-to-end tests, and
# nftables for the dead peer's test (its traffic dropped in a network namespace of its own).
packages+=(ser2net nftables)
# The pcapng read back with the dissector: tshark, and capinfos of wireshark-common.
packages+=(tshark)
fuzz_packages=(libclang-rt-14-dev)
# The consumers of the runs' reports and metrics in the tests: prove (perl), xmllint, jq,
# promtool (prometheus), the node exporter's textfile collector, headless Chromium, curl; and
# systemd-analyze for the timed poll's units.
packages+=(perl libxml2-utils jq prometheus prometheus-node-exporter chromium curl systemd)
case "${1:-}" in
  "") ;;
  --fuzz) packages+=("${fuzz_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--fuzz]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (install them, or run as root)" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# wireshark-common asks whether non-root users may capture: no.
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
