#!/usr/bin/env bash
# Installs the Debian packages that are missing, and nothing when all are there.
#   scripts/deps.sh build   what the executable and the plug-in library need to build
#   scripts/deps.sh test    that, and what the tests, the checked build and the fuzz targets need
set -euo pipefail
build=(g++ cmake ninja-build make zlib1g-dev liblz4-dev libdw-dev verilator)
test=(libgtest-dev gtkwave gzip valgrind python3 python3-setuptools libpython3-dev time gdb clang libclang-rt-dev strace util-linux)
case "${1:-}" in
  build) pkgs=("${build[@]}") ;;
  test) pkgs=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
