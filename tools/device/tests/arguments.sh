#!/bin/sh
# Every verb of the device tool checks its device and its values: a call
# that cannot work ends with a message and a non-zero code, and leaves
# nothing behind. The checks come in groups that run as tests of their own.
# Usage: arguments.sh <moltra-device> <programs folder> usage|missing|values|create
tool="$1"
programs="$2"
group="$3"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$tool" create "$work/device" > /dev/null || exit 1
mkdir "$work/empty" "$work/no-programs"
dev="$work/device"
gone="$work/missing"
fail=0

# expect <exit code> <text the output holds> <arguments...>
expect() {
    want="$1"
    text="$2"
    shift 2
    "$tool" "$@" > "$work/out" 2>&1
    rc=$?
    if [ "$rc" -ne "$want" ] || { [ -n "$text" ] && ! grep -q -- "$text" "$work/out"; }; then
        echo "moltra-device $*: exit $rc, expected $want with \"$text\"; it said:"
        cat "$work/out"
        fail=1
    fi
}

case "$group" in
usage)
    expect 2 'usage: moltra-device <command>'
    expect 0 'reinstall <root>' help
    expect 0 'vm <root> wait run|suspend|none' --help
    expect 0 'demo-suite <folder>' -h
    expect 0 'serve <root> --echo' help
    expect 0 'stop <root> --echo' help
    expect 0 'trust <root> <certificate>' help
    expect 0 'tap <root> <x> <y>' help
    expect 0 'drag <root> <x1> <y1> <x2> <y2>' help
    expect 2 'unknown command bogus' bogus
    expect 2 'usage: moltra-device help' help me
    expect 2 'usage: moltra-device audio <root> midi' audio "$gone" notes
    expect 2 'usage: moltra-device audio' audio "$gone" mic beep 440
    expect 2 'usage: moltra-device audio' audio "$gone" played twice
    expect 2 'usage: moltra-device audio' audio "$gone" graph twice
    # A verb of several forms shows them all, the one asked for first.
    "$tool" help > "$work/help"
    for verb in inbox bt audio sms vm pim push; do
        "$tool" "$verb" "$dev" bogus > "$work/out" 2>&1
        rc=$?
        forms=$(grep -c "^  $verb " "$work/help")
        shown=0
        grep "^  $verb " "$work/help" | sed 's/^  /moltra-device /' > "$work/forms"
        while IFS= read -r form; do
            grep -qxF -e "usage: $form" -e "   or: $form" "$work/out" && shown=$((shown + 1))
        done < "$work/forms"
        if [ "$rc" -ne 2 ] || [ "$forms" -lt 2 ] || [ "$shown" -ne "$forms" ]; then
            echo "moltra-device $verb <root> bogus: exit $rc, $shown of its $forms forms shown; it said:"
            cat "$work/out"
            fail=1
        fi
    done
    expect 2 'usage: moltra-device audio <root> mic' audio "$dev" mic a b c
    expect 2 'usage: moltra-device vm <root> wait' vm "$dev" wait
    ;;

