#!/bin/bash
# The manager's settings with the pen alone, as a user works them with the
# device tool: a tap on the Menu soft key and one on the Menu's Settings row
# open the dialog; its network, laid out below the screen, comes up as the
# dialog's scroll bar is dragged down; a tap on the network's spin box
# focuses it, a tap on its right arrow turns it to the next network, and a
# tap on OK stores that network.
# Usage: dialogs_pen.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
manager=""
trap '[ -n "$manager" ] && end_manager "$manager"; rm -rf "$work"' EXIT
pen() { "$tool" "$@" >> "$work/pen.txt" 2>&1 || fail "$* failed: $(tail -n 1 "$work/pen.txt")"; }
network() { "$tool" info "$dev" | grep -o 'ConnMgr_DestNet .*'; }
# The network's spin box lies whole inside the dialog (whose bottom is $db),
# or below it.
network_in_view() {
    local bottom
    read -r _ _ _ bottom <<< "$(rect 'class "LISTBOX"')"
    [ "$bottom" -le "$db" ]
}
network_below() {
    local top
    read -r _ top _ _ <<< "$(rect 'class "LISTBOX"')"
    [ "$top" -ge "$db" ]
}
demo_device
network | grep -q '"IID_DestNetInternet"' || fail "the device does not start on the Internet: $(network)"

"$tool" run "$dev" Moltra_AMS > "$work/manager.txt" 2>&1 &
manager=$!
wait_for "the manager's list was not shown" shown 'class "SysListView32" .* visible focus'

# The Menu soft key, the right half of the bar, shows the Menu: its nine
# rows of the same height, Settings the eighth.
read -r bl bt br _ <<< "$(rect 'class "menu_worker" .* visible')"
pen tap "$dev" $(((bl + 3 * br) / 4)) $((bt + 10))
wait_for "a tap on the Menu soft key showed no Menu" shown 'class "PopupMenu" .* visible'
read -r ml mt _ mb <<< "$(rect 'class "PopupMenu"')"
pen tap "$dev" $((ml + 20)) $((mt + 1 + (mb - mt - 2) * 15 / 18))
wait_for "a tap on the Settings row opened no settings" shown 'class "Dialog" title "Settings" .* visible'
read -r _ dt dr db <<< "$(rect 'class "Dialog" title "Settings"')"
# Laid out once shown, the network below the screen.
wait_for "the settings did not lay the network out below the screen" network_below

# The scroll bar's thumb, just below its up arrow, dragged past the bottom.
pen drag "$dev" $((dr - 6)) $((dt + 16)) $((dr - 6)) $((db + 20))
wait_for "the drag on the scroll bar did not bring the network up" network_in_view

read -r sl st sr sb <<< "$(rect 'class "LISTBOX"')"
pen tap "$dev" $(((sl + sr) / 2)) $(((st + sb) / 2))
wait_for "a tap on the network did not focus it" shown 'class "LISTBOX" .* focus'
read -r _ ut ur ub <<< "$(rect 'class "msctls_updown32"')"
pen tap "$dev" $((ur - 5)) $(((ut + ub) / 2))

# OK, the left half of the dialog's bar.
read -r bl bt br _ <<< "$(rect 'class "menu_worker" .* visible')"
pen tap "$dev" $(((3 * bl + br) / 4)) $((bt + 10))
wait_for "a tap on OK did not close the settings" gone 'title "Settings"'
network | grep -q '"IID_DestNetCorp"' || fail "the settings stored another network: $(network)"

"$tool" close "$dev" Moltra_AMS > /dev/null || fail "close failed"
wait_for "the manager did not end after its close" ended "$manager"
wait "$manager" || fail "the manager failed: $(tail -n 5 "$work/manager.txt")"
manager=""
exit 0
