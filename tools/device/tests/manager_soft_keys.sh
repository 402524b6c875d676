#!/bin/bash
# "softkey" with a text on the manager: a press right after the window shows
# waits until its bar takes the key (the list's Menu, named by its label); a
# press meant for the list, made while a dialog is over it, waits until the
# list is in front again and then takes the list's key; a MIDlet list's Back
# is named by its label; a press for a window that is not there fails after
# its wait, naming what the window in front and its bar show, and never
# reaches that window.
# Usage: manager_soft_keys.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
manager=""
trap '[ -n "$manager" ] && end_manager "$manager"; rm -rf "$work"' EXIT
window_shown() { "$tool" windows "$dev" | grep -q "$1"; }
window_gone() { ! window_shown "$1"; }
demo_device

# The Menu's popup answers with the properties command, once.
"$tool" profile "$dev" ui.popup_choice=107 > /dev/null || fail "profile failed"
"$tool" run "$dev" Moltra_AMS > "$work/manager.txt" 2>&1 &
manager=$!
wait_for "the manager's list was not shown" window_shown 'class "SysListView32" .* visible'
"$tool" softkey "$dev" 2 Menu > "$work/out" 2>&1 || fail "the list's Menu key was not taken by its label:"
wait_for "the suite's properties were not shown" window_shown 'class "Dialog" title "Properties"'
# A dialog of the manager is no message box waiting for an answer.
"$tool" boxes "$dev" > "$work/out" 2>&1 || fail "boxes failed:"
[ ! -s "$work/out" ] || fail "the properties were listed as a box:"

# The dialog is closed only once the press for the list has looked and
# waits: a press that does not wait fails here.
"$tool" softkey "$dev" 2 Java > "$work/out" 2>&1 &
press=$!
waits() {
    grep -q '^waiting up to 5 s: the foreground window ("Properties", soft keys "OK") does not show "Java" yet$' "$work/out"
}
wait_for "the press for the list neither waited nor ended:" eval 'waits || ended "$press"'
waits || fail "the press for the list did not wait for it:"
"$tool" softkey "$dev" 1 Properties > "$work/ok.txt" 2>&1 ||
    fail "the dialog's OK key was not taken: $(cat "$work/ok.txt")"
wait_for "the press for the list did not end:" ended "$press"
wait "$press" || fail "the press for the list failed once the list was back:"
wait_for "the press for the list did not open its Menu" window_shown 'class "PopupMenu" .* visible'
"$tool" key "$dev" 0x1B > /dev/null || fail "Escape was not pressed"
wait_for "Escape did not close the Menu" window_gone 'class "PopupMenu"'

# Enter opens the suite's MIDlet list, whose Back is pressed by its label.
"$tool" key "$dev" 0x0D > /dev/null || fail "Enter was not pressed"
"$tool" softkey "$dev" 2 Back > "$work/out" 2>&1 || fail "the MIDlet list's Back key was not taken by its label:"
wait_for "Back did not bring the suite list back" window_shown 'class "menu_worker" title "Download.Menu" .* visible'

# The list's left key would open the download: a press for the closed
# dialog must not take it.
"$tool" softkey "$dev" 1 Properties > "$work/out" 2>&1 && fail "a press for the closed dialog reached the list"
grep -q 'the foreground window ("Java", soft keys "Download" and "Menu") does not show "Properties" (waited 5 s)' \
    "$work/out" ||
    fail "the press for the closed dialog said:"
"$tool" close "$dev" Moltra_AMS > /dev/null || fail "close failed"
wait_for "the manager did not end after its close" ended "$manager"
wait "$manager" || fail "the manager failed: $(tail -n 5 "$work/manager.txt")"
manager=""
! grep 'moltra-device: ' "$work/manager.txt" || fail "the run of the manager reported its dialog as a box"
exit 0
