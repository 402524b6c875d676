#!/bin/bash
# The demo suite's PIM MIDlet on a device: with contacts and an event seeded
# it lists the contacts, traces the first as a vCard, expands the event's
# weekly repeat rule, exports and imports the event, adds a to-do, searches
# the to-dos and writes a file below "\My Documents"; the store and the file
# hold what it wrote afterwards.
# Usage: pim_midlet.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
trap 'rm -rf "$work"' EXIT
# A bound per run, not a figure: a run under emulation in the sanitizer build
# on a busy machine takes long.
bound=240
demo_device
printf 'contact\tFirstName=Ann\tLastName=Lee\tMobileTelephoneNumber=+1 555 0100\tEmail1Address=ann@example.com\n' > "$work/seed"
printf 'contact\tFirstName=Bob\tLastName=Stone\n' >> "$work/seed"
printf 'event\tSubject=Lunch\tStart=2026-12-16T12:00:00\tEnd=2026-12-16T13:00:00\n' >> "$work/seed"
"$tool" pim "$dev" seed "$work/seed" || fail "seeding failed"
timeout "$bound" "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Pim \
    > "$work/out" 2>&1 || fail "the run failed"
for line in "contact: Ann Lee" "contact: Bob Stone" "vCard: BEGIN:VCARD" "vCard: TEL;CELL:+1 555 0100" \
    "vCard: END:VCARD" "repeat: 2026-12-23 12:00" "imported: event Lunch at 2026-12-16 12:00" "to-do added" \
    "due 2026-12-01 to 2026-12-31: 1 found" "wrote root1/demo-pim.txt" \
    "record store: run 1 written and read back" "done"; do
    grep -q "demo.Pim: $line" "$work/out" || fail "no trace line \"demo.Pim: $line\""
done
"$tool" pim "$dev" dump > "$work/dump" || fail "dump failed"
grep -q "Subject=Call the demo contacts" "$work/dump" || fail "the to-do is not in the store: $(cat "$work/dump")"
grep -q "# logons 4, logoffs 4" "$work/dump" || fail "logons and logoffs differ: $(cat "$work/dump")"
grep -q "Written by demo.Pim" "$dev/fs/My Documents/demo-pim.txt" || fail "the file was not written"
exit 0
