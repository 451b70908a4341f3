#!/usr/bin/env bash
# The configure refuses a package description that the program could not carry faithfully,
# with a message that names the setting, and leaves nothing that could build an exe. One
# configure per case, each in a fresh build folder; a last configure with values at the
# edge of what is allowed must pass and reach the configured header unchanged.
#
#   tests/build/configure_refusals.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
src=$PWD
work=$(mktemp -d /tmp/tesselin-refusals.XXXXXX) || exit 2
trap 'rm -rf "$work"' EXIT

# Payload files for the payload cases. The large ones are sparse: they take no disk.
printf '' >"$work/empty.bin"
printf 'plugin' >"$work/small.bin"
mkdir "$work/folder"
echo 'set(TESSELIN_PLUGIN_NAME "Tesselin " CACHE STRING "")' >"$work/trailing-space.cmake"
truncate -s $((1024 * 1024 * 1024 + 1)) "$work/over-1gib.bin"
truncate -s $((600 * 1024 * 1024)) "$work/600mib-a.bin"
truncate -s $((600 * 1024 * 1024)) "$work/600mib-b.bin"
# Payload files that exist, so that only the characters of their paths are refused.
for name in 'quote"d.bin' 'semi;colon.bin' $'line\nbreak.bin' $'carriage\rreturn.bin'; do
  printf 'plugin' >"$work/$name"
done
# Names as long as a registry key allows, and one character longer. The longest form of
# each key is the 32-bit view's, from the root: HKEY_LOCAL_MACHINE\Software\WOW6432Node\
# (40 characters), then "Microsoft\Windows\CurrentVersion\Uninstall\" (43) and the host's
# name; the maker's name and "\fenkit\MainProgram" (19); the maker's name,
# "\FenKit\Plugins\" (16) and the plugin's name.
letters() { printf "%${1}s" "" | tr ' ' "$2"; }
host_172=$(letters 172 h)
maker_196=$(letters 196 m)
maker_99=$(letters 99 m)
plugin_100=$(letters 100 p)

