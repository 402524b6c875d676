#!/bin/sh
# "moltra-device run" ends as the program it ran: with its exit code, and
# with a failure and a message when a signal ended the program.
# Usage: run_exit_code.sh <moltra-device>
tool="$1"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$tool" create "$work/device" > /dev/null || exit 1
fail=0

# expect <script body> <exit code> <text the tool's standard error holds;
# empty: the tool writes nothing there>
expect() {
    printf '#!/bin/sh\n%s\n' "$1" > "$work/program"
    chmod +x "$work/program"
    printf '\\Windows\\program.exe=%s\n' "$work/program" > "$work/device/programs.conf"
    "$tool" run "$work/device" '\Windows\program.exe' > /dev/null 2> "$work/stderr"
    rc=$?
    if [ -n "$3" ]; then grep -q "$3" "$work/stderr"; else ! [ -s "$work/stderr" ]; fi
    told=$?
    if [ "$rc" -ne "$2" ] || [ "$told" -ne 0 ]; then
        echo "program \"$1\": exit $rc, expected $2 with \"$3\"; standard error:"
        cat "$work/stderr"
        fail=1
    fi
}

expect 'exit 0' 0 ''
expect 'exit 3' 3 'failed with exit code 3'
expect 'kill -KILL $$' 137 'exit code 137 (signal 9'
expect 'kill -SEGV $$' 139 'ended by an access violation'
exit $fail
