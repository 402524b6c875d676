#!/bin/bash
# A drag that leaves demo.Hello's Canvas: over the top edge (onto the task
# bar) its moves go on at negative places and the lift there ends the stroke
# with one release; off the bottom (onto the soft-key bar) likewise. A tap
# afterwards is a stroke of its own.
# Usage: pen_edges.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
vm=""
trap '[ -n "$vm" ] && { "$tool" vm "$dev" kill; kill "$vm"; } > /dev/null 2>&1; rm -rf "$work"' EXIT
traced() { grep -aq "$1" "$work/hello.txt"; }
# The pointer events after the first $1 of them.
pointer_since() { grep -ao 'demo.Hello: pointer .*' "$work/hello.txt" | tail -n +$(($1 + 1)); }
seen() { grep -ac 'demo.Hello: pointer' "$work/hello.txt"; }
pen() { "$tool" "$@" >> "$work/pen.txt" 2>&1 || fail "$1 failed: $(tail -n 1 "$work/pen.txt")"; }
demo_device

"$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Hello > "$work/hello.txt" 2>&1 &
vm=$!
wait_for "demo.Hello did not show its screen" traced 'demo.Hello: \(screen shown\|failed\)'
traced 'demo.Hello: failed' && fail "$(grep -ao 'demo.Hello: failed.*' "$work/hello.txt")"
wait_for "demo.Hello's window did not come to the front" shown 'class "Moltra_VM" .* visible focus'
read -r vx vy _ <<< "$(windows | grep 'class "Moltra_VM" .* visible' | head -1 |
    sed 's/.*(\(-*[0-9]*\),\(-*[0-9]*\))-.*/\1 \2/')"
[ "$vy" -gt 16 ] || fail "no room above the VM window: it is at $vx,$vy"

# The pointer events of one stroke, checked: pressed at the first place,
# moves only, then one release at the last place.
stroke() {
    local from=$1 to=$2 before=$3
    wait_for "the Canvas did not get the lift at $to" traced "demo.Hello: pointer released $to"
    pointer_since "$before" > "$work/pointer.txt"
    awk -v from="$from" -v to="$to" '
        NR == 1 { ok = $0 == "demo.Hello: pointer pressed " from; next }
        $3 == "dragged" { ok = ok && !released; ++moves; last = $4; next }
        { ok = ok && !released && $0 == "demo.Hello: pointer released " to; released = 1 }
        END { exit !(ok && released && moves >= 2 && last == to) }
    ' "$work/pointer.txt" || fail "the stroke from $from to $to gave: $(cat "$work/pointer.txt")"
}

# Over the top: 16 pixels above the window, so at y -16 of the Canvas.
before=$(seen)
pen drag "$dev" $((vx + 120)) $((vy + 40)) $((vx + 120)) $((vy - 16))
stroke "120,40" "120,-16" "$before"
grep -q 'pointer dragged 120,-' "$work/pointer.txt" || fail "no move above the Canvas: $(cat "$work/pointer.txt")"
# Off the bottom, onto the soft-key bar at the screen's last row.
before=$(seen)
pen drag "$dev" $((vx + 60)) $((vy + 200)) $((vx + 60)) 319
stroke "60,200" "60,$((319 - vy))" "$before"
# A tap is a stroke of its own: pressed and released, nothing of the drags.
before=$(seen)
pen tap "$dev" $((vx + 100)) $((vy + 100))
wait_for "the tap's lift did not arrive" traced 'demo.Hello: pointer released 100,100'
pointer_since "$before" > "$work/pointer.txt"
[ "$(cat "$work/pointer.txt")" = "demo.Hello: pointer pressed 100,100
demo.Hello: pointer released 100,100" ] || fail "the tap gave: $(cat "$work/pointer.txt")"

"$tool" vm "$dev" stop > /dev/null || fail "the stop failed"
wait_for "demo.Hello's run did not end after the stop" ended "$vm"
wait "$vm" || fail "demo.Hello's run failed: $(tail -n 5 "$work/hello.txt")"
vm=""
exit 0
