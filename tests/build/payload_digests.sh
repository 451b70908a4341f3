#!/usr/bin/env bash
# The build's payload digest tool: the table it writes holds what `xxhsum -H0` says of each
# payload (files of any length, read in pieces), and a file it cannot read or a table it
# cannot write ends it with a message naming the file and status 1, never an abort, and
# leaves no table (nor its temporary file) behind.
#
#   tests/build/payload_digests.sh TOOL
set -uo pipefail
tool=${1:?usage: payload_digests.sh TOOL}
command -v xxhsum >/dev/null || { echo "payload_digests: xxhsum missing (Debian's xxhash)" >&2; exit 2; }
work=$(mktemp -d /tmp/tesselin-digests.XXXXXX) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL  $*" >&2; failures=$((failures + 1)); }

# Lengths around the tool's 64 KiB pieces and XXH32's 16-byte stripes, and nothing at all.
sizes=(0 1 15 16 17 65535 65536 65537 461824)
files=()
for size in "${sizes[@]}"; do
  head -c "$size" /dev/urandom >"$work/payload-$size"
  files+=("$work/payload-$size")
done
if timeout 60 "$tool" "$work/table" "${files[@]}"; then
  # xxhsum prints each digest as a big-endian hex number; the table holds it little-endian.
  want=$(xxhsum -H0 "${files[@]}" | while read -r hex _; do
    printf '%s%s%s%s' "${hex:6:2}" "${hex:4:2}" "${hex:2:2}" "${hex:0:2}"
  done)
  got=$(od -An -v -tx1 "$work/table" | tr -d ' \n')
  [ "$got" = "$want" ] && echo "ok    the table holds xxhsum -H0 of ${#sizes[@]} payloads of ${sizes[*]} bytes" ||
    fail "the table is $got, xxhsum -H0 says $want"
else
  fail "the tool failed on readable payloads"
fi

# What it cannot read: each case the inputs, separated by '|', and the message expected.
mkdir "$work/folder"
cases=(
  "$work/missing|cannot read $work/missing: No such file or directory"
  "$work/folder|cannot read $work/folder: Is a directory"
  # Opens, then fails at its first read.
  "/proc/self/mem|cannot read /proc/self/mem: Input/output error"
  "$work/payload-17|$work/folder|cannot read $work/folder: Is a directory"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -a parts <<<"$entry"
  expected=${parts[-1]}
  inputs=("${parts[@]:0:${#parts[@]}-1}")
  rm -f "$work/out" "$work/out.tmp"
  said=$(timeout 60 "$tool" "$work/out" "${inputs[@]}" 2>&1)
  status=$?
  if [ $status -ne 1 ]; then
    fail "${inputs[*]}: status $status, not 1: $said"
  elif [ "$said" != "payload_digests: $expected" ]; then
    fail "${inputs[*]}: said \"$said\", not \"payload_digests: $expected\""
  elif [ -e "$work/out" ] || [ -e "$work/out.tmp" ]; then
    fail "${inputs[*]}: left a table"
  else
    echo "ok    status 1, no table: $expected"
  fi
done

said=$(timeout 60 "$tool" "$work/no-such-folder/out" "$work/payload-1" 2>&1)
status=$?
[ $status -eq 1 ] && [[ $said == "payload_digests: cannot write $work/no-such-folder/out.tmp: No such file or directory" ]] &&
  echo "ok    status 1: a table it cannot write" ||
  fail "a table it cannot write: status $status: $said"

if [ $failures -ne 0 ]; then
  echo "payload_digests: $failures check(s) failed" >&2
  exit 1
fi
echo "payload_digests: all checks passed"
