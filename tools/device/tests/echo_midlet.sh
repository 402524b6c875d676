#!/bin/bash
# The demo suite's network MIDlet on a device: with the device's echo server
# it sends its line over a socket and traces the answer, and with the HTTP
# server (serve --tls, its root trusted by the device) it fetches a page over
# http and https and traces what came; without the servers each step fails,
# it says so and the run still ends.
# Usage: echo_midlet.sh <moltra-device> <programs folder>
tool="$1"
programs="$2"
source "$(dirname "$0")/demo_device.sh"
trap '"$tool" stop "$dev" --echo > /dev/null 2>&1; "$tool" stop "$dev" --http > /dev/null 2>&1; rm -rf "$work"' EXIT
# A bound per run, not a figure: a run under emulation in the sanitizer build
# on a busy machine takes long.
bound=240
demo_device
run() {
    timeout "$bound" "$tool" run "$dev" Moltra_VM -SuiteName Demo -VendorName Moltra -MIDletClass demo.Echo \
        > "$work/out" 2>&1
}

run || fail "the run without an echo server failed"
grep -q "demo.Echo: failed: cannot open a socket to echo (-1)" "$work/out" ||
    fail "without an echo server the MIDlet did not say that the open failed"
for url in http://ota:8080/hello.txt https://ota:8443/hello.txt; do
    grep -q "demo.Echo: $url: failed: " "$work/out" || fail "without an HTTP server the fetch of $url did not fail"
done

# A root and a server certificate for the host name "ota" under it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/root.key" -out "$work/root.pem" -days 2 \
    -subj "/O=Moltra Demo/CN=Demo Root" -addext basicConstraints=critical,CA:TRUE > /dev/null 2>&1 &&
    openssl req -newkey rsa:2048 -nodes -keyout "$work/ota.key" -out "$work/ota.csr" -subj "/O=Moltra Demo/CN=ota" \
        > /dev/null 2>&1 &&
    printf 'subjectAltName=DNS:ota\n' > "$work/ota.ext" &&
    openssl x509 -req -in "$work/ota.csr" -CA "$work/root.pem" -CAkey "$work/root.key" -set_serial 7 -days 2 \
        -extfile "$work/ota.ext" -out "$work/ota.pem" > /dev/null 2>&1 || fail "openssl could not make certificates"
mkdir "$work/served" && echo "Hello over the network" > "$work/served/hello.txt"
"$tool" serve "$dev" --echo > /dev/null || fail "serve failed"
"$tool" serve "$dev" "$work/served" --tls "$work/ota.pem" "$work/ota.key" > /dev/null || fail "serve --tls failed"
"$tool" trust "$dev" "$work/root.pem" > /dev/null || fail "trust failed"
run || fail "the run with the servers failed"
for line in "connected to echo port 7007" "sent: hello from Moltra" "answer: hello from Moltra" "closed" \
    "http://ota:8080/hello.txt: status 200, 23 bytes, first line: Hello over the network" \
    "https://ota:8443/hello.txt: status 200, 23 bytes, first line: Hello over the network" \
    "https://ota:8443/hello.txt: server certificate subject \"O=Moltra Demo; CN=ota\", issuer \"O=Moltra Demo; CN=Demo Root\", cipher suite TLS_"; do
    grep -qF "demo.Echo: $line" "$work/out" || fail "no trace line \"demo.Echo: $line\""
done
exit 0
