#!/usr/bin/env bash
# Compares, in one hyperfine run, `mirtal -f P -o type` against
# `openssl cms -verify -noverify -inform DER -in P -out /dev/null` on the same
# realistic profile (RSA-signed, 100 devices, two certificates). Prints the
# table and the ratio mirtal/openssl. Goal: at most 0.3.
#   mirtal/bench/bench.sh [path/to/mirtal]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mirtal=${1:-$root/build/bin/mirtal}
if [ ! -x "$mirtal" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DBRENNIX_WERROR=ON >/dev/null
  cmake --build "$root/build" -j 2 --target mirtal
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -days 2 -subj "/CN=iPhone Distribution: Mirtal Bench (ABCDE12345)" 2>/dev/null
certificate=$(openssl x509 -in "$work/cert.pem" -outform DER | base64 -w 0)
{
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>AppIDName</key>
	<string>Mirtal Bench</string>
	<key>ApplicationIdentifierPrefix</key>
	<array>
	<string>ABCDE12345</string>
	</array>
	<key>CreationDate</key>
	<date>2026-12-01T09:30:00Z</date>
	<key>Platform</key>
	<array>
		<string>iOS</string>
	</array>
	<key>DeveloperCertificates</key>
	<array>
		<data>$certificate</data>
		<data>$certificate</data>
	</array>
	<key>Entitlements</key>
	<dict>
		<key>application-identifier</key>
		<string>ABCDE12345.com.example.bench</string>
		<key>com.apple.security.application-groups</key>
		<array>
			<string>group.com.example.bench</string>
		</array>
		<key>keychain-access-groups</key>
		<array>
			<string>ABCDE12345.*</string>
		</array>
		<key>get-task-allow</key>
		<true/>
		<key>com.apple.developer.team-identifier</key>
		<string>ABCDE12345</string>
	</dict>
	<key>ExpirationDate</key>
	<date>2027-12-01T09:30:00Z</date>
	<key>Name</key>
	<string>Mirtal Bench Development</string>
	<key>ProvisionedDevices</key>
	<array>
XML
  for i in $(seq 1 100); do printf '\t\t<string>00008030-%016X</string>\n' "$i"; done
  cat <<XML
	</array>
	<key>TeamIdentifier</key>
	<array>
		<string>ABCDE12345</string>
	</array>
	<key>TeamName</key>
	<string>Mirtal Bench</string>
	<key>TimeToLive</key>
	<integer>365</integer>
	<key>UUID</key>
	<string>6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b</string>
	<key>Version</key>
	<integer>1</integer>
</dict>
</plist>
XML
} >"$work/profile.plist"
profile="$work/bench.mobileprovision"
openssl cms -sign -nodetach -binary -outform DER -md sha256 -signer "$work/cert.pem" \
  -inkey "$work/key.pem" -in "$work/profile.plist" -out "$profile"
echo "profile: $(stat -c %s "$profile") bytes signed, $(stat -c %s "$work/profile.plist") bytes of property list, type: $("$mirtal" -f "$profile" -o type)"

hyperfine -N --warmup 10 --runs "${MIRTAL_BENCH_RUNS:-200}" --export-json "$work/result.json" \
  --command-name mirtal "$mirtal -f $profile -o type" \
  --command-name openssl "openssl cms -verify -noverify -inform DER -in $profile -out /dev/null"
python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
m, o = r["mirtal"], r["openssl"]
print(f"mirtal  mean {m['mean']*1e3:.2f} ms  median {m['median']*1e3:.2f} ms  "
      f"user {m['user']*1e3:.2f} ms  system {m['system']*1e3:.2f} ms")
print(f"openssl mean {o['mean']*1e3:.2f} ms  median {o['median']*1e3:.2f} ms  "
      f"user {o['user']*1e3:.2f} ms  system {o['system']*1e3:.2f} ms")
print(f"ratio mirtal/openssl: mean {m['mean']/o['mean']:.2f}, median {m['median']/o['median']:.2f}")
PY
