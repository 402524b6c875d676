# Sourced by the demo MIDlet scripts (with tool and programs set): a work
# folder with the device's path in it, fail(), wait_for(), windows(),
# shown(), gone(), rect(), ended(), end_manager() and demo_device, which
# makes the device from the demo suite.
# Each script sets its own EXIT trap.
work=$(mktemp -d) || exit 1
dev="$work/device"
# Once the script is gone, however it ended, a guard ends what it may have
# left: ctest ends a test that overruns its time with SIGKILL to the script
# and every process below it, which runs no trap, and a server of "serve" is
# nobody's child. The guard is nobody's child either (its subshell ends at
# once), so that kill misses it.
(setsid bash -c 'tail --pid="$1" -f /dev/null
    "$2" vm "$3" kill; "$2" close "$3" Moltra_AMS; "$2" stop "$3" --http; "$2" stop "$3" --echo; rm -rf "$4"' \
    guard $$ "$tool" "$dev" "$work" > /dev/null 2>&1 < /dev/null &)
fail() {
    echo "$*"
    [ -f "$work/out" ] && cat "$work/out"
    exit 1
}
demo_device() {
    "$tool" demo-suite "$work/rom" > /dev/null || exit 1
    "$tool" create "$dev" --programs "$programs" --rom "$work/rom" > /dev/null || exit 1
}
# Waits until a command succeeds, else fails with what it waited for. The
# bound is no figure: a start under emulation in the sanitizer build on a
# busy machine takes long. It is kept in time, not in tries, as a try that
# runs the tool takes long too.
wait_for() {
    local what=$1
    local deadline=$((SECONDS + 120))
    shift
    until "$@" > /dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$what"
        sleep 0.1
    done
}
# The device's windows as the tool lists them; whether one the pattern finds
# is shown (or gone); the rectangle "left top right bottom" of the first one
# the pattern finds.
windows() { "$tool" windows "$dev"; }
shown() { windows | grep -q "$1"; }
gone() { ! shown "$1"; }
rect() { windows | grep "$1" | head -1 | sed 's/.*(\(-*[0-9]*\),\(-*[0-9]*\))-(\(-*[0-9]*\),\(-*[0-9]*\))$/\1 \2 \3 \4/'; }
# Whether a background job has ended.
ended() { ! kill -0 "$1" 2> /dev/null; }
# For a trap: ends a background run of Moltra_AMS (its pid) by closing its
# window, or when it does not end in a while, by killing it and its run.
end_manager() {
    "$tool" close "$dev" Moltra_AMS
    for _ in $(seq 300); do ended "$1" && break; sleep 0.1; done
    pkill -P "$1"
    kill "$1"
    wait "$1"
} > /dev/null 2>&1