missing)
    # A device that is not there, or a folder that is no device.
    expect 1 "there is no device at $gone" info "$gone"
    expect 1 "there is no device at $gone" screenshot "$gone" "$work/screen.png"
    expect 1 "there is no device at $gone" windows "$gone"
    expect 1 "there is no device at $gone" audio "$gone" midi
    expect 1 "there is no device at $gone" boxes "$gone"
    expect 1 "there is no device at $gone" answer "$gone" Java IDOK
    expect 1 "there is no device at $gone" profile "$gone" disk.full=1
    expect 1 "there is no device at $gone" clock "$gone" 5
    expect 1 "there is no device at $gone" key "$gone" 0x70
    expect 1 "there is no device at $gone" softkey "$gone" 1
    expect 1 "there is no device at $gone" tap "$gone" 10 10
    expect 1 "there is no device at $gone" drag "$gone" 10 10 20 20
    expect 1 "there is no device at $gone" close "$gone" Moltra_AMS
    expect 1 "there is no device at $gone" vm "$gone" state
    expect 1 "there is no device at $gone" run "$gone" Moltra_VM
    expect 1 "there is no device at $gone" reinstall "$gone"
    expect 1 "there is no device at $gone" serve "$gone" --echo
    expect 1 "there is no device at $gone" stop "$gone" --echo
    expect 1 "there is no device at $gone" sms "$gone" log
    expect 1 "there is no device at $gone" bt "$gone" log
    expect 1 "there is no device at $gone" push "$gone" register 5000 '*' S V C
    expect 1 "there is no device at $gone" push "$gone" list
    expect 1 "there is no device at $gone" push "$gone" unregister 5000
    expect 1 "there is no device at $gone" trust "$gone" "$work/root.pem"
    expect 1 "there is no device at $gone" browse "$gone" http://ota:8080/a.jad
    expect 1 'is not a device' info "$work/empty"
    if [ -e "$gone" ] || [ -e "$work/screen.png" ]; then
        echo "a call on a missing device left $gone or a screenshot behind"
        fail=1
    fi
    ;;

values)
    # Values.
    echo "no wave" > "$work/nowave.wav"
    expect 1 'is no 8- or 16-bit PCM WAVE file' audio "$dev" mic "$work/nowave.wav"
    expect 1 "there is no WAVE file $gone.wav" audio "$dev" mic "$gone.wav"
    expect 1 "$work/empty is a folder, not a WAVE file" audio "$dev" mic "$work/empty"
    expect 1 'the tone must lie between 1 and 3999 Hz' audio "$dev" mic tone 4000
    expect 2 'a tone needs its frequency in Hz (1 to 3999)' audio "$dev" mic tone
    expect 0 'microphone: tone 440 Hz' audio "$dev" mic tone 440
    expect 0 'nothing played' audio "$dev" played
    expect 0 'no media graph ran' audio "$dev" graph
    expect 2 'not a virtual-key code' key "$dev" abc
    expect 2 'not a soft key (1 left, 2 right): 3' softkey "$dev" 3
    expect 2 'not a program with a main window' close "$dev" MoltraDaemon
    expect 1 'Moltra_AMS is not running' close "$dev" Moltra_AMS
    expect 1 'no window is in the foreground (waited 5 s)' softkey "$dev" 1 Properties
    expect 2 'the text to look for is empty' softkey "$dev" 1 ''
    # The pen: whole pixels inside the screen, on a program's window.
    expect 2 'not a point of the screen in pixels: 10 ten' tap "$dev" 10 ten
    expect 2 'not a point of the screen in pixels: -1.5 3' drag "$dev" 1 1 -1.5 3
    expect 2 '(240, 10) lies outside the screen, 240 x 320 pixels' tap "$dev" 240 10
    expect 2 '(5, -1) lies outside the screen' drag "$dev" 5 -1 10 10
    expect 2 'usage: moltra-device tap <root> <x> <y>' tap "$dev" 10 10 --long
    expect 2 'usage: moltra-device drag' drag "$dev" 10 10 20
    expect 1 "no program's window takes the pen at (100, 100)" tap "$dev" 100 100 --hold
    expect 1 "no program's window takes the pen at (5, 300)" drag "$dev" 5 300 100 100
    expect 2 'not a number of milliseconds: notanumber' clock "$dev" notanumber
    expect 2 'disk.full takes 0 or 1, not "yes"' profile "$dev" disk.full=yes
    expect 2 'screen.angle takes 0, 90, 180 or 270' profile "$dev" screen.angle=45
    expect 2 'caller.trust takes 0, 1 or 2, not "3"' profile "$dev" caller.trust=3
    expect 2 'unknown profile key no.such' profile "$dev" no.such=1
    expect 2 'not a key=value pair' profile "$dev" disk.full
    for number in hello + 15550001 +1555-0001 +123456789012345678901; do
        expect 2 "radio.number takes a telephone number +<digits> (1 to 20 digits), not \"$number\"" \
            profile "$dev" radio.number="$number"
    done
    expect 2 'not an answer: IDMAYBE' answer "$dev" Java IDMAYBE
    expect 2 'not a state to wait for: sleeping' vm "$dev" wait sleeping
    expect 2 'usage: moltra-device vm <root> suspend' vm "$dev" jump
    expect 2 'usage: moltra-device run' run "$dev"
    expect 1 'Moltra_VM is not running' vm "$dev" stop
    # With no program there is no MIDlet to wait for: answered, not waited.
    expect 0 '' vm "$dev" wait none
    expect 2 'usage: moltra-device serve <root> --echo' serve "$dev"
    expect 2 'usage: moltra-device stop <root> --echo' stop "$dev" --all
    expect 1 'no echo server runs for the device' stop "$dev" --echo
    expect 1 'no HTTP server runs for the device' stop "$dev" --http
    expect 1 'not a folder' serve "$dev" "$work/missing-folder"
    expect 1 'no HTTP server runs for the device' demo-ota "$dev" "$work/empty" '\My Documents'
    expect 2 'usage: moltra-device browse <root> <url>' browse "$dev"
    expect 1 'the URL names no file' browse "$dev" http://ota:8080/
    expect 1 'could not download ftp://ota/a.jad' browse "$dev" ftp://ota/a.jad
    expect 2 'net.address takes a loopback address' profile "$dev" net.address=10.0.0.1
    expect 2 'net.address takes a loopback address' profile "$dev" net.address=127.0.0.256
    expect 2 'host names in the table are lower case' profile "$dev" hosts.Files=127.0.0.9
    expect 2 'hosts.files takes dotted addresses' profile "$dev" hosts.files=files.example
    expect 0 '' profile "$dev" "hosts.files=127.0.0.9 127.0.0.10"
    expect 1 'is not installed on the device' run "$dev" NotInstalled
    expect 2 'not an sms:// URL: http://x' sms "$dev" send http://x hi
    # Addresses and ports that are not an SMS's are refused before anything
    # is sent or queued: no number (or more digits than an address holds),
    # a port that is no decimal number 0 to 65535.
    while read -r url what; do
        expect 2 "$url names no $what" sms "$dev" send "$url" hi
    done << 'URLS'
