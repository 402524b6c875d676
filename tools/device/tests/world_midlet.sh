#!/bin/bash
# The demo suite's 3D MIDlet on a device: it loads the world of the suite's
# JAR, its frames reach the window and turn the cube (two screenshots a
# while apart differ), and a stop ends the run.
# Usage: world_midlet.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
runner=""
trap '[ -n "$runner" ] && kill "$runner" 2> /dev/null; "$tool" vm "$dev" kill > /dev/null 2>&1; rm -rf "$work"' EXIT
demo_device
"$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.World > "$work/out" 2>&1 &
runner=$!
# The wait ends with the MIDlet's first frame, its failure line or the end
# of its run, whichever comes first.
told() { grep -q "demo.World: \(frame shown\|failed\)" "$work/out" || ended "$runner"; }
wait_for "the MIDlet showed no frame, said nothing and did not end:" told
if grep -q "demo.World: failed" "$work/out"; then
    fail "$(grep -o "demo.World: failed.*" "$work/out" | head -1)"
fi
grep -q "demo.World: loaded demo/world.m3g" "$work/out" || fail "the MIDlet did not load its world"
grep -q "demo.World: frame shown" "$work/out" || fail "no frame of the world reached the window"
"$tool" screenshot "$dev" "$work/first.png" > /dev/null || fail "screenshot failed"
turned() { "$tool" screenshot "$dev" "$work/next.png" && ! cmp -s "$work/first.png" "$work/next.png"; }
wait_for "the frames do not turn the cube" turned
"$tool" vm "$dev" stop > /dev/null || fail "stop failed"
wait_for "the run did not end after the stop" ended "$runner"
wait "$runner" || fail "the run did not end well after the stop"
runner=""
exit 0
