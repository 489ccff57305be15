#!/usr/bin/env bash
# build.sh VENDOR OUT: cocotb and find_libpython from their release sources in VENDOR, unpacked
# into OUT and cocotb's libraries built in place, by Debian's interpreter: a cocotb runs only
# under the interpreter that built it. OUT appears whole or not at all.
set -eu
vendor=$1 out=$2
rm -rf "$out" "$out.part"
mkdir -p "$out.part"
tar -xzf "$vendor/cocotb-2.0.1.tar.gz" -C "$out.part"
tar -xzf "$vendor/find_libpython-0.5.1.tar.gz" -C "$out.part"
if ! (cd "$out.part/cocotb-2.0.1" && /usr/bin/python3 setup.py build_ext --inplace) >"$out.part/build.log" 2>&1; then
  tail -30 "$out.part/build.log"
  echo "cocotb: the build failed, its log is $out.part/build.log" >&2
  exit 1
fi
# The stamp that the build tool compares with the sources (the unpacked files keep the archives'
# dates).
touch "$out.part/built"
mv "$out.part" "$out"
