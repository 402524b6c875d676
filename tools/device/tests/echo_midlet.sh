#!/bin/bash
# The demo suite's network MIDlet on a device: with the device's echo server
# it sends its line over a socket and traces the answer; without one the open
# fails, it says so and the run still ends.
# Usage: echo_midlet.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
work=$(mktemp -d) || exit 1
dev="$work/device"
trap '"$tool" stop "$dev" --echo > /dev/null 2>&1; rm -rf "$work"' EXIT
# A bound per run, not a figure: a run under emulation in the sanitizer build
# on a busy machine takes long.
bound=240
fail() {
    echo "$*"
    [ -f "$work/out" ] && cat "$work/out"
    exit 1
}
"$tool" demo-suite "$work/rom" > /dev/null || exit 1
"$tool" create "$dev" --programs "$programs" --rom "$work/rom" > /dev/null || exit 1
run() {
    timeout "$bound" "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Echo \
        > "$work/out" 2>&1
}

run || fail "the run without an echo server failed"
grep -q "demo.Echo: failed: cannot open a socket to echo (-1)" "$work/out" ||
    fail "without an echo server the MIDlet did not say that the open failed"

"$tool" serve "$dev" --echo > /dev/null || fail "serve failed"
run || fail "the run with the echo server failed"
for line in "connected to echo port 7007" "sent: hello from Moltra" "answer: hello from Moltra" "closed"; do
    grep -q "demo.Echo: $line" "$work/out" || fail "no trace line \"demo.Echo: $line\""
done
exit 0
