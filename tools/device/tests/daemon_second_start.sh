#!/bin/sh
# The run of MoltraDaemon says when the daemon listens, at the address it
# publishes. A second start on a device that one serves ends at once with
# exit code 0 and leaves the first serving: the tool names the serving
# daemon with its pid, and the second start's trace says the same.
# Usage: daemon_second_start.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
. "$(dirname "$0")/demo_device.sh"
# A bound per wait, not a figure: a start under emulation in the sanitizer
# build on a busy machine takes long.
bound=240
program=""
# The pid of the device's daemon, from its window; empty while there is none.
daemon_pid() {
    "$tool" windows "$dev" | sed -n 's/.*class "MoltraDaemon" .* pid \([0-9]*\) .*/\1/p'
}
cleanup() {
    for pid in $(daemon_pid); do
        kill "$pid"
    done
    [ -n "$program" ] && wait "$program"
    rm -rf "$work"
}
trap cleanup EXIT
"$tool" create "$dev" --programs "$programs" > /dev/null || exit 1

"$tool" run "$dev" MoltraDaemon > "$work/first" 2>&1 &
program=$!
# Its run says when it listens, at the address it publishes.
tries=0
until grep -q '^moltra-device: MoltraDaemon listens at 127\.0\.0\.1:[0-9]*$' "$work/first"; do
    tries=$((tries + 1))
    [ "$tries" -gt $((bound * 10)) ] &&
        fail "the run did not say that MoltraDaemon listens within $bound s: $(cat "$work/first")"
    sleep 0.1
done
address=$(sed -n 's/^moltra-device: MoltraDaemon listens at //p' "$work/first")
"$tool" info "$dev" | grep -q "^  MoltraDaemon  *SZ  *\"$address\"$" ||
    fail "the address the run named ($address) is not the one the daemon published: $("$tool" info "$dev" | grep MoltraDaemon)"
first=$(daemon_pid)
[ -n "$first" ] || fail "the listening MoltraDaemon has no window"

timeout "$bound" "$tool" run "$dev" MoltraDaemon > "$work/out" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the second start: exit $rc, expected 0; the tool said:"
grep -qF "moltra-device: MoltraDaemon serves the device already (pid $first); this start ends at once" "$work/out" ||
    fail "the tool did not name the serving daemon (pid $first):"
grep -qF "[DaemonInitInstance]MoltraDaemon runs already (process $first); this start ends" "$work/out" ||
    fail "the second start did not trace the daemon it found (process $first):"
[ "$(daemon_pid)" = "$first" ] || fail "the first daemon ($first) does not serve alone; the device's daemons: $(daemon_pid)"
exit 0
