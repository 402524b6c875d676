# Sourced by the demo MIDlet scripts (with tool and programs set): a work
# folder with the device's path in it, fail(), wait_for(), and demo_device,
# which makes the device from the demo suite. Each script sets its own EXIT
# trap.
work=$(mktemp -d) || exit 1
dev="$work/device"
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
# busy machine takes long.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 2400); do
        "$@" > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "$what"
}
