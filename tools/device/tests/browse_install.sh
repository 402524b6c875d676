#!/bin/bash
# "browse": a device made with the programs has dorvane installed and
# registered; the browser downloads the demo suite's JAD from the device
# tool's HTTP server through it (the bytes unchanged, RelativeURL the JAD's
# URL), and Moltra_AMS -I installs the saved JAD, resolving its relative
# MIDlet-Jar-URL against that URL. The served JAR carries an entry that
# takes it past 1 MiB: the installed suite's MIDlet still draws the pictures
# of its JAR.
# Usage: browse_install.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
manager=""
runner=""
trap '[ -n "$manager" ] && end_manager "$manager"; [ -n "$runner" ] && kill "$runner" 2> /dev/null;
    "$tool" vm "$dev" kill > /dev/null 2>&1; "$tool" stop "$dev" --http > /dev/null 2>&1; rm -rf "$work"' EXIT
window_shown() { "$tool" windows "$dev" | grep -q "$1"; }

"$tool" demo-suite "$work/rom" > /dev/null || fail "demo-suite failed"
"$tool" create "$dev" --programs "$programs" --rom "$work/rom" > "$work/out" 2>&1 || fail "create failed:"
# The plug-ins' registration traces nothing a user reads.
[ "$(cat "$work/out")" = "device created at $dev" ] || fail "create said more than that it made the device:"
grep -q '^\\Program Files\\Moltra\\dorvane.dll=.*/dorvane.so$' "$dev/programs.conf" ||
    fail "dorvane is not installed: $(cat "$dev/programs.conf")"
if [ -e "$programs/MoltraSmsMsgFilter.so" ]; then
    grep -q '^\\Windows\\MoltraSmsMsgFilter.dll=.*/MoltraSmsMsgFilter.so$' "$dev/programs.conf" ||
        fail "the SMS filter is not installed: $(cat "$dev/programs.conf")"
fi
mkdir "$work/served"
url=$("$tool" serve "$dev" "$work/served" | head -n 1) || fail "serve failed"
"$tool" demo-ota "$dev" "$work/served" --served > "$work/out" || fail "demo-ota failed:"
grep -q '^MIDlet-Jar-URL: DemoOTA.jar$' "$work/served/DemoOTA.jad" || fail "the served JAD: $(cat "$work/served/DemoOTA.jad")"
# A stored entry of 1 MiB, and the JAD's size of the JAR to match.
head -c 1048576 /dev/zero > "$work/padding.bin"
(cd "$work" && zip -q -0 -X served/DemoOTA.jar padding.bin) || fail "the JAR could not be padded"
size=$(wc -c < "$work/served/DemoOTA.jar")
sed -i "s/^MIDlet-Jar-Size: .*/MIDlet-Jar-Size: $size/" "$work/served/DemoOTA.jad"

"$tool" browse "$dev" "${url}DemoOTA.jad" > "$work/out" 2> "$work/err" || fail "browse: $(cat "$work/err")"
# One line, and nothing of the MIME filter's trace.
[ "$(wc -l < "$work/out")" = 1 ] && [ ! -s "$work/err" ] &&
    grep -q 'saved as \\My Documents\\DemoOTA.jad, through the MIME filter {7206C19F-2B8A-45c3-A6B6-0646F1501BA4}' \
        "$work/out" || fail "browse said: $(cat "$work/err")"
cmp -s "$dev/fs/My Documents/DemoOTA.jad" "$work/served/DemoOTA.jad" || fail "the saved JAD differs from the served one"
"$tool" info "$dev" | grep -q "^  RelativeURL  *SZ  *\"${url}DemoOTA.jad\"$" ||
    fail "RelativeURL: $("$tool" info "$dev" | grep RelativeURL)"