sms://abc telephone number
sms:// telephone number
sms://:5000 telephone number
sms://+ telephone number
sms://1+2 telephone number
sms://+123456789012345678901 telephone number
sms://+15550002:99999 SMS port
sms://+15550002:65536 SMS port
sms://+15550002:-1 SMS port
sms://+15550002:0x138B SMS port
sms://+15550002: SMS port
sms://+15550002:5000;a=b SMS port
URLS
    for from in 1+2 + +123456789012345678901 123456789012345678901; do
        expect 1 "not a telephone number (1 to 20 digits, + before them for an international one): $from" \
            sms "$dev" inject --from "$from" --text hi
    done
    expect 2 'usage: moltra-device sms' sms "$dev" receive
    expect 2 'not an SMS port (a decimal number 0 to 65535): 70000' push "$dev" register 70000 '*' S V C
    expect 2 'not an SMS port (a decimal number 0 to 65535): 0x138B' push "$dev" register 0x138B '*' S V C
    expect 2 'not an SMS port (a decimal number 0 to 65535): five' push "$dev" unregister five
    expect 2 'usage: moltra-device push <root> list' push "$dev" list all
    expect 1 'MoltraDaemon has never run' sms "$dev" send sms://+1:5000 hi
    expect 1 'give the body with --text or --hex' sms "$dev" inject --from +1 --ref 3
    expect 1 'not an SMS port: 5000:x' sms "$dev" inject --port 5000:x --text hi
    expect 1 '--order names part 3 of 2' sms "$dev" inject --order 2,3 --text "$(printf '%0200d' 0)"
    expect 1 'not an SMS-DELIVER PDU' sms "$dev" inject --pdu 0011000B916407281553F80000AA0AE8329BFD4697D9EC37
    expect 1 '--pdu stands alone' sms "$dev" inject --pdu 00 --text hi
    # Queued whole for the device's own handset, in the order asked.
    pdu=07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37
    expect 0 '' sms "$dev" inject --pdu "$pdu"
    expect 0 '' sms "$dev" inject --from +15550001 --port 5000 --ref 9 --order 2,1 --text "$(printf '%0200d' 0)"
    queue="$dev/devices/world/handsets/15550000"
    if [ "$(ls "$queue" | wc -l)" -ne 3 ] || [ "$(cat "$(ls -d "$queue"/* | head -1)")" != "$pdu" ] ||
        ! grep -q '^004408915155001000[0-9A-F]\{18\}0B0504138800000003090202' "$(ls -d "$queue"/* | sed -n 2p)"; then
        echo "sms inject: the queue holds"; head "$queue"/*; fail=1
    fi
    # A service's named sender, with a time stamp past 2038.
    expect 1 'not a sender name of up to 11 GSM characters: TwelveLetter' sms "$dev" inject --from TwelveLetter --text hi
    expect 0 '' sms "$dev" inject --from MyBank --time 2209086245000 --text hi
    if ! grep -q '^00040BD0CDBC30EC5E0300000410203040500002E834$' "$(ls -d "$queue"/* | sed -n 4p)"; then
        echo "sms inject: the named sender's PDU is"; cat "$(ls -d "$queue"/* | sed -n 4p)"; fail=1
    fi
    expect 2 'not a radio mode: on' bt "$dev" radio on
    expect 2 'not a Bluetooth address: 12:zz' bt "$dev" peer add 12:zz
    expect 2 'not a peer field: echo=31' bt "$dev" peer add 0xA0C6112233 echo=31
    expect 2 'not a peer field: l2cap=4096' bt "$dev" peer add 0xA0C6112233 l2cap=4096
    expect 2 'not a peer field: l2cap=4097:47' bt "$dev" peer add 0xA0C6112233 l2cap=4097:47
    expect 2 'usage: moltra-device bt' bt "$dev" peer list
    expect 0 '' bt "$dev" radio discoverable
    expect 0 '' bt "$dev" peer add 00:A0:C6:11:22:33 name=Phone echo=3 drop_after=10 l2cap=0x1001:100
    expect 1 'no peer 0x1 is scripted' bt "$dev" peer remove 0x1
    expect 0 '' bt "$dev" peer remove 00A0C6112233
    if [ "$(cat "$dev/devices/bluetooth/mode")" != 2 ]; then
        echo "bt radio: the device's mode is not discoverable"; fail=1
    fi
    # A device without suites takes no registration (seeded_device.sh
    # registers on one that holds the demo suite).
    expect 1 'the device holds no suite "S" of "V" (names count exactly, their case too); it holds no suite' \
        push "$dev" register 5000 '*' S V C
    expect 1 'SMS port 5000 has no push registration' push "$dev" unregister 5000
    expect 0 '^  none$' push "$dev" list
    expect 1 "there is no device at $gone" pim "$gone" dump
    expect 2 'usage: moltra-device pim <root> dump' pim "$dev" dump extra
    expect 1 'cannot read the fixture file' pim "$dev" seed "$gone"
    expect 1 'is larger than 16384 KiB' pim "$dev" seed /dev/zero
    printf 'contact\tFirstName=Ann\nevent\tStart=2026-13-01\n' > "$work/bad.pim"
    expect 1 'line 2: not a date' pim "$dev" seed "$work/bad.pim"
    expect 0 '# logons 0, logoffs 0' pim "$dev" dump
    printf '# demo\ncontact\tFirstName=Ann\tMobileTelephoneNumber=+111\nevent\tSubject=Lunch\tStart=2026-12-16T12:00:00\n' > "$work/ok.pim"
    expect 0 '' pim "$dev" seed "$work/ok.pim"
    expect 0 'event	oid=00000002	Subject=Lunch	Start=2026-12-16T12:00:00' pim "$dev" dump
    # inbox: the messaging store's words and values.
    expect 1 "there is no device at $gone" inbox "$gone"
    expect 2 'not a call of the store that can fail' inbox "$dev" fail SaveChanges
    expect 2 'not a count: -1' inbox "$dev" fail GetProps -1
    expect 2 'not a time in ms since 1970: soon' inbox "$dev" seed +1 hi soon
    expect 2 'usage: moltra-device inbox' inbox "$dev" read
    expect 0 'entry 1 in the inbox' inbox "$dev" seed +15550001 hi 1797357605000
    expect 0 'entry 1  from +15550001  delivered 2026-12-15 18:00:05 UTC  "hi"' inbox "$dev"
    expect 0 'call 2 of GetProps' inbox "$dev" fail GetProps 2
    expect 0 'rule clients of the messaging store: 0' inbox "$dev" rules
    # trust: only a whole certificate goes into the store, PEM or DER.
    printf 'not a certificate' > "$work/junk.pem"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/root.key" -subj /CN=Demo\ Root -days 30 \
        -out "$work/root.pem" 2> /dev/null || exit 1
    openssl x509 -in "$work/root.pem" -outform DER -out "$work/root.der" || exit 1
    head -c 100 "$work/root.der" > "$work/cut.der"
    expect 2 'usage: moltra-device trust <root> <certificate>' trust "$dev"
    expect 1 'cannot read' trust "$dev" "$work/none.pem"
    expect 1 'is larger than 1024 KiB' trust "$dev" /dev/zero
    expect 1 'is not a certificate' trust "$dev" "$work/junk.pem"
    expect 1 'is not a certificate' trust "$dev" "$work/cut.der"
    if [ -e "$dev/crypt/roots" ]; then
        echo "trust put a refused file into the store: $(ls "$dev/crypt/roots")"
        fail=1
    fi
    # Each root is kept under its fingerprint, as DER: one root in either
    # form is kept once, a second root of the same file name beside it.
    fingerprint() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f'; }
    mkdir "$work/second"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/second/root.key" -subj /CN=Demo\ Root -days 30 \
        -out "$work/second/root.pem" 2> /dev/null || exit 1
    first=$(fingerprint "$work/root.pem")
    second=$(fingerprint "$work/second/root.pem")
    expect 0 "crypt/roots/$first.der$" trust "$dev" "$work/root.pem"
    expect 0 "crypt/roots/$first.der (trusted already)" trust "$dev" "$work/root.der"
    expect 0 "crypt/roots/$second.der$" trust "$dev" "$work/second/root.pem"
    openssl x509 -in "$work/second/root.pem" -outform DER -out "$work/second/root.der" || exit 1
    if [ "$(ls "$dev/crypt/roots" | wc -l)" -ne 2 ] || ! cmp -s "$work/root.der" "$dev/crypt/roots/$first.der" ||
        ! cmp -s "$work/second/root.der" "$dev/crypt/roots/$second.der"; then
        echo "trust did not keep both roots, each once as DER: $(ls "$dev/crypt/roots")"
        fail=1
    fi
    expect 0 '' profile "$dev" disk.full=0 screen.angle=90 radio.number=+15550001
    if ! grep -q '^screen.angle=90$' "$dev/profile.conf" || ! grep -q '^radio.number=+15550001$' "$dev/profile.conf"; then
        echo "profile did not write screen.angle and radio.number"
        fail=1
    fi
    ;;

create)
    # create checks both folders before it makes anything.
    expect 1 'holds no Moltra_VM' create "$work/new" --programs "$work/no-programs"
    expect 1 'the programs folder .* does not exist' create "$work/new" --programs "$gone"
    expect 1 'the ROM folder .* does not exist' create "$work/new" --programs "$programs" --rom "$gone"
    expect 1 'has no suite index' create "$work/new" --rom "$work/empty"
    expect 2 'unexpected --bogus' create "$work/new" --bogus
    expect 1 'is not an empty folder' create "$dev"
    if [ -e "$work/new" ]; then
        echo "a failed create left $work/new behind"
        fail=1
    fi
    ;;

*)
    echo "arguments.sh: unknown group $group"
    exit 2
    ;;
esac
exit $fail
