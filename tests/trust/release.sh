#!/usr/bin/env bash
# The maker's release command, end to end, with a throw-away signing key: a release of 2.1
# for least host 1.60 lands in the output folder signed, checked and saying its version; a
# missing payload, an empty one (refused by the configure) and a signature that does not
# verify each fail with their reason and leave no exe in the output folder or the build
# folder. One build folder serves all runs, so only the first builds from scratch.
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
trap 'rm -rf "$work"' EXIT
. "$root/tests/trust/common.sh"
no_exe_left() {  # no_exe_left WHAT
  local left
  left=$(find "$work/out" "$build" -maxdepth 1 \( -name '*.exe' -o -name '.release.*' \) 2>/dev/null)
  if [ -z "$left" ]; then
    check OK "$1: no exe and no temporary folder left in the output or build folder"
  else
    check FAIL "$1: left $left"
  fi
}

# The throw-away signer, and a stranger's certificate.
make_throwaway_signer "$work"
# The plugin's files: random bytes, so that a placeholder slipped in would show.
head -c 300001 /dev/urandom >"$work/Tesselin.plgn"
head -c 9001 /dev/urandom >"$work/Tesselin.chm"
: >"$work/empty.chm"

release() {  # release NAME [ARGS...]: runs tools/release, its transcript in $work/NAME.log
  local name=$1
  shift
  timeout 3600 tools/release --plgn "$work/Tesselin.plgn" --version 2.1 --least-host 1.60 \
    --sign-pkcs12 "$work/signer.p12" --password-file "$work/password" --out "$work/out" \
    --build-dir "$build" "$@" >"$work/$name.log" 2>&1
}

echo "== a signed release of 2.1 for host 1.60"
release good --chm "$work/Tesselin.chm" --ca-file "$work/cert.pem"
status=$?
cat "$work/good.log"
exe=$work/out/TesselinSetup.exe
if [ $status -eq 0 ] && [ -f "$exe" ]; then
  check OK "tools/release succeeded and left $exe"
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
no_build_exe=$(find "$build" -maxdepth 1 -name '*.exe')
[ -z "$no_build_exe" ] && check OK "the build folder keeps no exe" ||
  check FAIL "the build folder keeps $no_build_exe"

# Each failure below also removes the exe of the release above: its name would claim it.
echo "== a payload that is not there"
release missing --chm "$work/no-such.chm" --ca-file "$work/cert.pem"
status=$?
[ $status -eq 1 ] && grep -qF -- "--chm: no such file: $work/no-such.chm" "$work/missing.log" &&
  check OK "fails with status 1: --chm: no such file" ||
  { check FAIL "a missing payload gave status $status:"; cat "$work/missing.log"; }
no_exe_left "missing payload"

echo "== an empty payload"
# A release for the failure to remove.
release good --chm "$work/Tesselin.chm" --ca-file "$work/cert.pem" ||
  check FAIL "the release before the empty payload failed"
[ -f "$exe" ] || check FAIL "no release before the empty payload"
release empty --chm "$work/empty.chm" --ca-file "$work/cert.pem"
status=$?
[ $status -eq 1 ] && grep -qF "TESSELIN_PAYLOAD2 is empty" "$work/empty.log" &&
  grep -qF "the configure refused these settings" "$work/empty.log" &&
  check OK "fails with status 1: the configure refuses the empty payload" ||
  { check FAIL "an empty payload gave status $status:"; cat "$work/empty.log"; }
no_exe_left "empty payload"

echo "== a signature that does not verify"
release stranger --chm "$work/Tesselin.chm" --ca-file "$work/other.pem"
status=$?
[ $status -eq 1 ] && grep -qF "osslsigncode verify failed" "$work/stranger.log" &&
  check OK "fails with status 1: osslsigncode verify failed" ||
  { check FAIL "a signature against a stranger's certificate gave status $status:"; cat "$work/stranger.log"; }
no_exe_left "signature not verified"

if [ $failures -ne 0 ]; then
  echo "release test: $failures check(s) failed" >&2
  exit 1
fi
echo "release test: all checks passed"
