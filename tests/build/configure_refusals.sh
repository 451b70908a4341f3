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
  "-DTESSELIN_DOWNLOAD_URL=https://torvane.example/a b.zip|TESSELIN_DOWNLOAD_URL is .*: an http or https address"
  "-DTESSELIN_HOMEPAGE_URL=ftp://torvane.example/|TESSELIN_HOMEPAGE_URL is .*: an http or https address"
  "-DTESSELIN_PAYLOAD1=$work/missing.plgn|TESSELIN_PAYLOAD1: no such file: $work/missing.plgn"
  "-DTESSELIN_PAYLOAD2=$work/folder|TESSELIN_PAYLOAD2: no such file: $work/folder"
  # CMake takes a relative path of a file setting from the folder it runs in.
  "-DTESSELIN_PAYLOAD1=small.bin|TESSELIN_PAYLOAD1: no such file: $src/small.bin"
  "-DTESSELIN_PAYLOAD2=$work/empty.bin|TESSELIN_PAYLOAD2 is empty: $work/empty.bin"
  "-DTESSELIN_PAYLOAD1=$work/over-1gib.bin|TESSELIN_PAYLOAD1 has 1073741825 bytes, more than the 1073741824 bytes \\(1 GiB\\)"
  "-DTESSELIN_PAYLOAD1=$work/600mib-a.bin|-DTESSELIN_PAYLOAD2=$work/600mib-b.bin|the payloads have 1258291200 bytes together, more than the 1073741824 bytes"
)

failures=0
n=0
for entry in "${cases[@]}"; do
  n=$((n + 1))
  IFS='|' read -r -a parts <<<"$entry"
  expected=${parts[-1]}
  settings=("${parts[@]:0:${#parts[@]}-1}")
  build=$work/case$n
  output=$(cmake -S "$src" -B "$build" "${settings[@]}" 2>&1)
  status=$?
  # CMake wraps a long message: compare with its lines joined.
  joined=$(tr '\n' ' ' <<<"$output" | tr -s ' ')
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
    echo "FAIL  ${settings[*]}: $why" >&2
    echo "$output" | tail -n 15 >&2
    failures=$((failures + 1))
  else
    echo "ok    refused: ${settings[*]}"
  fi
  rm -rf "$build"
done

# At the edge of what is allowed: the configure passes and the header carries the values.
build=$work/accepted
if output=$(cmake -S "$src" -B "$build" -DTESSELIN_VERSION=65535.10 \
  -DTESSELIN_LEAST_HOST_VERSION=2147483647.0 "-DTESSELIN_PLUGIN_NAME=Tesselin converter (beta-2)" \
  -DTESSELIN_MAKER=T.V_Soft+Co -DTESSELIN_PAYLOAD1="$work/small.bin" 2>&1); then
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
  [ $failures -eq 0 ] && echo "ok    accepted: values at the edge reach the header"
else
  echo "FAIL  values at the edge were refused:" >&2
  echo "$output" | tail -n 15 >&2
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "configure_refusals: $failures case(s) failed" >&2
  exit 1
fi
echo "configure_refusals: all ${#cases[@]} refusals and the accepted values as expected"
