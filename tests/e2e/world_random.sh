#!/usr/bin/env bash
# The random world of the run's edges (world_random.py): a fixed seed's cases, a part of them per
# test, then the kept cases that once found a fault. Known fault classes (world_random_known.txt)
# print "known fault: CLASS" and do not fail the test.
# world_random.sh BUILD PART/PARTS
set -u
here=$(dirname "$(realpath "$0")")
cases=300
# The checked build runs each case about five times slower: fewer cases there.
grep -q '^ZELK_SANITIZE:BOOL=ON' "$1/CMakeCache.txt" && cases=24
part=${2:-1/1}
rc=0
/usr/bin/python3 -S "$here/world_random.py" "$1" --seed 62 --cases $cases --part "$part" --jobs "$(nproc)" || rc=1
# The kept cases run once, in the first part.
if [ "${part%/*}" = 1 ]; then
  /usr/bin/python3 -S "$here/world_random.py" "$1" --found --jobs "$(nproc)" || rc=1
fi
exit $rc
