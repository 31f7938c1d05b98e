#!/usr/bin/env bash
# Bounded libFuzzer run over Mirtal's decode-and-query path.
# Builds the fuzz target with clang-14 in build-fuzz/, makes a seed corpus of
# real profiles signed by a throw-away certificate, fuzzes for
# MIRTAL_FUZZ_SECONDS (default 60) and fails on any crash, leak or timeout.
set -euo pipefail
root=${ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
build="$root/build-fuzz"
seconds=${MIRTAL_FUZZ_SECONDS:-60}

cmake -S "$root/mirtal/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j 2

seeds="$build/seeds"
corpus="$build/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"

header='<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">'
cat >"$work/profile.plist" <<XML
$header
<dict>
	<key>AppIDName</key><string>Fuzz Sample</string>
	<key>ApplicationIdentifierPrefix</key><array><string>ABCDE12345</string></array>
	<key>CreationDate</key><date>2026-12-01T09:30:00Z</date>
	<key>DeveloperCertificates</key><array><data>MIIBAQIDBAUGBwgJ</data></array>
	<key>Entitlements</key>
	<dict>
		<key>application-identifier</key><string>ABCDE12345.com.example.fuzz</string>
		<key>com.apple.security.application-groups</key><array><string>group.example</string></array>
		<key>get-task-allow</key><true/>
	</dict>
	<key>ProvisionedDevices</key><array><string>00008030-001A2B3C4D5E6F70</string></array>
	<key>ProvisionsAllDevices</key><false/>
	<key>TimeToLive</key><integer>365</integer>
	<key>UUID</key><string>6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b</string>
</dict>
</plist>
XML
cat >"$work/values.plist" <<XML
$header
<!-- comment --><dict>
	<key>n</key><integer>-9223372036854775808</integer>
	<key>u</key><integer>18446744073709551615</integer>
	<key>r</key><real>-1.5e300</real>
	<key>d</key><date>2100-01-02T03:04:05Z</date>
	<key>s</key><string>caf&#233; &amp; "q" <![CDATA[<x>]]> &#x1F600;</string>
	<key>a.b</key><dict><key>c</key><array><dict><key>e</key><false/></dict><array/></array></dict>
	<key>CF</key><dict><key>CF\$UID</key><integer>3</integer></dict>
	<key></key><data></data>
</dict>
</plist>
XML
printf '<plist><array><string>x</string></array></plist>' >"$work/list.plist"
printf '<plist><string>just text</string></plist>' >"$work/text.plist"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj "/CN=Mirtal Fuzz" 2>/dev/null
for f in "$work"/*.plist; do
  name=$(basename "$f" .plist)
  { printf '\x00'; cat "$f"; } >"$seeds/content-$name"
  for variant in der stream; do
    extra=()
    [ "$variant" = stream ] && extra=(-stream)
    openssl cms -sign -nodetach -binary -outform DER -signer "$work/cert.pem" \
      -inkey "$work/key.pem" -in "$f" -out "$work/signed" "${extra[@]}"
    { printf '\x01'; cat "$work/signed"; } >"$seeds/profile-$name-$variant"
  done
done

echo "mirtal fuzz: ${seconds}s over $(ls "$seeds" | wc -l) seeds and $(ls "$corpus" | wc -l) corpus entries"
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ./mirtal_fuzz -dict="$root/mirtal/fuzz/plist.dict" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" "$seeds"
