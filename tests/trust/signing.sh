#!/usr/bin/env bash
# Signs the x86_64 setup with a throw-away self-signed code-signing certificate through the
# build's signing variables, and checks the result: the signature verifies against that
# certificate and no other; a PKCS#12 file with a password file and a PEM key with the
# password in the environment sign to the same bytes; a wrong password fails the build and
# leaves no exe behind; the password shows in no build log and no cache; the payloads are
# intact; removing the signature gives the unsigned build byte for byte, a time-stamped
# signature (from a local time-stamping server) included; and the signed exe installs
# under Wine.
#
#   tests/trust/signing.sh [BUILD_DIR]      (default build/trust-signing, kept between runs)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${1:-build/trust-signing}
case $build in /*) ;; *) build=$root/$build ;; esac

die() { echo "signing: $*" >&2; exit 2; }
command -v osslsigncode >/dev/null || die "osslsigncode missing (tools/bootstrap installs it)"
command -v openssl >/dev/null || die "openssl missing (tools/bootstrap installs it)"
command -v wrestool >/dev/null || die "wrestool missing (tools/bootstrap installs it)"
echo "signing: $(osslsigncode --version 2>&1 | head -n1 | sed 's/, using://'), $(openssl version)"

work=$(mktemp -d /tmp/tesselin-signing.XXXXXX) || die "no temp dir"
. "$root/tests/trust/common.sh"
trap 'stop_timestamp_server; rm -rf "$work"' EXIT

# The throw-away signer, and a stranger's certificate.
make_throwaway_signer "$work"
printf 'not-the-password\n' >"$work/wrong-password"

exe=$build/TesselinSetup.exe
now=$(date +%s)
configure() {  # configure [-DVAR=VALUE...]: the win64 preset, signing variables reset first
  cmake --preset win64 -B "$build" -DTESSELIN_SIGN_PKCS12= -DTESSELIN_SIGN_CERT= \
    -DTESSELIN_SIGN_KEY= -DTESSELIN_SIGN_PASSWORD_FILE= -DTESSELIN_SIGN_TIMESTAMP_URL= \
    -DTESSELIN_SIGN_TIME="$now" "$@" >>"$work/build.log" 2>&1
}
build() {  # build TARGET...: verbose, so that the log shows every command
  timeout 1800 cmake --build "$build" -j 2 --target "$@" -- VERBOSE=1 >>"$work/build.log" 2>&1
}
verifies() {  # verifies EXE CA_FILE
  timeout 60 osslsigncode verify -CAfile "$2" -in "$1" >"$work/verify.log" 2>&1
}

echo "== PKCS#12 file, password in a file"
configure -DTESSELIN_SIGN_PKCS12="$work/signer.p12" -DTESSELIN_SIGN_PASSWORD_FILE="$work/password" ||
  { tail -n 30 "$work/build.log" >&2; die "configure failed"; }
build TesselinSetup test_install_e2e || { tail -n 40 "$work/build.log" >&2; die "build failed"; }
cp "$exe" "$work/signed.exe"
if verifies "$work/signed.exe" "$work/cert.pem"; then
  check OK "signature verifies against the signer's certificate"
else
  check FAIL "signature does not verify against the signer's certificate"
  cat "$work/verify.log" >&2
fi
if verifies "$work/signed.exe" "$work/other.pem"; then
  check FAIL "signature also verifies against a stranger's certificate"
else
  check OK "signature does not verify against a stranger's certificate"
fi
if grep -q "Signing time: $(TZ=UTC LC_ALL=C date -d "@$now" '+%b %e %H:%M:%S %Y')" \
  <(osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" 2>&1); then
  check OK "signing time is the one configured"
else
  check FAIL "signing time is not the one configured"
fi

# The payloads, byte for byte: signing appends to the exe and must leave its resources be.
for i in 1 2; do
  wrestool -x --raw --type=10 --name="FILE$i" "$work/signed.exe" >"$work/FILE$i.out" 2>/dev/null
  if cmp -s "$work/FILE$i.out" "$build/payload/FILE$i.bin"; then
    check OK "FILE$i in the signed exe is the payload ($(stat -c %s "$work/FILE$i.out") bytes)"
  else
    check FAIL "FILE$i in the signed exe differs from $build/payload/FILE$i.bin"
  fi
done

echo "== certificate and PEM key, password in the environment"
configure -DTESSELIN_SIGN_CERT="$work/cert.pem" -DTESSELIN_SIGN_KEY="$work/key.pem" ||
  die "configure failed"
if TESSELIN_SIGN_PASSWORD=not-the-password build TesselinSetup; then
  check FAIL "a wrong password does not fail the build"
elif [ -e "$exe" ]; then
  check FAIL "a wrong password fails the build but leaves $exe behind"
else
  check OK "a wrong password fails the build and leaves no exe"
fi
if TESSELIN_SIGN_PASSWORD=$password build TesselinSetup && cmp -s "$exe" "$work/signed.exe"; then
  check OK "signed again with the key and the password from the environment: the same bytes"
else
  check FAIL "the key and the password from the environment do not sign to the same bytes"
fi

echo "== wrong password file"
configure -DTESSELIN_SIGN_PKCS12="$work/signer.p12" -DTESSELIN_SIGN_PASSWORD_FILE="$work/wrong-password" ||
  die "configure failed"
if build TesselinSetup || [ -e "$exe" ]; then
  check FAIL "a wrong password file leaves an exe or passes the build"
else
  check OK "a wrong password file fails the build and leaves no exe"
fi

echo "== unsigned"
configure || die "configure failed"
build TesselinSetup || { tail -n 40 "$work/build.log" >&2; die "unsigned build failed"; }
if verifies "$exe" "$work/cert.pem"; then
  check FAIL "without the signing variables the exe is still signed"
else
  check OK "without the signing variables the exe is unsigned"
fi
osslsigncode remove-signature -in "$work/signed.exe" -out "$work/removed.exe" >/dev/null 2>&1
if cmp -s "$work/removed.exe" "$exe"; then
  check OK "the signed exe less its signature is the unsigned build, byte for byte"
else
  check FAIL "the signed exe less its signature differs from the unsigned build"
  cmp -l "$work/removed.exe" "$exe" | head -n 10 >&2
fi
cp "$exe" "$work/unsigned.exe"

# The countersignature differs at each signing; what it signs does not.
echo "== time-stamped"
start_timestamp_server "$work"
configure -DTESSELIN_SIGN_PKCS12="$work/signer.p12" -DTESSELIN_SIGN_PASSWORD_FILE="$work/password" \
  -DTESSELIN_SIGN_TIMESTAMP_URL="$timestamp_url" || die "configure failed"
build TesselinSetup || { tail -n 40 "$work/build.log" >&2; die "the time-stamped build failed"; }
timeout 60 osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa.pem" -in "$exe" \
  >"$work/verify.log" 2>&1
status=$?
if [ $status -eq 0 ] && grep -q '^[[:space:]]*Timestamp time: ' "$work/verify.log" &&
  grep -qx 'Timestamp Server Signature verification: ok' "$work/verify.log" &&
  grep -qx "POST / application/timestamp-query 200" "$timestamp_log"; then
  check OK "signed with a time stamp of the server's, which verifies"
else
  check FAIL "no verified time stamp (verify: $status; server: $(tr '\n' ';' <"$timestamp_log")):"
  cat "$work/verify.log" >&2
fi
osslsigncode remove-signature -in "$exe" -out "$work/removed-stamped.exe" >/dev/null 2>&1
if cmp -s "$work/removed-stamped.exe" "$work/unsigned.exe"; then
  check OK "the time-stamped exe less its signature is the unsigned build, byte for byte"
else
  check FAIL "the time-stamped exe less its signature differs from the unsigned build"
fi
stop_timestamp_server

# The password is never on a command line the log records, nor in the cache.
if grep -rqF -- "$password" "$work/build.log" "$build/CMakeCache.txt" "$build/CMakeFiles" 2>/dev/null; then
  check FAIL "the password shows in the build's log, cache or files"
else
  check OK "the password shows nowhere in the build's log, cache or files"
fi

echo "== the signed exe under Wine: a typical install"
harness=$root/tests/wine/harness.sh
timeout 200 "$harness" template "$build/wine/template" || die "no Wine prefix"
test=InstallTest.TypicalInstallCopiesBothFilesAndRegistersOnFinish
timeout 600 "$harness" run "$build/wine/template" "$build/wine/signed" \
  "$build/test_install_e2e.exe" "$work/signed.exe" --gtest_filter="$test" >"$work/wine.log" 2>&1
rc=$?
if [ $rc -eq 0 ] && grep -q '\[  PASSED  \] 1 test' "$work/wine.log"; then
  check OK "the signed exe installs under Wine ($test)"
else
  check FAIL "the signed exe does not install under Wine (exit $rc)"
  tail -n 30 "$work/wine.log" >&2
fi

if [ $failures -ne 0 ]; then
  echo "signing: $failures check(s) failed (build log: kept in $build/signing.log)" >&2
  cp "$work/build.log" "$build/signing.log"
  exit 1
fi
echo "signing: all checks passed"
