#!/bin/bash
# "serve <root> <folder>": the folder's files over HTTP in the background,
# each request and its body logged in the device's run/http.log; nothing
# outside the folder is served; "stop --http" ends it. "demo-ota" puts the
# demo suite on it: the JAR in the folder, the JAD on the device.
# Usage: http_server.sh <moltra-device>
tool="$1"
work=$(mktemp -d) || exit 1
dev="$work/device"
trap '"$tool" stop "$dev" --http > /dev/null 2>&1; rm -rf "$work"' EXIT
"$tool" create "$dev" > /dev/null || exit 1
mkdir "$work/served"
echo "not served" > "$work/secret.txt"
fail() {
    echo "$*"
    exit 1
}

out=$("$tool" serve "$dev" "$work/served") || fail "serve failed: $out"
url=$(echo "$out" | head -n 1)
case "$url" in
http://127.*:8080/) ;;
*) fail "serve printed \"$url\" as its URL" ;;
esac
out=$("$tool" demo-ota "$dev" "$work/served" '\My Documents') || fail "demo-ota failed: $out"
jad="$dev/fs/My Documents/DemoOTA.jad"
grep -q "^MIDlet-Jar-URL: ${url}DemoOTA.jar$" "$jad" || fail "the JAD names no JAR on the server: $(cat "$jad")"
grep -q '^MIDlet-Name: Demo OTA$' "$jad" || fail "the JAD is not the suite of its own: $(cat "$jad")"

curl -s -o "$work/got.jar" "${url}DemoOTA.jar" || fail "GET of the JAR failed"
cmp -s "$work/got.jar" "$work/served/DemoOTA.jar" || fail "the JAR came back changed"
code=$(curl -s -o /dev/null -w '%{http_code}' "${url}..%2Fsecret.txt")
[ "$code" = 404 ] || fail "a file outside the folder was answered with $code"
code=$(curl -s -o /dev/null -w '%{http_code}' -d '900 Success' "${url}notify")
[ "$code" = 200 ] || fail "the report was answered with $code"
grep -q '^POST /notify HTTP' "$dev/run/http.log" || fail "the POST is not in the log: $(cat "$dev/run/http.log")"
grep -q '^  body: 900 Success$' "$dev/run/http.log" || fail "the body is not in the log: $(cat "$dev/run/http.log")"

"$tool" stop "$dev" --http || fail "stop failed"
"$tool" stop "$dev" --http > "$work/out" 2>&1 && fail "a second stop succeeded"
grep -q 'no HTTP server runs for the device' "$work/out" || fail "second stop said: $(cat "$work/out")"

# With --tls the same folder is also served over HTTPS on port 8443 with the
# given certificate; files that are no certificate and key are refused.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ota.key" -out "$work/ota.pem" -days 2 \
    -subj /CN=ota -addext subjectAltName=DNS:ota > /dev/null 2>&1 || fail "openssl could not make a certificate"
"$tool" serve "$dev" "$work/served" --tls "$work/ota.key" "$work/ota.pem" > "$work/out" 2>&1 &&
    fail "key and certificate swapped were taken"
grep -q 'not a PEM certificate' "$work/out" || fail "swapped files said: $(cat "$work/out")"
"$tool" serve "$dev" "$work/served" --tls "$work/ota.pem" "$work/missing.key" > "$work/out" 2>&1 &&
    fail "a missing key was taken"
grep -q 'not a file' "$work/out" || fail "a missing key said: $(cat "$work/out")"
openssl genpkey -quiet -algorithm RSA -out "$work/other.key" || fail "openssl could not make a key"
"$tool" serve "$dev" "$work/served" --tls "$work/ota.pem" "$work/other.key" > "$work/out" 2>&1 &&
    fail "a key of another certificate was taken"
grep -q "the key $work/other.key does not belong to the certificate $work/ota.pem" "$work/out" ||
    fail "a key of another certificate said: $(cat "$work/out")"
out=$("$tool" serve "$dev" "$work/served" --tls "$work/ota.pem" "$work/ota.key") || fail "serve --tls failed: $out"
echo "$out" | grep -q 'https://ota:8443/' || fail "serve --tls named no HTTPS URL: $out"
address=$(echo "$out" | head -n 1 | sed 's|http://\(.*\):8080/|\1|')
curl -s --cacert "$work/ota.pem" --resolve "ota:8443:$address" -o "$work/got-tls.jar" \
    "https://ota:8443/DemoOTA.jar" || fail "GET over HTTPS failed"
cmp -s "$work/got-tls.jar" "$work/served/DemoOTA.jar" || fail "the JAR came back changed over HTTPS"
curl -s -o "$work/got.jar" "http://$address:8080/DemoOTA.jar" || fail "GET over HTTP beside HTTPS failed"
[ "$(grep -c '^GET /DemoOTA.jar HTTP' "$dev/run/http.log")" = 3 ] ||
    fail "the HTTPS request is not in the log: $(cat "$dev/run/http.log")"
"$tool" stop "$dev" --http || fail "stop of the HTTPS server failed"
exit 0
