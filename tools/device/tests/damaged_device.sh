#!/bin/sh
# Damaged devices through the device tool: each case damages a copy of one
# seeded device, runs the demo MIDlet and expects a message and a non-zero
# exit, never a hang. A few cases check a good run (on a full disk too)
# and what it leaves.
# Usage: damaged_device.sh <moltra-device> <programs folder> <work folder> <case>
# The case "seed" makes the shared device (and the demo ROM folder) once.
tool="$1"
programs="$2"
work="$3"
case="$4"
# A bound per call, not a figure: a run under emulation in the sanitizer
# build on a busy machine takes long.
bound=240
seed="$work/seed"
rom="$work/rom"
install="fs/Program Files/Moltra"

if [ "$case" = seed ]; then
    rm -rf "$work" && mkdir -p "$work" || exit 1
    "$tool" demo-suite "$rom" > /dev/null || exit 1
    "$tool" create "$seed" --programs "$programs" --rom "$rom" > /dev/null || exit 1
    # The program's box at a failed start is answered as it opens.
    "$tool" answer "$seed" Java IDOK > /dev/null || exit 1
    exit 0
fi

dev="$work/$case"
rm -rf "$dev"
cp -a "$seed" "$dev" || exit 1
out="$work/$case.out"
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2> /dev/null
    "$tool" vm "$dev" kill > /dev/null 2>&1
}
trap cleanup EXIT

# expect <exit code> <text the output holds> <arguments...>
expect() {
    want="$1"
    text="$2"
    shift 2
    timeout "$bound" "$tool" "$@" > "$out" 2>&1
    rc=$?
    if [ "$rc" -eq 124 ]; then
        echo "moltra-device $* did not end within ${bound} s; it said:"
        cat "$out"
        exit 1
    fi
    if [ "$rc" -ne "$want" ] || { [ -n "$text" ] && ! grep -q -- "$text" "$out"; }; then
        echo "moltra-device $*: exit $rc, expected $want with \"$text\"; it said:"
        cat "$out"
        exit 1
    fi
}

# Waits until the program started in the background has made its window
# (a wait for "none" does not: with no program there is nothing to wait for).
wait_for_window() {
    tries=0
    until "$tool" vm "$dev" state > /dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt $((bound * 10)) ]; then
            echo "Moltra_VM made no window within ${bound} s"
            exit 1
        fi
        sleep 0.1
    done
}

demo() {
    expect "$1" "$2" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Hello
}

# Writes a copy of the ROM's suite index to the device with one byte changed.
damage_index() {
    cp "$rom/midlet/_suites.idx" "$dev/$install/java/suites.idx" &&
        printf "$2" | dd of="$dev/$install/java/suites.idx" bs=1 seek="$1" conv=notrunc 2> /dev/null
}

# No socket or exit record of an ended process is left in run/.
expect_clean_run() {
    left=$(ls "$dev/run" | grep '^msg-'; ls "$dev/run/exit" 2> /dev/null)
    if [ -n "$left" ]; then
        echo "left in $dev/run: $left"
        exit 1
    fi
}

failed_start='could not start: "Java": The Java application could not be started.'
case "$case" in
unknown-suite)
    expect 1 'Suite"Nope" VendorName"X" is not installed' \
        run "$dev" Moltra_VM -SuiteName Nope -VendorName X -MIDletClass y.Z
    grep -q -- "$failed_start" "$out" || { cat "$out"; exit 1; }
    ;;
rom-truncated)
    truncate -s 10 "$dev/$install/OVFS2_Rom.bin"
    demo 1 'kjava_fs_romExtFile_init failed'
    ;;
rom-missing)
    rm "$dev/$install/OVFS2_Rom.bin"
    demo 1 "$failed_start"
    ;;
index-no-midlets)
    damage_index 474 '\000'
    demo 1 'Invalid suiteID = 0'
    grep -q -- "$failed_start" "$out" || { cat "$out"; exit 1; }
    ;;
index-too-many-midlets)
    damage_index 474 '\060'
    demo 1 'suiteID=0 cannot be found'
    ;;
disk-full)
    # A full disk refuses what a MIDlet writes, not the memory it runs in:
    # the demo starts, draws and stops. The storage is laid out as a first
    # start leaves it (that start's copy of the ROM's index is a write).
    cp "$rom/midlet/_suites.idx" "$dev/$install/java/suites.idx" &&
        cp "$rom/midlet/0.mss" "$dev/$install/java/0.mss" || exit 1
    "$tool" profile "$dev" disk.full=1 || exit 1
    "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Hello > "$out.first" 2>&1 &
    program=$!
    expect 0 '' vm "$dev" wait run
    expect 0 '' screenshot "$dev" "$work/$case.png"
    expect 0 '' vm "$dev" stop
    wait "$program" || { cat "$out.first"; exit 1; }
    program=""
    ;;
