#!/bin/bash
# The pen from the device tool, on the manager and on a MIDlet's Canvas: a
# held tap on the suite opens its popup menu at the pen and a tap outside
# cancels it; a tap on the Menu soft key opens the Menu; a tap on the suite
# opens its MIDlet list and a tap on a MIDlet's row runs that MIDlet (the
# fourth, then the first); a tap on demo.Hello's Canvas reaches it as
# pointer pressed and released, and a drag as dragged events between them,
# in the Canvas's own coordinates.
# Usage: pen.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
manager=""
trap '[ -n "$manager" ] && { "$tool" vm "$dev" kill > /dev/null 2>&1; end_manager "$manager"; }; rm -rf "$work"' EXIT
traced() { grep -q "$1" "$work/manager.txt"; }
tap() { "$tool" tap "$dev" "$@" >> "$work/pen.txt" 2>&1 || fail "tap $* failed: $(tail -n 1 "$work/pen.txt")"; }
menu_list_shown() { windows | grep 'SysListView32' | sed -n 2p | grep -q ' visible'; }
demo_device

"$tool" run "$dev" Moltra_AMS > "$work/manager.txt" 2>&1 &
manager=$!
wait_for "the manager's list was not shown" shown 'class "SysListView32" .* visible'
read -r x y _ <<< "$(rect 'class "SysListView32" .* visible')"

# Held on the suite: its menu opens where the pen is; a tap outside it
# cancels it and runs nothing.
tap $((x + 60)) $((y + 12)) --hold
wait_for "a held tap on the suite opened no menu" shown 'class "PopupMenu" .* visible'
shown "class \"PopupMenu\" .* ($((x + 60)),$((y + 12)))-" || fail "the menu is not at the pen: $(windows | grep PopupMenu)"
tap $((x + 200)) $((y + 200))
wait_for "a tap outside the menu did not cancel it" gone 'class "PopupMenu"'
shown 'class "Moltra_VM"' && fail "the cancelled menu ran a MIDlet"

# The Menu soft key, the right half of the bar, opens the list's Menu.
read -r bl bt br _ <<< "$(rect 'class "menu_worker" .* visible')"
tap $(((bl + 3 * br) / 4)) $((bt + 10))
wait_for "a tap on the Menu soft key opened no menu" shown 'class "PopupMenu" .* visible'
"$tool" key "$dev" 0x1B > /dev/null || fail "Escape was not pressed"
wait_for "Escape did not close the Menu" gone 'class "PopupMenu"'

# A tap on the suite opens its MIDlet list; the list's rows are some 24
# pixels high, so the fourth row's middle is 84 pixels down.
tap $((x + 60)) $((y + 12))
wait_for "a tap on the suite did not open its MIDlet list" menu_list_shown
tap $((x + 60)) $((y + 84))
wait_for "a tap on the fourth row did not run demo.Pim" traced 'demo.Pim: \(done\|failed\)'
traced 'demo.Pim: done' || fail "demo.Pim failed: $(grep -o 'demo.Pim: failed.*' "$work/manager.txt")"
# Back on the MIDlet list once demo.Pim's window has gone: a tap meanwhile
# would land on the ending VM.
wait_for "the manager did not come back after demo.Pim" shown 'class "SysListView32" .* visible focus'
wait_for "demo.Pim's window did not go" gone 'class "Moltra_VM" .* visible'

tap $((x + 60)) $((y + 12))
wait_for "a tap on the first row did not run demo.Hello" traced 'demo.Hello: \(screen shown\|failed\)'
traced 'demo.Hello: failed' && fail "$(grep -o 'demo.Hello: failed.*' "$work/manager.txt")"
# The Canvas takes the pen once its window is in front.
wait_for "demo.Hello's window did not come to the front" shown 'class "Moltra_VM" .* visible focus'
read -r vx vy _ <<< "$(rect 'class "Moltra_VM" .* visible')"
tap $((vx + 100)) $((vy + 100))
"$tool" drag "$dev" $((vx + 50)) $((vy + 150)) $((vx + 110)) $((vy + 200)) >> "$work/pen.txt" 2>&1 ||
    fail "the drag failed: $(tail -n 1 "$work/pen.txt")"
wait_for "the Canvas did not get the drag's lift" traced 'demo.Hello: pointer released 110,200'
grep -o 'demo.Hello: pointer .*' "$work/manager.txt" > "$work/pointer.txt"
# A tap, then the drag: pressed, moves towards its end, released there.
awk '
    NR == 1 { ok = $0 == "demo.Hello: pointer pressed 100,100" }
    NR == 2 { ok = ok && $0 == "demo.Hello: pointer released 100,100" }
    NR == 3 { ok = ok && $0 == "demo.Hello: pointer pressed 50,150" }
    NR > 3 && $3 == "dragged" { ok = ok && !released; ++moves; last = $4 }
    NR > 3 && $3 != "dragged" { ok = ok && !released && $0 == "demo.Hello: pointer released 110,200"; released = 1 }
    END { exit !(ok && released && moves >= 2 && last == "110,200") }
' "$work/pointer.txt" || fail "the Canvas got other pointer events: $(cat "$work/pointer.txt")"

"$tool" vm "$dev" stop > /dev/null || fail "the stop failed"
"$tool" vm "$dev" wait none > /dev/null || fail "demo.Hello did not end"
"$tool" close "$dev" Moltra_AMS > /dev/null || fail "close failed"
wait_for "the manager did not end after its close" ended "$manager"
wait "$manager" || fail "the manager failed: $(tail -n 5 "$work/manager.txt")"
manager=""
exit 0
