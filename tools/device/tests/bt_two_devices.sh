#!/bin/bash
# Two devices made by "create" alone and put in one world find each other
# over Bluetooth: each has an address of its own, so demo.BtClient on the
# first finds demo.BtServer on the second and exchanges its line.
# Usage: bt_two_devices.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
# The second device and the world have a folder and a guard of their own,
# as demo_device.sh's guard ends only the first device's programs.
work2=$(mktemp -d) || exit 1
dev2="$work2/device"
(setsid bash -c 'tail --pid="$1" -f /dev/null; "$2" vm "$3" kill; rm -rf "$4"' \
    guard $$ "$tool" "$dev2" "$work2" > /dev/null 2>&1 < /dev/null &)
server=""
trap '[ -n "$server" ] && { "$tool" vm "$dev2" kill; kill "$server"; wait "$server"; } > /dev/null 2>&1
    rm -rf "$work" "$work2"' EXIT
# A bound per run, not a figure: a run under emulation in the sanitizer build
# on a busy machine takes long.
bound=240
demo_device
"$tool" create "$dev2" --programs "$programs" --rom "$work/rom" > /dev/null || fail "the second create failed"
address() { sed -n 's/^bt\.address=//p' "$1/profile.conf"; }
[ -n "$(address "$dev")" ] && [ "$(address "$dev")" != "$(address "$dev2")" ] ||
    fail "the devices were given the Bluetooth addresses \"$(address "$dev")\" and \"$(address "$dev2")\""
"$tool" profile "$dev" "world=$work2/world" > /dev/null || fail "profile failed"
"$tool" profile "$dev2" "world=$work2/world" > /dev/null || fail "profile failed"

"$tool" run "$dev2" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.BtServer > "$work/server.txt" 2>&1 &
server=$!
wait_for "the server MIDlet did not serve" grep -q 'demo.BtServer: \(serving\|failed\)' "$work/server.txt"
grep -q 'demo.BtServer: serving' "$work/server.txt" || fail "$(grep -o 'demo.BtServer: .*' "$work/server.txt")"
timeout "$bound" "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.BtClient \
    > "$work/out" 2>&1 || fail "the client's run failed:"
grep -q 'demo.BtClient: answer: hello over Bluetooth' "$work/out" || fail "the client got no answer:"
wait_for "the server's run did not end after the exchange" ended "$server"
wait "$server" || fail "the server's run failed: $(grep -o 'demo.BtServer: .*' "$work/server.txt")"
server=""
exit 0
