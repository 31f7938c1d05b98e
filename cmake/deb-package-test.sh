#!/usr/bin/env bash
# deb-package-test.sh BUILD_DIR SOURCE_DIR WORK_DIR
# Makes the Debian packages of a build as a user would (cpack -G DEB), checks them with
# lintian (no errors allowed), unpacks them into a scratch root and runs the programs
# from there: zampora-render renders the example composition, mirtal reads a profile.
set -uo pipefail
build=$1 src=$2 work=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/debs" "$work/root"
if ! (cd "$work/debs" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" \
        >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
mapfile -t debs < <(find "$work/debs" -maxdepth 1 -name '*.deb' | sort)
expected=(libbrennix-support1 libbrennix-support-dev libzampora-core1 libzampora-core-dev
          libzampora1 libzampora-dev zampora-render
          zampora-composer libowfirebase1 libowfirebase-dev libreachability1
          libreachability-dev libvarnok libvarnok-dev mirtal tallyfer)
for name in "${expected[@]}"; do
  ls "$work/debs/${name}_"*.deb >/dev/null 2>&1 || fail "no package $name was made"
done

# Dependencies come from dpkg-shlibdeps: the programs must name the Debian libraries they
# link, not just our own packages.
depends=$(dpkg-deb -f "$work/debs"/zampora-render_*.deb Depends 2>/dev/null)
case $depends in
  *libcairo2*) ;;
  *) fail "zampora-render's Depends lacks libcairo2: '$depends'" ;;
esac
case $depends in
  *"libbrennix-support1 (= "*) ;;
  *) fail "zampora-render's Depends lacks libbrennix-support1 of the same version: '$depends'" ;;
esac

# The headless core installs without the desktop stack; the full library builds on it.
core_depends=$(dpkg-deb -f "$work/debs"/libzampora-core1_*.deb Depends 2>/dev/null)
case $core_depends in
  *libgtk* | *webkit*) fail "libzampora-core1 depends on the desktop stack: '$core_depends'" ;;
  *libcairo2*) ;;
  *) fail "libzampora-core1's Depends lacks libcairo2: '$core_depends'" ;;
esac
library_depends=$(dpkg-deb -f "$work/debs"/libzampora1_*.deb Depends 2>/dev/null)
case $library_depends in
  *"libzampora-core1 (= "*) ;;
  *) fail "libzampora1 does not depend on libzampora-core1 of the same version" ;;
esac
# WebKit comes with the module the library loads from its folder, not with the library.
library_files=$(dpkg-deb -c "$work/debs"/libzampora1_*.deb)
grep -q "/usr/lib/\(.*/\)\?zampora/libzampora-webkit.so$" <<<"$library_files" ||
  fail "libzampora1 lacks zampora/libzampora-webkit.so"
case $library_depends in
  *libwebkitgtk-6.0*) ;;
  *) fail "libzampora1's Depends lacks WebKit, which its module needs: '$library_depends'" ;;
esac
# The listings are read whole first: grep -q stops at the first match, and under
# pipefail the listing's writer, cut off by that, would fail the check.
core_dev_files=$(dpkg-deb -c "$work/debs"/libzampora-core-dev_*.deb)
dev_files=$(dpkg-deb -c "$work/debs"/libzampora-dev_*.deb)
for header in zampora/composer.h zampora/text_editor.h; do
  grep -q "/usr/include/$header" <<<"$core_dev_files" &&
    fail "libzampora-core-dev carries $header, which needs the full library"
  grep -q "/usr/include/$header" <<<"$dev_files" || fail "libzampora-dev lacks $header"
done

if command -v lintian >/dev/null; then
  # --no-tag-display-limit: every problem is shown; only errors fail the test.
  lintian --no-tag-display-limit "${debs[@]}" >"$work/lintian.log" 2>&1
  if grep -q '^E:' "$work/lintian.log"; then
    grep '^E:' "$work/lintian.log" >&2
    fail "lintian reports errors"
  fi
else
  fail "lintian is not installed (scripts/deps/base.txt lists it)"
fi

for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack $deb"
done
bin=$work/root/usr/bin
# The composer's package carries its desktop entry, AppStream file and icons.
contents=$(dpkg-deb -c "$work/debs"/zampora-composer_*.deb)
for kind in applications metainfo icons/hicolor/256x256/apps; do
  grep -q "/usr/share/$kind/" <<<"$contents" ||
    fail "zampora-composer's package has nothing in /usr/share/$kind"
done
for program in zampora-render zampora-composer mirtal tallyfer; do
  [ -x "$bin/$program" ] || fail "$program is not in the unpacked packages"
done

# The programs find our libraries inside the unpacked tree by their own run path, as
# they find them in /usr/lib once installed.
cp "$src/examples/background.jpg" "$src/examples/watermark.png" "$work/"
sed 's|"fontBaseURL": "[^"]*"|"fontBaseURL": "/usr/share/fonts/truetype/dejavu/"|' \
  "$src/examples/example.json" >"$work/example.json"
if env -u LD_LIBRARY_PATH "$bin/zampora-render" "$work/example.json" "$work/example.png" \
     >"$work/render.log" 2>&1; then
  [ -s "$work/example.png" ] || fail "zampora-render from the packages wrote no picture"
  case $(head -c 8 "$work/example.png" | od -An -tx1 | tr -d ' \n') in
    89504e470d0a1a0a) ;;
    *) fail "zampora-render from the packages wrote something that is not a PNG" ;;
  esac
else
  cat "$work/render.log" >&2
  fail "zampora-render from the packages failed"
fi
grep -q "=> $work/root/usr/[^ ]*libbrennix_support.so" <<<"$(ldd "$bin/zampora-render")" ||
  fail "zampora-render does not take libbrennix_support from the unpacked packages"

# mirtal reads a profile signed here, as a developer's machine has them.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/signer.key" -out "$work/signer.pem" -days 2 -subj "/CN=Package Test" \
  >/dev/null 2>&1 || fail "openssl cannot make a signing certificate"
cat >"$work/profile.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Entitlements</key>
	<dict>
		<key>application-identifier</key>
		<string>ABCDE12345.com.example.packaged</string>
	</dict>
	<key>Name</key>
	<string>Packaged Profile</string>
</dict>
</plist>
PLIST
openssl cms -sign -nodetach -binary -outform DER -signer "$work/signer.pem" \
  -inkey "$work/signer.key" -in "$work/profile.plist" -out "$work/profile.mobileprovision" \
  >/dev/null 2>&1 || fail "openssl cannot sign the profile"
answer=$(env -u LD_LIBRARY_PATH "$bin/mirtal" -f "$work/profile.mobileprovision" -o Name 2>&1)
[ "$answer" = "Packaged Profile" ] || fail "mirtal from the packages prints '$answer'"
version=$(env -u LD_LIBRARY_PATH "$bin/mirtal" --version 2>&1)
[ "$version" = "mirtal $(dpkg-deb -f "$work/debs"/mirtal_*.deb Version)" ] ||
  fail "mirtal --version from the packages says '$version'"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures; packages and logs in $work" >&2
  exit 1
fi
echo "packages: ${#debs[@]} made, lintian without errors, programs run from the unpacked root"
