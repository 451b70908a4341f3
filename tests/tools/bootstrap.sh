#!/usr/bin/env bash
# tools/bootstrap's handling of the apt sources, without root or apt: which of a machine's
# sources the backports suite is taken from, and that the source it adds never outlives a
# failed update or install. The sources are fixture files in a folder of the test's own;
# apt-get and apt-cache are stand-ins that log their calls and fail on demand.
#
#   tests/tools/bootstrap.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
root=$PWD
work=$(mktemp -d /tmp/tesselin-bootstrap.XXXXXX) || exit 2
trap 'rm -rf "$work"' EXIT

. "$root/tests/shared/check.sh"
# expect_same TEXT EXPECTED ACTUAL
expect_same() {
  if [ "$2" = "$3" ]; then
    check OK "$1"
  else
    check FAIL "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/          /'
  fi
}

. "$root/tools/bootstrap"

# ---------------------------------------------------------------------------------------
# Which source: each case names the files of an /etc/apt ("--- PATH", then its lines) and
# what backports_source prints for bookworm ("+++", then its lines), or "+++ fails".
cases=$(cat <<'EOF'
=== deb822: the release's stanza, its mirror and key; the security stanza is another suite
--- sources.list.d/debian.sources
Types: deb
# the snapshot this image was made from
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
+++
sources
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
=== deb822: a stanza marked "Enabled: no" is passed over for the next enabled one
--- sources.list.d/debian.sources
Types: deb
URIs: http://mirror.invalid/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://ftp.de.debian.org/debian
Suites: bookworm
Components: main
Enabled: yes
+++
sources
Types: deb
URIs: http://ftp.de.debian.org/debian
Suites: bookworm-backports
Components: main
=== deb822: a key embedded over many lines, and every other option, kept whole and in order
--- sources.list.d/debian.sources
Types: deb
URIs: https://mirror.example/debian
Suites: bookworm
Architectures: amd64 i386
Components: main non-free-firmware
Check-Valid-Until: no
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEY865UxYJKwYBBAHaRw8BAQdAd7Z0srwuhlB6JKFkcf4HU4SSS/xcRfwEQWzr
 crf6AEq0SURlYmlhbiBTdGFibGUgUmVsZWFzZSBLZXk=
 =HbCx
 -----END PGP PUBLIC KEY BLOCK-----
X-Repolib-Name: Debian
+++
sources
Types: deb
URIs: https://mirror.example/debian
Suites: bookworm-backports
Architectures: amd64 i386
Components: main
Check-Valid-Until: no
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEY865UxYJKwYBBAHaRw8BAQdAd7Z0srwuhlB6JKFkcf4HU4SSS/xcRfwEQWzr
 crf6AEq0SURlYmlhbiBTdGFibGUgUmVsZWFzZSBLZXk=
 =HbCx
 -----END PGP PUBLIC KEY BLOCK-----
X-Repolib-Name: Debian
=== deb822: source-only stanzas are passed over; field names in any case; no blank line at the end
--- sources.list.d/debian.sources
Types: deb-src
URIs: http://src.invalid/debian
Suites: bookworm
Components: main

types: deb-src deb
URIS: http://deb.debian.org/debian
suites: bookworm
components: main
+++
sources
Types: deb
URIS: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
=== deb822: a suite that only begins with the release's name is another suite
--- sources.list.d/debian.sources
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-updates bookworm-proposed-updates
Components: main
--- sources.list
deb http://ftp.fr.debian.org/debian bookworm main
+++
list
deb http://ftp.fr.debian.org/debian bookworm-backports main
=== deb822 before one-line sources; this script's own earlier source is not the release's
--- sources.list.d/tesselin-backports.sources
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
--- sources.list.d/debian.sources
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
--- sources.list
deb http://ftp.fr.debian.org/debian bookworm main
+++
sources
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
=== one-line: commented and source-only lines are passed over; the options stay as written
--- sources.list
# deb http://old.invalid/debian bookworm main
deb-src http://deb.debian.org/debian bookworm main
deb [ arch=amd64,i386 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://deb.debian.org/debian bookworm main contrib
+++
list
deb [ arch=amd64,i386 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://deb.debian.org/debian bookworm-backports main
=== one-line: from sources.list.d when sources.list names another release
--- sources.list
deb http://deb.debian.org/debian bullseye main
--- sources.list.d/mirror.list
deb [trusted=yes] http://local.mirror/debian bookworm main
+++
list
deb [trusted=yes] http://local.mirror/debian bookworm-backports main
=== nothing for the release: other suites, a disabled stanza, a file of another kind
--- sources.list.d/debian.sources
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
--- sources.list.d/nodesource.sources.disabled
Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: bookworm
Components: main
--- sources.list
deb http://deb.debian.org/debian trixie main
+++ fails
EOF
)

# Runs one case: $title, the files under $dir, the expected text in $expected.
run_case() {
  local got status
  got=$(backports_source "$dir" bookworm bookworm-backports)
  status=$?
  if [ "$expected" = fails ]; then
    [ $status -ne 0 ] && [ -z "$got" ] && check OK "$title" ||
      check FAIL "$title: found a source where none is: $got"
  elif [ $status -ne 0 ]; then
    check FAIL "$title: found none"
  else
    expect_same "$title" "$expected" "$got"
  fi
}

echo "== which source the backports suite is taken from"
n=0 title="" dir="" file="" expected="" in=""
while IFS= read -r line; do
  case $line in
    "=== "*)
      [ -z "$title" ] || run_case
      n=$((n + 1)) title=${line#=== } dir=$work/case$n expected="" in=""
      mkdir -p "$dir/sources.list.d" ;;
    "--- "*)
      file=$dir/${line#--- } in=file
      : >"$file" ;;
    "+++ fails")
      expected=fails in="" ;;
    "+++")
      in=expected ;;
    *)
      if [ "$in" = file ]; then
        printf '%s\n' "$line" >>"$file"
      elif [ "$in" = expected ]; then
        expected+=${expected:+$'\n'}$line
      fi ;;
  esac
