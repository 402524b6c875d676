#!/bin/sh
# "push" on a device that holds the demo suite: a registration names a MIDlet
# the device holds, exactly as Moltra_VM looks it up (case and all), or is
# refused with what the device holds and nothing written; a registration is
# listed and removed through the push registry.
# Usage: push_registrations.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
. "$(dirname "$0")/demo_device.sh"
trap 'rm -rf "$work"' EXIT
demo_device

# expect <exit code> <text the output holds> <words after "push <root>"...>
expect() {
    want="$1"
    text="$2"
    shift 2
    "$tool" push "$dev" "$@" > "$work/out" 2>&1
    rc=$?
    if [ "$rc" -ne "$want" ] || { [ -n "$text" ] && ! grep -q -- "$text" "$work/out"; }; then
        fail "moltra-device push <root> $*: exit $rc, expected $want with \"$text\"; it said:"
    fi
}

classes='its MIDlet classes: demo.Hello, demo.Echo, .*, demo.SmsPush, demo.Media; nothing was registered'
suites='it holds "Demo" of "Moltra"; nothing was registered'
# refused <what the message says> <suite> <vendor> <class>
refused() {
    expect 1 "$1" register 5003 '*' "$2" "$3" "$4"
}
refused "suite \"Demo\" of \"Moltra\" holds no MIDlet class demo.Nope .*; $classes" Demo Moltra demo.Nope
refused 'holds no MIDlet class demo.smspush (names count exactly, their case too)' Demo Moltra demo.smspush
refused "holds no suite \"demo\" of \"Moltra\" (names count exactly, their case too); $suites" demo Moltra demo.SmsPush
refused "holds no suite \"Demo\" of \"moltra\" .*; $suites" Demo moltra demo.SmsPush
refused "holds no suite \"Demo \" of \"Moltra\"" 'Demo ' Moltra demo.SmsPush
refused "holds no suite \"Demo\"\" of \"Moltra\"" 'Demo"' Moltra demo.SmsPush
refused "holds no suite \"\" of \"Moltra\"" '' Moltra demo.SmsPush
expect 0 '^  none$' list

# The port as the daemon names it, in decimal; the first registration of a
# port stays until it is removed.
expect 0 '' register 05003 '+1555*' Demo Moltra demo.SmsPush
expect 1 'SMS port 5003 is already registered' register 5003 '*' Demo Moltra demo.Hello
expect 0 '^  sms://:5003 from "+1555\*": suite "Demo" of "Moltra", MIDlet demo.SmsPush$' list
expect 0 '' unregister 5003
expect 0 '^  none$' list
expect 1 'SMS port 5003 has no push registration' unregister 5003
exit 0
