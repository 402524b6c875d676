#!/bin/bash
# A test script that ctest kills on a time-out leaves nothing running: the
# browse test, killed as ctest kills one (SIGKILL to the script and to every
# process below it, which runs no trap) once its HTTP server serves, has its
# server ended, though that is nobody's child, and its work folder removed.
# Usage: killed_test.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
script=""
server=""
trap '[ -n "$script" ] && kill -9 "$script"; [ -n "$server" ] && kill "$server"; rm -rf "$work"' EXIT
# Kills a process and those below it as ctest does: stopped first, so that
# it starts nothing more.
kill_tree() {
    kill -STOP "$1" 2> /dev/null
    for child in $(pgrep -P "$1"); do kill_tree "$child"; done
    kill -9 "$1" 2> /dev/null
}
serving() { read -r server _ < <(cat "$work"/tmp.*/device/run/http.pid) && [ -n "$server" ]; }
folder_left() { ls -d "$work"/tmp.*; }
no_folder_left() { ! folder_left; }

# The killed test makes its work folder in ours.
TMPDIR="$work" bash "$(dirname "$0")/browse_install.sh" "$tool" "$programs" > "$work/out" 2>&1 &
script=$!
wait_for "the browse test's server did not start:" serving
kill -0 "$server" || fail "no server runs with the pid $server"
kill_tree "$script"
wait "$script" 2> /dev/null
script=""
wait_for "the server (pid $server) outlived the killed test" ended "$server"
server=""
wait_for "the killed test's work folder was left: $(folder_left)" no_folder_left
exit 0
