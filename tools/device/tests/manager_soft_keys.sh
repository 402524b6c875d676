#!/bin/bash
# "softkey" with a text on the manager: a press right after the window shows
# waits until its bar takes the key (the list's Menu, then the dialog's OK),
# and a press meant for the list never reaches the dialog that is over it.
# Usage: manager_soft_keys.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
manager=""
trap '[ -n "$manager" ] && { "$tool" close "$dev" Moltra_AMS; wait "$manager"; } > /dev/null 2>&1; rm -rf "$work"' EXIT
window_shown() { "$tool" windows "$dev" | grep -q "$1"; }
window_gone() { ! window_shown "$1"; }
demo_device

# The Menu's popup answers with the properties command.
"$tool" profile "$dev" ui.popup_choice=107 > /dev/null || fail "profile failed"
"$tool" run "$dev" Moltra_AMS > "$work/manager.txt" 2>&1 &
manager=$!
wait_for "the manager's list was not shown" window_shown 'class "SysListView32" .* visible'
"$tool" softkey "$dev" 2 Java > "$work/out" 2>&1 || fail "the list's Menu key was not taken:"
wait_for "the suite's properties were not shown" window_shown 'class "Dialog" title "Properties"'
"$tool" softkey "$dev" 2 Java > "$work/out" 2>&1 && fail "a press meant for the list reached the dialog over it"
grep -q 'the foreground window ("Properties") does not show "Java" (waited 5 s)' "$work/out" ||
    fail "the press meant for the list said:"
window_shown 'class "Dialog" title "Properties"' || fail "the dialog went with a press meant for the list"
"$tool" softkey "$dev" 1 Properties > "$work/out" 2>&1 || fail "the dialog's OK key was not taken:"
wait_for "the properties did not close" window_gone 'title "Properties"'
"$tool" close "$dev" Moltra_AMS > /dev/null || fail "close failed"
wait "$manager" || fail "the manager failed: $(tail -n 5 "$work/manager.txt")"
manager=""
exit 0
