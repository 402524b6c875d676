#!/bin/bash
# A suite named with a blank ("Demo OTA", installed over the air beside the
# ROM's "Demo") is one shell word to "run", as a path with a blank is: the
# manager installs from '\My Documents\DemoOTA.jad', and -SuiteName 'Demo OTA'
# runs that suite's MIDlet, or fails with the program's message on a device
# without it. A demo MIDlet keeps its record store in its own suite's file.
# Usage: suite_names.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
manager=""
trap '[ -n "$manager" ] && end_manager "$manager"; "$tool" stop "$dev" --http > /dev/null 2>&1; rm -rf "$work"' EXIT
# A bound per run, not a figure: a run under emulation in the sanitizer build
# on a busy machine takes long.
bound=240
demo_device
pim() {
    timeout "$bound" "$tool" run "$dev" Moltra_VM -SuiteName "$1" -VendorName Moltra -MIDletClass demo.Pim \
        > "$work/out" 2>&1
}

# The failed start's box is answered once it shows.
pim 'Demo OTA' &
runner=$!
wait_for "the start of a suite the device does not hold neither ended nor showed a box" \
    eval 'grep -q "the program shows a box \"Java\"" "$work/out" || ended "$runner"'
ended "$runner" || "$tool" answer "$dev" Java IDOK > /dev/null || fail "the box was not answered"
wait "$runner" && fail "demo.Pim of the suite \"Demo OTA\", which the device does not hold, ran:"
grep -q 'Suite"Demo OTA" VendorName"Moltra" is not installed' "$work/out" ||
    fail "the run of a suite the device does not hold did not name it:"

mkdir "$work/served"
"$tool" serve "$dev" "$work/served" > /dev/null || fail "serve failed"
"$tool" demo-ota "$dev" "$work/served" '\My Documents' > /dev/null || fail "demo-ota failed"
"$tool" run "$dev" Moltra_AMS -I '\My Documents\DemoOTA.jad' > "$work/manager.txt" 2>&1 &
manager=$!
# Each question, once it shows, is answered by its soft key.
for answer in '1 not signed' '1 Download complete' '2 Launch it now'; do
    wait_for "the manager did not show \"${answer#? }\"" shown "${answer#? }"
    "$tool" softkey "$dev" "${answer%% *}" "${answer#? }" > "$work/out" 2>&1 ||
        fail "\"${answer#? }\" was not answered:"
done
wait_for "the manager did not end after its last question" ended "$manager"
wait "$manager" || fail "the manager failed: $(tail -n 5 "$work/manager.txt")"
manager=""
"$tool" info "$dev" > "$work/out" 2>&1 || fail "info failed:"
id=$(sed -n 's/^  id \([0-9]*\): "Demo OTA" of "Moltra".*/\1/p' "$work/out")
[ -n "$id" ] && [ "$id" != 0 ] || fail "Demo OTA was not installed beside Demo:"

# Each suite's demo.Pim counts its own runs, in its own suite's store.
for suite in Demo 'Demo OTA'; do
    pim "$suite" || fail "demo.Pim of \"$suite\" failed:"
    grep -q 'demo.Pim: record store: run 1 written and read back' "$work/out" ||
        fail "demo.Pim of \"$suite\" did not write the first run into its store:"
done
java="$dev/fs/Program Files/Moltra/java"
for store in 0 "$id"; do
    [ "$(cat "$java/$store.rs2")" = 'demo.Pim record, run 1' ] ||
        fail "the store of suite $store holds \"$(cat "$java/$store.rs2")\""
done
exit 0
