#!/bin/bash
# "profile <root> screen.angle=<degrees>" turns the device as its rotation
# does: the running manager is told and lays itself out in landscape, and
# the screen is landscape; back to 0, portrait again.
# Usage: rotation.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
manager=""
trap '[ -n "$manager" ] && end_manager "$manager"; rm -rf "$work"' EXIT
demo_device
# The width and height of a PNG file, from its header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'
}
# Whether the manager's window and its list span the width, the list keeps
# the keys, its soft-key bar lies along the bottom, and the screen has the
# size, "<width>x<height>" (what was seen last is in $work/out).
laid_out() {
    local width=${1%x*} height=${1#*x}
    "$tool" screenshot "$dev" "$work/screen.png" || return 1
    { echo "screenshot $(png_size "$work/screen.png")"; windows; } > "$work/out"
    grep -q "^screenshot $1$" "$work/out" &&
        grep -q "class \"Moltra_AMS\" .* visible .*(0,[0-9]*)-($width,[0-9]*)$" "$work/out" &&
        grep -q "class \"SysListView32\" .* visible focus (0,[0-9]*)-($width,[0-9]*)$" "$work/out" &&
        grep -q "class \"menu_worker\" title \"Download.Menu\" .* visible (0,[0-9]*)-($width,$height)$" "$work/out"
}

"$tool" run "$dev" Moltra_AMS > "$work/manager.txt" 2>&1 &
manager=$!
wait_for "the manager's list was not shown in portrait" laid_out 240x320
for turn in 90:320x240 0:240x320; do
    angle=${turn%:*}
    size=${turn#*:}
    "$tool" profile "$dev" "screen.angle=$angle" > "$work/out" 2>&1 || fail "profile screen.angle=$angle failed:"
    wait_for "after screen.angle=$angle the manager did not lay out in $size; it showed:" laid_out "$size"
done
exit 0