# Each case: the settings (-D...), separated by '|', and the message expected.
cases=(
  "-DTESSELIN_VERSION=2|TESSELIN_VERSION is \"2\": it must be MAJOR.MINOR"
  "-DTESSELIN_VERSION=2.0.1|TESSELIN_VERSION is \"2.0.1\": it must be MAJOR.MINOR"
  "-DTESSELIN_VERSION=V2.0|TESSELIN_VERSION is \"V2.0\": it must be MAJOR.MINOR"
  "-DTESSELIN_VERSION=2.01|TESSELIN_VERSION is \"2.01\": it must be MAJOR.MINOR"
  "-DTESSELIN_VERSION=-2.0|TESSELIN_VERSION is \"-2.0\": it must be MAJOR.MINOR"
  "-DTESSELIN_VERSION=2. 0|TESSELIN_VERSION is \"2. 0\": it must be MAJOR.MINOR"
  "-DTESSELIN_VERSION=|TESSELIN_VERSION is \"\": it must be MAJOR.MINOR"
  "-DTESSELIN_VERSION=65536.0|TESSELIN_VERSION is \"65536.0\": each part must be at most 65535"
  "-DTESSELIN_VERSION=2.65536|TESSELIN_VERSION is \"2.65536\": each part must be at most 65535"
  "-DTESSELIN_VERSION=2.99999999999999999999|TESSELIN_VERSION is \"2.99999999999999999999\": each part must be at most 65535"
  "-DTESSELIN_LEAST_HOST_VERSION=1|TESSELIN_LEAST_HOST_VERSION is \"1\": it must be MAJOR.MINOR"
  "-DTESSELIN_LEAST_HOST_VERSION=1.5x|TESSELIN_LEAST_HOST_VERSION is \"1.5x\": it must be MAJOR.MINOR"
  "-DTESSELIN_LEAST_HOST_VERSION=1.053|TESSELIN_LEAST_HOST_VERSION is \"1.053\": it must be MAJOR.MINOR"
  "-DTESSELIN_LEAST_HOST_VERSION=2147483648.0|TESSELIN_LEAST_HOST_VERSION is \"2147483648.0\": each part must be at most 2147483647"
  "-DTESSELIN_LEAST_HOST_VERSION=1.2147483648|TESSELIN_LEAST_HOST_VERSION is \"1.2147483648\": each part must be at most 2147483647"
  "-DTESSELIN_PLUGIN_NAME=Tesselin\\converter|TESSELIN_PLUGIN_NAME is \"Tesselin.converter\": a name may hold"
  "-DTESSELIN_PLUGIN_NAME=Tesselin/converter|TESSELIN_PLUGIN_NAME is \"Tesselin/converter\": a name may hold"
  "-DTESSELIN_PLUGIN_NAME=Tesselin \"converter\"|TESSELIN_PLUGIN_NAME is \"Tesselin .converter.\": a name may hold"
  "-DTESSELIN_PLUGIN_NAME= Tesselin|TESSELIN_PLUGIN_NAME is \" Tesselin\": a name may hold"
  # A command line's -D loses a trailing space; an initial cache keeps it.
  "-C|$work/trailing-space.cmake|TESSELIN_PLUGIN_NAME is \"Tesselin \": a name may hold"
  "-DTESSELIN_PLUGIN_NAME=Tess$(printf '\xc3\xa9')lin|TESSELIN_PLUGIN_NAME is \"Tess.+lin\": a name may hold"
  "-DTESSELIN_PLUGIN_NAME=Tesselin$(printf '\t')converter|TESSELIN_PLUGIN_NAME is \"Tesselin.converter\": a name may hold"
  "-DTESSELIN_PLUGIN_NAME=Tesselin*|TESSELIN_PLUGIN_NAME is \"Tesselin\\*\": a name may hold"
  "-DTESSELIN_PLUGIN_NAME=|TESSELIN_PLUGIN_NAME is \"\": a name may hold"
  "-DTESSELIN_HOST_NAME=Fen\\nick|TESSELIN_HOST_NAME is \"Fen.nick\": a name may hold"
  "-DTESSELIN_HOST_NAME=..|TESSELIN_HOST_NAME is \"..\": a name may hold"
  "-DTESSELIN_MAKER=Tor/vane|TESSELIN_MAKER is \"Tor/vane\": a name may hold"
  "-DTESSELIN_HOST_NAME=${host_172}h|TESSELIN_HOST_NAME is too long: the registry key HKEY_LOCAL_MACHINE.Software.WOW6432Node.Microsoft.Windows.CurrentVersion.Uninstall.<TESSELIN_HOST_NAME> would have 256 characters"
  "-DTESSELIN_MAKER=${maker_196}m|TESSELIN_MAKER is too long: the registry key HKEY_LOCAL_MACHINE.Software.WOW6432Node.<TESSELIN_MAKER>.fenkit.MainProgram would have 256 characters"
  "-DTESSELIN_MAKER=${maker_99}m|-DTESSELIN_PLUGIN_NAME=$plugin_100|TESSELIN_MAKER and TESSELIN_PLUGIN_NAME are together too long: the registry key HKEY_LOCAL_MACHINE.Software.WOW6432Node.<TESSELIN_MAKER>.FenKit.Plugins.<TESSELIN_PLUGIN_NAME> would have 256 characters"
  "-DTESSELIN_DOWNLOAD_URL=https://torvane.example/a b.zip|TESSELIN_DOWNLOAD_URL is .*: an http or https address"
  "-DTESSELIN_HOMEPAGE_URL=ftp://torvane.example/|TESSELIN_HOMEPAGE_URL is .*: an http or https address"
  "-DTESSELIN_DOWNLOAD_URL=https://torvane.example/a$(printf '\t')b.zip|TESSELIN_DOWNLOAD_URL holds a control character"
  "-DTESSELIN_HOMEPAGE_URL=https://torvane.example/"$'\n'"evil|TESSELIN_HOMEPAGE_URL holds a control character"
  "-DTESSELIN_HOMEPAGE_URL=https://torvane.example/"$'\r'"evil|TESSELIN_HOMEPAGE_URL holds a control character"
  "-DTESSELIN_HOMEPAGE_URL=https://torvane.example/"$'\x7f'"|TESSELIN_HOMEPAGE_URL holds a control character"
  "-DTESSELIN_PAYLOAD1=$work/quote\"d.bin|TESSELIN_PAYLOAD1 is \"$work/quote.d.bin\": a payload path may hold no quotation mark, semicolon or line break"
  "-DTESSELIN_PAYLOAD2=$work/semi;colon.bin|TESSELIN_PAYLOAD2 is \"$work/semi;.*colon.bin\": a payload path may hold no quotation mark"
  "-DTESSELIN_PAYLOAD1=$work/line"$'\n'"break.bin|TESSELIN_PAYLOAD1 is \"$work/line.break.bin\": a payload path may hold no"
  "-DTESSELIN_PAYLOAD2=$work/carriage"$'\r'"return.bin|TESSELIN_PAYLOAD2 is \"$work/carriage.return.bin\": a payload path may hold no"
  "-DTESSELIN_PAYLOAD1=$work/missing.plgn|TESSELIN_PAYLOAD1: no such file: $work/missing.plgn"
  "-DTESSELIN_PAYLOAD2=$work/folder|TESSELIN_PAYLOAD2: no such file: $work/folder"
  # CMake takes a relative path of a file setting from the folder it runs in.
  "-DTESSELIN_PAYLOAD1=small.bin|TESSELIN_PAYLOAD1: no such file: $src/small.bin"
  "-DTESSELIN_PAYLOAD2=$work/empty.bin|TESSELIN_PAYLOAD2 is empty: $work/empty.bin"
  "-DTESSELIN_PAYLOAD1=$work/over-1gib.bin|TESSELIN_PAYLOAD1 has 1073741825 bytes, more than the 1073741824 bytes \\(1 GiB\\)"
  "-DTESSELIN_PAYLOAD1=$work/600mib-a.bin|-DTESSELIN_PAYLOAD2=$work/600mib-b.bin|the payloads have 1258291200 bytes together, more than the 1073741824 bytes"
)

