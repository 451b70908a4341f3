#!/usr/bin/env bash
# The maker's release command, end to end, with a throw-away signing key and a local
# time-stamping server: a release of 2.1 for least host 1.60 lands in the output folder
# signed, time-stamped, checked and saying its version; a missing payload, an empty one
# (refused by the configure), a signature that does not verify, a time-stamping server
# that is down and a time stamp that does not verify each fail with their reason and leave
# the output folder as it was, the earlier release in it byte for byte (and say that it is
# not the one asked for), and no exe in the build folder. A key without a time stamp's
# URL is a wrong command, like the other wrong uses of the signing options: status 2,
# nothing made; with --no-timestamp the release goes out with a warning and no time
# stamp. A release without --least-host takes the package description's default,
# not the value of the run before; one for another host and maker ("Quillmark" of "Arbon")
# passes its checks, and its install under Wine (emulated where the kernel runs no 32-bit
# code). One build folder serves all runs, so only the first builds from scratch.
#
#   tests/trust/release.sh [BUILD_DIR]      (default build/trust-release, kept between runs)
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
root=$PWD
build=${1:-build/trust-release}
case $build in /*) ;; *) build=$root/$build ;; esac

die() { echo "release test: $*" >&2; exit 2; }
command -v osslsigncode >/dev/null || die "osslsigncode missing (tools/bootstrap installs it)"
command -v openssl >/dev/null || die "openssl missing (tools/bootstrap installs it)"
work=$(mktemp -d /tmp/tesselin-release.XXXXXX) || die "no temp dir"
. "$root/tests/trust/common.sh"
trap 'stop_timestamp_server; rm -rf "$work"' EXIT
# The output folder as it stands: each entry's name, size, time and mode.
listing() { find "$1" -mindepth 1 -printf '%P %s %T@ %m\n' 2>/dev/null | sort; }
no_build_exe() {  # no_build_exe WHAT
  local left
  # The page stepper that the install under Wine drives is a tool, not a setup.
  left=$(find "$build" -maxdepth 1 -name '*.exe' ! -name walkthrough.exe)
  [ -z "$left" ] && check OK "$1: the build folder keeps no exe" || check FAIL "$1: the build folder keeps $left"
}

# The throw-away signer, a stranger's certificate, and a time-stamping authority.
make_throwaway_signer "$work"
start_timestamp_server "$work"
# The plugin's files: random bytes, so that a placeholder slipped in would show.
head -c 300001 /dev/urandom >"$work/Tesselin.plgn"
head -c 9001 /dev/urandom >"$work/Tesselin.chm"
: >"$work/empty.chm"

# release NAME [ARGS...]: runs tools/release with the key, its transcript in $work/NAME.log;
# ARGS say whether it is time-stamped.
release() {
  local name=$1
  shift
  timeout 3600 tools/release --plgn "$work/Tesselin.plgn" --version 2.1 --least-host 1.60 \
    --sign-pkcs12 "$work/signer.p12" --password-file "$work/password" --out "$work/out" \
    --build-dir "$build" "$@" >"$work/$name.log" 2>&1
}

echo "== a signed, time-stamped release of 2.1 for host 1.60"
release good --chm "$work/Tesselin.chm" --ca-file "$work/cert.pem" \
  --timestamp-url "$timestamp_url" --tsa-ca-file "$work/tsa.pem"
status=$?
cat "$work/good.log"
exe=$work/out/TesselinSetup.exe
if [ $status -eq 0 ] && [ -f "$exe" ]; then
  check OK "tools/release succeeded and left $exe"
  grep -qx "POST / application/timestamp-query 200" "$timestamp_log" &&
    check OK "it asked the time-stamping server with an RFC 3161 query, and was answered" ||
    check FAIL "the time-stamping server answered no query: $(tr '\n' ';' <"$timestamp_log")"
  timeout 60 osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa.pem" -in "$exe" \
    >"$work/good-verify.log" 2>&1
  if grep -q '^[[:space:]]*Timestamp time: ' "$work/good-verify.log" &&
    grep -qx 'Timestamp Server Signature verification: ok' "$work/good-verify.log" &&
    grep -q '^[[:space:]]*Subject: /CN=Tesselin test time-stamping authority' "$work/good-verify.log"; then
    check OK "the released exe carries our authority's time stamp, and it verifies"
  else
    check FAIL "the released exe carries no verified time stamp of our authority:"
    cat "$work/good-verify.log"
  fi
  grep -qF "signed:   yes, time-stamped by $timestamp_url" "$work/good.log" &&
    check OK "it printed that the release is time-stamped" ||
    check FAIL "no line saying that the release is time-stamped"
  grep -q 'warning' "$work/good.log" && check FAIL "it warns, though the release is time-stamped" ||
    check OK "it gives no warning"
  sum=$(sha256sum <"$exe" | cut -d' ' -f1)
  grep -qF "sha256:   $sum" "$work/good.log" && check OK "it printed the exe's sha256" ||
    check FAIL "the printed sha256 is not the exe's ($sum)"
  grep -qF "size:     $(stat -c %s "$exe") bytes" "$work/good.log" &&
    check OK "it printed the exe's size" || check FAIL "the printed size is not the exe's"
  grep -qF 'version:  "Tesselin converter V2.1", VersionPlgnHi 2, VersionPlgnLo 1; host 1.60 or later' \
    "$work/good.log" && check OK "it printed the version it registers" ||
    check FAIL "no line with the registered version"
  grep -qE '^  stub: +[0-9]+ bytes' "$work/good.log" && check OK "it printed the stub size" ||
    check FAIL "no stub size"
  timeout 60 osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" >/dev/null 2>&1 &&
    check OK "the released exe's signature verifies" || check FAIL "the signature does not verify"
  for i in 1 2; do
    file=$work/Tesselin.plgn
    [ $i = 2 ] && file=$work/Tesselin.chm
    wrestool -x --raw --type=10 --name=FILE$i "$exe" | cmp -s - "$file" &&
      check OK "FILE$i is $(basename "$file") byte for byte" || check FAIL "FILE$i differs"
  done
  info=$(wrestool -x --raw --type=16 "$exe" | strings -el -n 1)
  [ "$(grep -A1 -x ProductVersion <<<"$info" | tail -n1)" = 2.1 ] &&
    check OK "VERSIONINFO ProductVersion 2.1" || check FAIL "VERSIONINFO ProductVersion is not 2.1"
else
  check FAIL "tools/release failed (status $status) or left no exe"
fi
if grep -rqF "$password" "$work"/*.log "$build/CMakeCache.txt" "$build/release.log" 2>/dev/null; then
  check FAIL "the password shows in a log or the cache"
else
  check OK "the password shows in no transcript, build log or cache"
fi
no_build_exe "the release"

# Failures over the release above. Each case: its name, the message expected, and the
# arguments that make it fail, separated by '|'.
cp "$exe" "$work/earlier.exe"
before=$(listing "$work/out")
failing=(
  "missing payload|--chm: no such file: $work/no-such.chm|--chm|$work/no-such.chm|--ca-file|$work/cert.pem|--no-timestamp"
  "empty payload|TESSELIN_PAYLOAD2 is empty|--chm|$work/empty.chm|--ca-file|$work/cert.pem|--no-timestamp"
  "signature not verified|osslsigncode verify failed|--chm|$work/Tesselin.chm|--ca-file|$work/other.pem|--no-timestamp"
  "time-stamping server down|RFC 3161 timestamping failed|--chm|$work/Tesselin.chm|--ca-file|$work/cert.pem|--timestamp-url|${timestamp_url}down"
  "time stamp not verified|the time stamp does not verify|--chm|$work/Tesselin.chm|--ca-file|$work/cert.pem|--timestamp-url|$timestamp_url|--tsa-ca-file|$work/other.pem"
)
n=0
for entry in "${failing[@]}"; do
  n=$((n + 1))
  IFS='|' read -r -a parts <<<"$entry"
  what=${parts[0]} expected=${parts[1]}
  echo "== $what, over an earlier release"
  release "failure$n" "${parts[@]:2}"
  status=$?
  log=$work/failure$n.log
  [ $status -eq 1 ] && grep -qF -- "$expected" "$log" &&
    check OK "fails with status 1: $expected" ||
    { check FAIL "$what gave status $status:"; cat "$log"; }
  cmp -s "$exe" "$work/earlier.exe" && check OK "the earlier exe is there byte for byte" ||
    check FAIL "the earlier exe is gone or changed"
  [ "$(listing "$work/out")" = "$before" ] &&
    check OK "the output folder is as it was (names, sizes, times, modes)" ||
    check FAIL "the output folder changed: $(diff <(echo "$before") <(listing "$work/out") | tr '\n' ' ')"
  grep -qF "$exe is left as it was: it is an earlier exe, not the one just asked for" "$log" &&
    check OK "it says that the exe there is an earlier one" ||
    check FAIL "it does not say that the exe there is an earlier one"
  no_build_exe "$what"
done

echo "== a failure where there was no output folder"
release fresh --chm "$work/no-such.chm" --no-timestamp --out "$work/fresh/out"
status=$?
[ $status -eq 1 ] && [ ! -e "$work/fresh" ] &&
  check OK "fails with status 1 and makes no output folder" ||
  check FAIL "status $status; left: $(find "$work/fresh" 2>/dev/null | tr '\n' ' ')"
grep -qF "earlier exe" "$work/fresh.log" && check FAIL "it speaks of an earlier exe that is not there" ||
  check OK "it speaks of no earlier exe"

# Wrong commands about the signature: each ends with status 2 and its reason before
# anything is made, neither the output folder nor the build folder. Each case: its name,
# the message expected, and the arguments after the key, separated by '|'.
wrong=(
  "a key and no time stamp|a signed release needs a time stamp|--chm|$work/Tesselin.chm"
  "a time stamp's URL and --no-timestamp|--timestamp-url or --no-timestamp: not both|--chm|$work/Tesselin.chm|--timestamp-url|$timestamp_url|--no-timestamp"
  "--tsa-ca-file and no time stamp|--tsa-ca-file needs --timestamp-url|--chm|$work/Tesselin.chm|--no-timestamp|--tsa-ca-file|$work/tsa.pem"
)
n=0
for entry in "${wrong[@]}"; do
  n=$((n + 1))
  IFS='|' read -r -a parts <<<"$entry"
  what=${parts[0]} expected=${parts[1]}
  echo "== wrong command: $what"
  timeout 600 tools/release --plgn "$work/Tesselin.plgn" --version 2.1 \
    --sign-pkcs12 "$work/signer.p12" --password-file "$work/password" \
    --out "$work/wrong/out" --build-dir "$work/wrong/build" "${parts[@]:2}" >"$work/wrong$n.log" 2>&1
  status=$?
  [ $status -eq 2 ] && grep -qF -- "$expected" "$work/wrong$n.log" &&
    check OK "status 2: $expected" || { check FAIL "$what gave status $status:"; cat "$work/wrong$n.log"; }
  [ ! -e "$work/wrong" ] && check OK "it made neither an output nor a build folder" ||
    check FAIL "it made $(find "$work/wrong" | tr '\n' ' ')"
done
echo "== wrong command: --no-timestamp without a key"
timeout 600 tools/release --plgn "$work/Tesselin.plgn" --chm "$work/Tesselin.chm" --version 2.1 \
  --no-timestamp --out "$work/wrong/out" --build-dir "$work/wrong/build" >"$work/unsigned-wrong.log" 2>&1
status=$?
[ $status -eq 2 ] && grep -qF -- "need a key" "$work/unsigned-wrong.log" && [ ! -e "$work/wrong" ] &&
  check OK "status 2, it needs a key, and nothing made" ||
  { check FAIL "--no-timestamp without a key gave status $status:"; cat "$work/unsigned-wrong.log"; }

# The maker chose to go without: the release goes out, signed, with a warning, and says so.
echo "== a signed release without a time stamp (--no-timestamp)"
release untimestamped --chm "$work/Tesselin.chm" --ca-file "$work/cert.pem" --no-timestamp \
  --out "$work/out-untimestamped"
status=$?
exe=$work/out-untimestamped/TesselinSetup.exe
if [ $status -eq 0 ] && [ -f "$exe" ]; then
  check OK "tools/release --no-timestamp succeeded"
  grep -qF "release: warning: --no-timestamp: this release's signature stops being valid when the signing certificate expires" \
    "$work/untimestamped.log" && check OK "it warned that the signature ends with the certificate" ||
    check FAIL "no warning about the missing time stamp"
  grep -qF "signed:   yes, without a time stamp (--no-timestamp)" "$work/untimestamped.log" &&
    check OK "it printed that the release has no time stamp" ||
    check FAIL "no line saying that the release has no time stamp"
  timeout 60 osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" >"$work/untimestamped-verify.log" 2>&1
  status=$?
  [ $status -eq 0 ] && ! grep -q 'Timestamp time' "$work/untimestamped-verify.log" &&
    check OK "its signature verifies, and it carries no time stamp" ||
    { check FAIL "verify gave $status, or it carries a time stamp:"; cat "$work/untimestamped-verify.log"; }
else
  check FAIL "tools/release --no-timestamp failed (status $status) or left no exe:"
  cat "$work/untimestamped.log"
fi
no_build_exe "the release without a time stamp"

# The default of the package description, not the least host version of the run before
# (the build folder's cache still holds 1.60) nor one of the release command's own.
default=$(sed -n 's/^set(TESSELIN_LEAST_HOST_VERSION "\([0-9.]*\)" CACHE.*/\1/p' cmake/package.cmake)
echo "== a release without --least-host (the default is $default)"
timeout 3600 tools/release --plgn "$work/Tesselin.plgn" --chm "$work/Tesselin.chm" --version 2.1 \
  --out "$work/out-default" --build-dir "$build" >"$work/default.log" 2>&1