"$tool" run "$dev" Moltra_AMS -I '"\My Documents\DemoOTA.jad"' > "$work/manager.txt" 2>&1 &
manager=$!
# Each press waits until the foreground window shows its question and the
# key (set just after the question's text).
wait_for "the manager did not ask about the unsigned suite" window_shown 'title "This application is not signed'
"$tool" softkey "$dev" 1 'This application is not signed' || fail "the manager's Yes key was not taken"
wait_for "the download did not complete" window_shown 'title "Download complete.'
"$tool" softkey "$dev" 1 'Download complete.' || fail "the manager's OK key was not taken"
wait_for "the manager did not offer to launch the suite" window_shown 'Launch it now?'
"$tool" softkey "$dev" 2 'Launch it now?' || fail "the manager's No key was not taken"
wait_for "the manager did not end after its last question" ended "$manager"
wait "$manager" || fail "the manager failed: $(tail -n 5 "$work/manager.txt")"
manager=""
grep -q '^GET /DemoOTA.jar ' "$dev/run/http.log" || fail "the JAR was not fetched: $(cat "$dev/run/http.log")"
grep -q '^  body: 900 Success$' "$dev/run/http.log" || fail "no 900 Success: $(cat "$dev/run/http.log")"
"$tool" info "$dev" | grep -q '"Demo OTA" of "Moltra"' || fail "the suite is not installed"

"$tool" run "$dev" Moltra_VM -SuiteName '"Demo OTA"' -VendorName Moltra -MIDletClass demo.Hello > "$work/hello.txt" 2>&1 &
runner=$!
wait_for "the installed suite's MIDlet did not draw its screen" grep -q "demo.Hello: \(screen shown\|failed\)" "$work/hello.txt"
grep -q "demo.Hello: screen shown" "$work/hello.txt" || fail "$(grep -o "demo.Hello: failed.*" "$work/hello.txt")"
! grep -q "not drawn" "$work/hello.txt" || fail "$(grep "not drawn\|not read" "$work/hello.txt")"
"$tool" vm "$dev" stop > /dev/null || fail "stop failed"
wait_for "the run did not end after the stop" ended "$runner"
wait "$runner" || fail "the run did not end well after the stop: $(tail -n 3 "$work/hello.txt")"
runner=""

# The manager's delete question shows Yes and No and takes them by name:
# IDNO keeps the suite, IDYES deletes it; the run names a button it has.
for answer in IDNO IDYES; do
    "$tool" run "$dev" Moltra_AMS -Delete x -SuiteName '"Demo OTA"' -VendorName Moltra > "$work/manager.txt" 2>&1 &
    manager=$!
    wait_for "the manager did not ask to delete the suite" grep -q 'moltra-device: it waits for an answer' \
        "$work/manager.txt"
    grep -q "^moltra-device: it waits for an answer: moltra-device answer $dev \"Delete\" IDYES$" \
        "$work/manager.txt" || fail "the run's hint: $(cat "$work/manager.txt")"
    if [ "$answer" = IDNO ]; then
        "$tool" answer "$dev" Delete IDOK > "$work/out" 2>&1 && fail "the delete question took IDOK"
        grep -q 'the box "Delete" has no IDOK button (it has IDYES, IDNO)' "$work/out" || fail "IDOK:"
    fi
    "$tool" answer "$dev" Delete "$answer" > "$work/out" 2>&1 || fail "the delete question did not take $answer:"
    wait_for "the manager did not end after its question" ended "$manager"
    wait "$manager" || fail "the manager failed: $(tail -n 5 "$work/manager.txt")"
    manager=""
    "$tool" info "$dev" > "$work/out"
    if [ "$answer" = IDNO ]; then
        grep -q '"Demo OTA" of "Moltra"' "$work/out" || fail "No deleted the suite:"
    else
        ! grep -q '"Demo OTA" of "Moltra"' "$work/out" || fail "Yes kept the suite:"
    fi
done

# Unknown hosts and missing files fail with a message and leave no file.
"$tool" browse "$dev" "${url}missing.jad" > /dev/null 2> "$work/err" && fail "a missing file was browsed"
grep -q 'could not download' "$work/err" || fail "browse of a missing file said: $(cat "$work/err")"
[ ! -e "$dev/fs/My Documents/missing.jad" ] || fail "a failed download left a file"
exit 0
