#!/usr/bin/env bash
# The scripts' own exit: a script that leaves helpers behind (a writer blocked on a FIFO nobody
# opens, a pipeline still running) ends with its own status, and none of them outlives it to
# hold the reader of its output, as the test runner is.
. "$(dirname "$0")/lib/check.sh"
lib="$(dirname "$(realpath "$0")")/lib/check.sh"
left="$work/left.sh"
# Every process of the script carries its path in its command line, the sleep by its name.
cat >"$left" <<INNER
. "$lib"
cd "\$work"; mkfifo f
(echo line >f) &
(exec -a "$left-sleep" sleep 300 | cat) &
exit 3
INNER
# The reader of the pipe sees its end only when every writer is gone: a helper left over holds
# it until the time runs out (124).
rc=0; timeout 20 bash -c 'bash "$1" | cat; exit "${PIPESTATUS[0]}"' _ "$left" >/dev/null 2>&1 || rc=$?
check script_exit_status_kept_nothing_left "$([ "$rc" = 3 ] && echo 0 || echo 1)"
pkill -KILL -f "$left" 2>/dev/null
finish