registry-deleted)
    rm -f "$dev"/registry.db*
    demo 1 'registry.db is missing'
    ;;
registry-read-only)
    chmod a-w "$dev/registry.db"
    demo 1 'registry.db is read-only'
    ;;
create-empty-index)
    cp -a "$rom" "$work/$case-rom" && : > "$work/$case-rom/midlet/_suites.idx"
    rm -rf "$dev"
    expect 1 'is damaged' create "$dev" --programs "$programs" --rom "$work/$case-rom"
    [ ! -e "$dev" ] || { echo "the failed create left $dev"; exit 1; }
    ;;
create-truncated-index)
    cp -a "$rom" "$work/$case-rom" && truncate -s 300 "$work/$case-rom/midlet/_suites.idx"
    rm -rf "$dev"
    expect 1 'is damaged' create "$dev" --programs "$programs" --rom "$work/$case-rom"
    [ ! -e "$dev" ] || { echo "the failed create left $dev"; exit 1; }
    ;;
reinstall)
    # Lost settings are written afresh; the suites stay, and the MIDlet runs.
    rm -f "$dev"/registry.db*
    expect 0 'installed afresh' reinstall "$dev"
    expect 0 'Moltra_Dir' info "$dev"
    "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra > "$out.first" 2>&1 &
    program=$!
    expect 0 '' vm "$dev" wait run
    expect 0 '' vm "$dev" stop
    wait "$program" || { cat "$out.first"; exit 1; }
    program=""
    ;;
run-and-clean-up)
    # A MIDlet class the suite does not declare fails the start, and a
    # second run is told; after the runs, nothing of the ended processes is
    # left.
    expect 1 'has no MIDlet class' run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass no.Such
    grep -q -- "$failed_start" "$out" || { cat "$out"; exit 1; }
    grep -q 'no.Such' "$out" || { cat "$out"; exit 1; }
    "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra > "$out.first" 2>&1 &
    program=$!
    expect 0 '' vm "$dev" wait run
    expect 0 'runs already; it is brought to the front' run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra
    grep -q 'Moltra_VM runs already (running a MIDlet)' "$out" || { cat "$out"; exit 1; }
    # Another MIDlet is refused while this one runs: the run says so.
    expect 1 'the running Moltra_VM did not take this start: it runs another MIDlet' \
        run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Pim
    expect 0 '' screenshot "$dev" "$work/$case.png"
    expect 0 '' vm "$dev" stop
    wait "$program" || { cat "$out.first"; exit 1; }
    program=""
    expect_clean_run
    ;;
resident)
    # Without a MIDlet the program stays for the manager; the tool says so
    # and ends it.
    "$tool" run "$dev" Moltra_VM > "$out.first" 2>&1 &
    program=$!
    wait_for_window
    expect 0 '' vm "$dev" wait none
    expect 1 'runs no MIDlet' vm "$dev" stop
    # A second start hands its command line over; the tool ends once the
    # program has taken it, and the program runs the MIDlet.
    expect 0 'Moltra_VM runs already (idle)' run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra
    expect 0 '' info "$dev"
    if grep -q VM_COMMAND_LINE "$out"; then
        echo "the run ended before Moltra_VM took the command line:"
        cat "$out"
        exit 1
    fi
    expect 0 '' vm "$dev" wait run
    expect 0 '' vm "$dev" stop
    expect 0 '' vm "$dev" wait none
    # Whether the program stays after that MIDlet is not asked here.
    "$tool" vm "$dev" kill > /dev/null 2>&1
    wait "$program" || { cat "$out.first"; exit 1; }
    program=""
    grep -q 'stays resident for the application manager' "$out.first" || { cat "$out.first"; exit 1; }
    # With the program gone there is nothing to wait for, and no run comes.
    expect 0 '' vm "$dev" wait none
    expect 1 'no start of it is under way' vm "$dev" wait run
    ;;
info-damaged-index)
    # A suite index cut short is reported, and left as it is for the
    # programs' own recovery.
    cp "$rom/midlet/_suites.idx" "$dev/$install/java/suites.idx" && truncate -s 1000 "$dev/$install/java/suites.idx" ||
        exit 1
    expect 0 'the suite index .*suites.idx cannot be read (it holds 1000 bytes, not a 256-byte header and 1 page of' \
        info "$dev"
    if grep -q '"Demo" of "Moltra"' "$out" || [ "$(wc -c < "$dev/$install/java/suites.idx")" -ne 1000 ]; then
        echo "info listed suites of the damaged index, or changed it:"
        cat "$out"
        exit 1
    fi
    ;;
*)
    echo "unknown case $case"
    exit 2
    ;;
esac
exit 0
