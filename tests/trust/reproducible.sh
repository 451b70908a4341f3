#!/usr/bin/env bash
# Builds TesselinSetup.exe twice from the committed sources, for x86_64 and for i686, in two
# trees of different paths (and different time zones and locales), and fails unless each
# pair is the same bytes and names no directory of the build.
#
#   tests/trust/reproducible.sh [REF]     REF: the commit or tag to build (default HEAD)
set -uo pipefail
cd "$(dirname "$0")/../.."
ref=${1:-HEAD}
presets=(win64 win32)

die() { echo "reproducible: $*" >&2; exit 2; }
git rev-parse --verify -q "$ref^{commit}" >/dev/null || die "no such commit: $ref"

# The toolchain decides the bytes: a published exe is checked with the same one.
echo "reproducible: $(git rev-parse "$ref") ($ref)"
echo "toolchain:"
dpkg-query -W -f '  ${Package} ${Version}\n' cmake g++-mingw-w64-x86-64-win32 \
  g++-mingw-w64-i686-win32 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 \
  mingw-w64-x86-64-dev mingw-w64-i686-dev 2>/dev/null
echo "  $(cmake --version | head -n1)"
echo "  $(x86_64-w64-mingw32-g++-win32 --version | head -n1)"
echo "  $(i686-w64-mingw32-g++-win32 --version | head -n1)"
echo "  $(x86_64-w64-mingw32-ld --version | head -n1)"

work=$(mktemp -d /tmp/tesselin-repro.XXXXXX) || die "no temp dir"
trap 'rm -rf "$work"' EXIT
trees=("$work/a" "$work/second-tree/of/a/longer/path")

for tree in "${trees[@]}"; do
  mkdir -p "$tree"
  git archive "$ref" | tar -x -C "$tree" || die "cannot unpack $ref into $tree"
done

build() {  # build TREE PRESET
  (cd "$1" && cmake --preset "$2" >"$1/configure-$2.log" 2>&1 &&
    timeout 1800 cmake --build --preset "$2" --target TesselinSetup -j 2 >"$1/build-$2.log" 2>&1) || {
    cat "$1/configure-$2.log" "$1/build-$2.log" 2>/dev/null | tail -n 40 >&2
    die "build of $2 in $1 failed"
  }
}
# Nothing of ours stores a date. Without SOURCE_DATE_EPOCH one that crept in comes from
# the clock, and the two builds of a preset, a minute or more apart, differ by it.
unset SOURCE_DATE_EPOCH
for preset in "${presets[@]}"; do
  TZ=UTC LC_ALL=C build "${trees[0]}" "$preset"
  TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 build "${trees[1]}" "$preset"
done

failures=0
for preset in "${presets[@]}"; do
  first=${trees[0]}/build/$preset/TesselinSetup.exe
  second=${trees[1]}/build/$preset/TesselinSetup.exe
  h1=$(sha256sum <"$first" | cut -d' ' -f1)
  h2=$(sha256sum <"$second" | cut -d' ' -f1)
  echo "$preset: $h1  $first"
  echo "$preset: $h2  $second"
  if [ "$h1" != "$h2" ]; then
    echo "FAIL  $preset: the two builds differ ($(cmp -l "$first" "$second" | wc -l) bytes);" \
      "first offsets (decimal, octal bytes):" >&2
    cmp -l "$first" "$second" | head -n 20 >&2
    failures=$((failures + 1))
  fi
  # A build directory in the exe (a file name compiled in, say) would also differ between
  # the trees; named here, it says where it comes from.
  for tree in "${trees[@]}"; do
    exe=$tree/build/$preset/TesselinSetup.exe
    leaks=$( (strings -a "$exe"; strings -a -el "$exe") | grep -F -e "$work" -e "$PWD")
    if [ -n "$leaks" ]; then
      echo "FAIL  $preset: $exe names a directory of the build:" >&2
      echo "$leaks" | head -n 10 >&2
      failures=$((failures + 1))
    fi
  done
done

if [ $failures -ne 0 ]; then
  echo "reproducible: $failures check(s) failed" >&2
  exit 1
fi
echo "reproducible: both builds of each exe are the same bytes"