status=$?
if [ $status -eq 0 ] && [ -n "$default" ] && grep -qF "; host $default or later" "$work/default.log"; then
  check OK "it registers for host $default or later"
else
  check FAIL "status $status, default \"$default\":"
  cat "$work/default.log"
fi

# Another host and maker: every name and key follows from the package description, the
# release's own checks and its install under Wine included.
echo "== a release for host Quillmark of maker Arbon"
timeout 3600 tools/release --plgn "$work/Tesselin.plgn" --chm "$work/Tesselin.chm" --version 2.1 \
  --set TESSELIN_HOST_NAME=Quillmark --set TESSELIN_MAKER=Arbon --out "$work/out-quillmark" \
  --build-dir "$build" >"$work/quillmark.log" 2>&1
status=$?
cat "$work/quillmark.log"
exe=$work/out-quillmark/TesselinSetup.exe
if [ $status -eq 0 ] && [ -f "$exe" ]; then
  check OK "tools/release succeeded for Quillmark of Arbon"
  grep -qF 'host:     "Quillmark" of "Arbon"; registers under HKEY_LOCAL_MACHINE\Software\Arbon\FenKit\Plugins\Tesselin converter' \
    "$work/quillmark.log" && check OK "it printed the host, the maker and the plugin's key" ||
    check FAIL "no line with the host, the maker and the plugin's key"
  info=$(wrestool -x --raw --type=16 "$exe" | strings -el -n 1)
  [ "$(grep -A1 -x CompanyName <<<"$info" | tail -n1)" = Arbon ] &&
    check OK "VERSIONINFO CompanyName Arbon" || check FAIL "VERSIONINFO CompanyName is not Arbon"
  for key in 'Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmark' \
    'Software\Arbon\fenkit\MainProgram' 'Software\Arbon\FenKit\Plugins\Tesselin converter'; do
    [ "$(strings -a "$exe" | grep -cxF "$key")" -gt 0 ] && check OK "the exe holds $key" ||
      check FAIL "the exe holds no $key"
  done
  if tests/wine/harness.sh runs-32bit >/dev/null 2>&1; then
    grep -qF 'Registered under HKEY_LOCAL_MACHINE\Software\Arbon\FenKit\Plugins\Tesselin converter:' \
      "$work/quillmark.log" &&
      grep -qF 'Installed C:\Program Files (x86)\Quillmark\Tesselin.plgn' "$work/quillmark.log" &&
      check OK "its install under Wine registered and installed for Quillmark" ||
      check FAIL "its install under Wine did not register and install for Quillmark"
  else
    grep -qF "skipped: the i686 exe cannot run here" "$work/quillmark.log" &&
      echo "  skip  its install under Wine: the i686 exe cannot run here (the release said why)" ||
      check FAIL "no install under Wine, and no note that it was skipped"
  fi
else
  check FAIL "tools/release failed for Quillmark of Arbon (status $status) or left no exe"
fi
no_build_exe "the release for Quillmark"

if [ $failures -ne 0 ]; then
  echo "release test: $failures check(s) failed" >&2
  exit 1
fi
echo "release test: all checks passed"
