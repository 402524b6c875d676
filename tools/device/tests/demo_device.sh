# Sourced by the demo MIDlet scripts (with tool and programs set): a work
# folder with the device's path in it, fail(), and demo_device, which makes
# the device from the demo suite. Each script sets its own EXIT trap.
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
