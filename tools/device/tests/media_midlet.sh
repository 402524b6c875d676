#!/bin/bash
# The demo suite's media MIDlet on a device whose microphone hears a 440 Hz
# tone: it plays the suite's WAVE to its end and records two seconds of the
# microphone as AMR; the device's dump holds what was played and the media
# graphs' log, read after the program has ended, what both graphs did.
# Usage: media_midlet.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
trap 'rm -rf "$work"' EXIT
# A bound per run, not a figure: a run under emulation in the sanitizer build
# on a busy machine takes long.
bound=240
demo_device
"$tool" audio "$dev" mic tone 440 > /dev/null || fail "the microphone was not set"
timeout "$bound" "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Media \
    > "$work/out" 2>&1 || fail "the run failed"
for line in "playing demo/chime.wav (audio/x-wav, 500 ms)" "played demo/chime.wav to its end" \
    "recording 2 s of the microphone as audio/amr"; do
    grep -q "demo.Media: $line" "$work/out" || fail "no trace line \"demo.Media: $line\""
done
grep -q "demo.Media: failed\|DemoMedia.*failed" "$work/out" && fail "a step failed"
# At least two seconds of 12.2 kbit/s frames (32 bytes each, 20 ms) after
# the 6-byte header, give or take the frames of a tick; a busy machine may
# wake the MIDlet later, which records more.
size=$(sed -n 's/.*demo.Media: recorded \([0-9]*\) bytes of audio\/amr.*/\1/p' "$work/out")
[ -n "$size" ] || fail "no AMR recording traced"
[ "$size" -ge $((6 + 98 * 32)) ] || fail "a recording of $size bytes"
"$tool" audio "$dev" played > "$work/played" || fail "played failed"
grep -q "played.wav: 4000 frames, 8000 Hz, 1 channel(s), 0.500 s" "$work/played" ||
    fail "the dump holds another amount: $(cat "$work/played")"
"$tool" audio "$dev" graph > "$work/graph" || fail "graph failed"
expected="RenderFile wave
Run
EC_COMPLETE
Stop
AddFilter Audio capture source
AddFilter Audio capture Encoder
AddFilter Audio capture File
RenderStream amr
Run
StopWhenReady
Stop"
[ "$(grep -v '^Volume ' "$work/graph")" = "$expected" ] || fail "the graphs' log: $(cat "$work/graph")"
"$tool" audio "$dev" graph clear || fail "graph clear failed"
[ "$("$tool" audio "$dev" graph)" = "no media graph ran" ] || fail "the graphs' log was not cleared"
exit 0