done <<<"$cases"
run_case

# ---------------------------------------------------------------------------------------
# Adding the suite and installing from it, with apt stood in for.
apt_log=$work/apt.log
update_rc=0 install_rc=0 known=no
apt-get() {
  echo "apt-get $*" >>"$apt_log"
  case $1 in
    update) return $update_rc ;;
    install) return $install_rc ;;
  esac
}
apt-cache() {
  [ "$known" = no ] || echo " 100 http://deb.debian.org/debian bookworm-backports/main amd64 Packages"
}

# A fresh /etc/apt with the release's deb822 source; sets $apt.
fresh_apt() {
  apt=$work/apt-$1
  rm -rf "$apt" "$apt_log"
  mkdir -p "$apt/sources.list.d"
  printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: bookworm" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
    >"$apt/sources.list.d/debian.sources"
  : >"$apt_log"
}
ours() { ls "$apt/sources.list.d" | grep '^tesselin-backports' || true; }
added_stanza=$(printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" \
  "Suites: bookworm-backports" "Components: main" \
  "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg")
install_line="apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user"

echo "== a failed update or install takes the added source back out"
# Each: what fails, update's and install's status, and what apt-get was asked (";" between
# calls).
for entry in \
  "the update fails|100|0|apt-get update -qq" \
  "the install fails|0|100|apt-get update -qq;$install_line"; do
  IFS='|' read -r what update_rc install_rc calls <<<"$entry"
  calls=${calls//;/$'\n'}
  fresh_apt "${what// /-}"
  out=$(install_from_backports "$apt" bookworm-backports qemu-user 2>&1)
  status=$?
  [ $status -eq 0 ] && check OK "$what: status 0" || check FAIL "$what: status $status"
  [ -z "$(ours)" ] && check OK "$what: no source of this script's is left" ||
    check FAIL "$what: left $(ours)"
  grep -q 'took sources.list.d/tesselin-backports.sources back out' <<<"$out" &&
    grep -q 'the i686 Wine tests will be skipped' <<<"$out" &&
    check OK "$what: it warns, and says what it took back" ||
    check FAIL "$what: no such warning in: $out"
  expect_same "$what: apt-get was asked for" "$calls" "$(cat "$apt_log")"
done
update_rc=0 install_rc=0

echo "== interrupted during the update: the source goes with the script"
fresh_apt interrupted
(
  apt-get() { echo "apt-get $*" >>"$apt_log"; exit 130; }
  install_from_backports "$apt" bookworm-backports qemu-user >/dev/null 2>&1
)
[ -z "$(ours)" ] && check OK "no source of this script's is left" ||
  check FAIL "left $(ours)"

echo "== both succeed; the second run changes nothing"
# (Each in a subshell of its own, whose EXIT trap is its own.)
fresh_apt twice
(install_from_backports "$apt" bookworm-backports qemu-user >/dev/null 2>&1)
file=$apt/sources.list.d/tesselin-backports.sources
expect_same "the added source: the release's own, for bookworm-backports" "$added_stanza" \
  "$(cat "$file" 2>/dev/null)"
expect_same "apt-get was asked to update, then to install without recommends" \
  "apt-get update -qq"$'\n'"$install_line" "$(cat "$apt_log")"
before=$(stat -c '%i %Y %s' "$file")
# Once apt knows the suite, the next run neither writes nor updates.
known=yes
: >"$apt_log"
(install_from_backports "$apt" bookworm-backports qemu-user >/dev/null 2>&1)
expect_same "second run, suite known: the source is untouched" "$before" \
  "$(stat -c '%i %Y %s' "$file")"
expect_same "second run, suite known: apt-get only installs" "$install_line" "$(cat "$apt_log")"
# Where apt does not know it yet (its lists were cleaned), the same source is kept as is.
known=no
: >"$apt_log"
touch -d '2000-01-01' "$file"
before=$(stat -c '%i %Y %s' "$file")
(install_from_backports "$apt" bookworm-backports qemu-user >/dev/null 2>&1)
expect_same "second run, suite unknown: the same source is not written again" "$before" \
  "$(stat -c '%i %Y %s' "$file")"
expect_same "second run, suite unknown: apt-get updates and installs" \
  "apt-get update -qq"$'\n'"$install_line" "$(cat "$apt_log")"

echo "== nothing to take the suite from: a warning, nothing written, apt not asked"
for entry in "no release name|" "no source for the release|bullseye-backports"; do
  IFS='|' read -r what suite <<<"$entry"
  fresh_apt "${what// /-}"
  out=$(install_from_backports "$apt" "$suite" qemu-user 2>&1)
  status=$?
  [ $status -eq 0 ] && [ -z "$(ours)" ] && [ ! -s "$apt_log" ] &&
    grep -q 'the i686 Wine tests will be skipped' <<<"$out" &&
    check OK "$what: warns ($(head -n1 <<<"$out" | cut -c1-60)...), status 0" ||
    check FAIL "$what: status $status, left [$(ours)], apt asked [$(cat "$apt_log")], said: $out"
done

echo "== a source of this script's that breaks apt-get update is taken out first"
# apt-get update fails while any tesselin-backports file is there.
apt-get() {
  echo "apt-get $*" >>"$apt_log"
  [ "$1" != update ] || ! ls "$apt/sources.list.d" | grep -q '^tesselin-backports'
}
fresh_apt broken
printf '%s\n' "$added_stanza" >"$apt/sources.list.d/tesselin-backports.sources"
update_sources "$apt" >/dev/null
status=$?
[ $status -eq 0 ] && [ -z "$(ours)" ] &&
  check OK "its source taken out, the second update passes" ||
  check FAIL "status $status, left [$(ours)]"
expect_same "apt-get updated twice" "apt-get update -qq"$'\n'"apt-get update -qq" \
  "$(cat "$apt_log")"
# A failure of the machine's own sources is not this script's to mend.
apt-get() { echo "apt-get $*" >>"$apt_log"; return 100; }
fresh_apt machine
update_sources "$apt" >/dev/null
status=$?
[ $status -ne 0 ] && [ "$(wc -l <"$apt_log")" -eq 1 ] &&
  check OK "without a source of its own there, the failure stands (status $status)" ||
  check FAIL "status $status after: $(cat "$apt_log")"

[ $failures -eq 0 ] || { echo "bootstrap: $failures failed" >&2; exit 1; }