# The settings on one line, control characters and all, long names cut short.
shown() {
  local line
  line=$(printf '%q ' "$@")
  [ ${#line} -gt 150 ] && line="${line:0:150}..."
  printf '%s' "$line"
}

failures=0
n=0
for entry in "${cases[@]}"; do
  n=$((n + 1))
  # Split at each '|' by hand: a setting may hold a line break, which `read` would stop at.
  parts=()
  rest=$entry
  while [[ $rest == *"|"* ]]; do
    parts+=("${rest%%|*}")
    rest=${rest#*|}
  done
  parts+=("$rest")
  expected=${parts[-1]}
  settings=("${parts[@]:0:${#parts[@]}-1}")
  build=$work/case$n
  output=$(cmake -S "$src" -B "$build" "${settings[@]}" 2>&1)
  status=$?
  # CMake wraps a long message: compare with its lines joined (and the carriage returns
  # that a setting may carry into it, as spaces too).
  joined=$(tr '\r\n' '  ' <<<"$output" | tr -s ' ')
  why=""
  if [ $status -eq 0 ]; then
    why="the configure passed"
  elif ! grep -qE -- "Package description: $expected" <<<"$joined"; then
    why="no message matching: Package description: $expected"
  elif [ -e "$build/Makefile" ] || [ -e "$build/build.ninja" ] ||
    [ -n "$(find "$build" -iname '*.exe' -print -quit)" ]; then
    why="it left a build system or an exe"
  fi
  if [ -n "$why" ]; then
    echo "FAIL  $(shown "${settings[@]}"): $why" >&2
    echo "$output" | tail -n 15 >&2
    failures=$((failures + 1))
  else
    echo "ok    refused: $(shown "${settings[@]}")"
  fi
  rm -rf "$build"
done

# At the edge of what is allowed: the configure passes, and the header and the
# shell-readable description carry the values. A web address with the shell's special
# characters must come back from `source` as it was, running nothing.
build=$work/accepted
odd_url="https://torvane.example/it's\$({touch,$work/ran})\`{touch,$work/ran}\`;&|!*.zip"
if output=$(cmake -S "$src" -B "$build" -DTESSELIN_VERSION=65535.10 \
  -DTESSELIN_LEAST_HOST_VERSION=2147483647.0 "-DTESSELIN_PLUGIN_NAME=Tesselin converter (beta-2)" \
  -DTESSELIN_MAKER=T.V_Soft+Co -DTESSELIN_PAYLOAD1="$work/small.bin" \
  "-DTESSELIN_DOWNLOAD_URL=$odd_url" 2>&1); then
  header=$build/generated/package/description.h
  for line in '#define TESSELIN_PLUGIN_DISPLAY_NAME "Tesselin converter (beta-2) V65535.10"' \
    '#define TESSELIN_PLUGIN_VERSION_HI 65535' '#define TESSELIN_PLUGIN_VERSION_LO 10' \
    '#define TESSELIN_LEAST_HOST_VERSION_HI 2147483647' '#define TESSELIN_LEAST_HOST_VERSION_LO 0' \
    '#define TESSELIN_PLUGIN_KEY "Software\\T.V_Soft+Co\\FenKit\\Plugins\\Tesselin converter (beta-2)"'; do
    if ! grep -qxF -- "$line" "$header"; then
      echo "FAIL  accepted values: $header lacks: $line" >&2
      failures=$((failures + 1))
    fi
  done
  accepted=yes
else
  echo "FAIL  values at the edge were refused:" >&2
  echo "$output" | tail -n 15 >&2
  failures=$((failures + 1))
  accepted=no
fi

# described BUILD NAME=VALUE...: sourcing BUILD's shell-readable description (as the tools
# do, under set -eu) says nothing and gives each NAME its VALUE.
described() {
  local file=$1/generated/package/description.sh pair name got said
  shift
  said=$(set -eu; . "$file" 2>&1)
  [ -z "$said" ] || { echo "FAIL  sourcing $file said: $said" >&2; failures=$((failures + 1)); }
  for pair in "$@"; do
    name=${pair%%=*}
    got=$(set -eu; . "$file" >/dev/null 2>&1; printf '%s' "${!name}") ||
      got="(not set)"
    if [ "$got" != "${pair#*=}" ]; then
      echo "FAIL  $file gives $name as \"$got\", not \"${pair#*=}\"" >&2
      failures=$((failures + 1))
    fi
  done
}
before=$failures
[ $accepted = yes ] && described "$build" "TESSELIN_PLUGIN_NAME=Tesselin converter (beta-2)" \
  "TESSELIN_PLUGIN_DISPLAY_NAME=Tesselin converter (beta-2) V65535.10" \
  TESSELIN_HOST_NAME=Fennick TESSELIN_MAKER=T.V_Soft+Co TESSELIN_VERSION=65535.10 \
  TESSELIN_PLUGIN_VERSION_HI=65535 TESSELIN_PLUGIN_VERSION_LO=10 \
  TESSELIN_LEAST_HOST_VERSION=2147483647.0 TESSELIN_LEAST_HOST_VERSION_HI=2147483647 \
  TESSELIN_LEAST_HOST_VERSION_LO=0 TESSELIN_HOST_KEY_READ=fenkit TESSELIN_HOST_KEY_WRITE=FenKit \
  'TESSELIN_HOST_UNINSTALL_KEY=Software\Microsoft\Windows\CurrentVersion\Uninstall\Fennick' \
  'TESSELIN_HOST_VERSION_KEY=Software\T.V_Soft+Co\fenkit\MainProgram' \
  'TESSELIN_PLUGIN_KEY=Software\T.V_Soft+Co\FenKit\Plugins\Tesselin converter (beta-2)' \
  TESSELIN_TARGET_FILE1=Tesselin.plgn TESSELIN_TARGET_FILE2=Tesselin.chm \
  "TESSELIN_DOWNLOAD_URL=$odd_url" TESSELIN_HOMEPAGE_URL=https://torvane.example/
[ -e "$work/ran" ] && { echo "FAIL  sourcing the description ran a command" >&2; failures=$((failures + 1)); }
[ $accepted = yes ] && [ $failures -eq $before ] &&
  echo "ok    accepted: values at the edge reach the header and the shell's description"
rm -rf "$build"

# Registry keys of exactly 255 characters, in their longest form: the configure passes.
for settings in "-DTESSELIN_HOST_NAME=$host_172|-DTESSELIN_MAKER=$maker_99|-DTESSELIN_PLUGIN_NAME=$plugin_100" \
  "-DTESSELIN_MAKER=$maker_196|-DTESSELIN_PLUGIN_NAME=P"; do
  IFS='|' read -r -a args <<<"$settings"
  build=$work/accepted-keys
  if output=$(cmake -S "$src" -B "$build" "${args[@]}" 2>&1); then
    before=$failures
    if [[ $settings == *TESSELIN_HOST_NAME* ]]; then
      described "$build" \
        "TESSELIN_HOST_UNINSTALL_KEY=Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$host_172" \
        "TESSELIN_PLUGIN_KEY=Software\\$maker_99\\FenKit\\Plugins\\$plugin_100"
    else
      described "$build" "TESSELIN_HOST_VERSION_KEY=Software\\$maker_196\\fenkit\\MainProgram"
    fi
    [ $failures -eq $before ] && echo "ok    accepted: keys of 255 characters (${settings:0:40}...)"
  else
    echo "FAIL  keys of 255 characters were refused:" >&2
    echo "$output" | tail -n 15 >&2
    failures=$((failures + 1))
  fi
  rm -rf "$build"
done

if [ $failures -ne 0 ]; then
  echo "configure_refusals: $failures case(s) failed" >&2
  exit 1
fi
echo "configure_refusals: all ${#cases[@]} refusals and the accepted values as expected"
