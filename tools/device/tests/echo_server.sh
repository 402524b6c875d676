#!/bin/bash
# "serve <root> --echo": TCP echo in the background on a loopback address of
# its own, known on the device as "echo"; one per device; "stop" or removing
# the device ends it and takes its hosts entry back.
# Usage: echo_server.sh <moltra-device>
tool="$1"
work=$(mktemp -d) || exit 1
dev="$work/device"
trap '"$tool" stop "$dev" --echo > /dev/null 2>&1; rm -rf "$work"' EXIT
"$tool" create "$dev" > /dev/null || exit 1
fail() {
    echo "$*"
    exit 1
}
# Waits (bounded) until the process is gone.
gone() {
    for _ in $(seq 1200); do
        kill -0 "$1" 2> /dev/null || return 0
        sleep 0.1
    done
    return 1
}

out=$("$tool" serve "$dev" --echo) || fail "serve failed: $out"
address=$(sed -n 's/^hosts\.echo=//p' "$dev/profile.conf")
case "$address" in
127.0.*|"") fail "the hosts entry echo=\"$address\" is not a loopback address of its own" ;;
127.*) ;;
*) fail "the echo server is outside 127.0.0.0/8: $address" ;;
esac
[ "$address" != "$(sed -n 's/^net\.address=//p' "$dev/profile.conf")" ] || fail "the server took the device's address"
echo "$out" | grep -q "echo server on $address port 7007" || fail "serve said: $out"
pid=$(echo "$out" | sed -n 's/.*(pid \([0-9]*\)).*/\1/p')

exec 3<> "/dev/tcp/$address/7007" || fail "cannot connect to $address:7007"
echo "hello echo" >&3
read -r -t 120 line <&3
exec 3>&-
[ "$line" = "hello echo" ] || fail "the server answered \"$line\""

"$tool" serve "$dev" --echo > "$work/out" 2>&1 && fail "a second server started for the same device"
grep -q 'an echo server already serves this device' "$work/out" || fail "second serve said: $(cat "$work/out")"

"$tool" stop "$dev" --echo || fail "stop failed"
gone "$pid" || fail "the echo server $pid still runs after stop"
grep -q '^hosts\.echo=.' "$dev/profile.conf" && fail "stop left the hosts entry"

# Removing the device ends its server.
out=$("$tool" serve "$dev" --echo) || fail "serve after stop failed: $out"
pid=$(echo "$out" | sed -n 's/.*(pid \([0-9]*\)).*/\1/p')
rm -rf "$dev"
gone "$pid" || fail "the echo server $pid outlived its device"
exit 0
