#!/usr/bin/env bash
# tools/examine-exe's import check against small exes built here with the MinGW-w64 cross
# compilers, for both bitnesses: an import the loader would look for in the exe's own
# folder first (version, uxtheme, msimg32; comctl32 without the manifest's Common Controls
# 6) fails, with that reason; known DLLs and comctl32 under that manifest pass; the
# compiler's own run-time DLL fails as such. Then the setup exes of build/win32 and
# build/win64, where they are built, import nothing that fails.
#
#   tests/trust/imports.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
root=$PWD

die() { echo "imports: $*" >&2; exit 2; }
work=$(mktemp -d /tmp/tesselin-imports.XXXXXX) || die "no temp dir"
trap 'rm -rf "$work"' EXIT
. "$root/tests/trust/common.sh"

# The manifest of a program that takes Common Controls 6 from the side-by-side store.
cat >"$work/app.manifest" <<'EOF'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
EOF
printf '1 24 "%s"\n' "$work/app.manifest" >"$work/manifest.rc"

# Each case: its name, the call that makes the import, the library, whether the manifest
# goes in, the DLL imported (the import table may spell it in capitals), and the verdict
# and reason that examine-exe is to print after "imports DLL", separated by '|'. (C++ for
# the compiler's run-time: g++ links libstdc++ as a DLL unless told -static.)
planted="not a known DLL of every supported Windows, so the loader would look for it in the exe's own folder first, where a planted DLL of that name would run"
cases=(
  "version.dll|GetFileVersionInfoSizeA(\"x\", 0)|-lversion|no|version.dll|FAIL|: $planted"
  "uxtheme.dll|IsThemeActive()|-luxtheme|no|uxtheme.dll|FAIL|: $planted"
  "msimg32.dll|TransparentBlt(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)|-lmsimg32|no|msimg32.dll|FAIL|: $planted"
  "comctl32 without the manifest|InitCommonControls()|-lcomctl32|no|comctl32.dll|FAIL| without the manifest's Common Controls 6 dependency: the loader would look for it in the exe's own folder first"
  "comctl32 with the manifest|InitCommonControls()|-lcomctl32|yes|comctl32.dll|ok|: Common Controls 6 from the side-by-side store, as the manifest asks"
  "known DLLs|MessageBeep(0); ShellExecuteA(0, 0, 0, 0, 0, 0); RegCloseKey(0); ImmGetContext(0)|-lshell32 -ladvapi32 -limm32|no|imm32.dll|ok|: a known DLL, always from the system's folder"
  "the compiler's run-time|std::string(\"x\").size()|-static-libgcc|no|libstdc++-6.dll|FAIL|"
)
for arch in i686 x86_64; do
  for entry in "${cases[@]}"; do
    IFS='|' read -r what call libs manifest dll verdict reason <<<"$entry"
    echo "== $arch: $what"
    name=$work/$arch-${what//[^a-z0-9]/_}
    compiler=$arch-w64-mingw32-gcc-win32 source=$name.c
    if [[ $call == std::* ]]; then
      compiler=$arch-w64-mingw32-g++-win32 source=$name.cpp
    fi
    cat >"$source" <<EOF
#include <windows.h>
#include <commctrl.h>
#include <imm.h>
#include <uxtheme.h>
#include <shellapi.h>
#ifdef __cplusplus
#include <string>
#endif
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { $call; return 0; }
EOF
    objects=()
    if [ "$manifest" = yes ]; then
      "$arch-w64-mingw32-windres" "$work/manifest.rc" -O coff -o "$name.res" || die "windres failed"
      objects=("$name.res")
    fi
    # shellcheck disable=SC2086  # the libraries are words
    "$compiler" -mwindows -o "$name.exe" "$source" "${objects[@]}" $libs 2>"$name.log" ||
      { cat "$name.log" >&2; die "$compiler cannot build the $what exe"; }
    # The premise: the exe imports the DLL, under that name in some spelling.
    dll=$(objdump -p "$name.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -ixF "$dll") ||
      die "the $what exe does not import $dll: $(objdump -p "$name.exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')"
    expected="$(printf '%-4s' "$verdict")  imports $dll$reason"
    [[ $what == "the compiler's run-time" ]] && expected="FAIL  imports the compiler's run-time DLL $dll"
    tools/examine-exe "$name.exe" /dev/null /dev/null >"$name.out" 2>&1
    status=$?
    line=$(grep -F " $dll" "$name.out" | grep -E '^  (ok  |FAIL)  imports ')
    if [ "$line" = "  $expected" ]; then
      check OK "$what: \"$expected\""
    else
      check FAIL "$what: expected \"$expected\", examine-exe printed \"$line\""
    fi
    # Only the case's own import may fail: its neighbours (kernel32, msvcrt, user32...)
    # are known DLLs.
    others=$(grep -E '^  FAIL  imports ' "$name.out" | grep -vF " $dll")
    [ -z "$others" ] && check OK "no other import fails" || check FAIL "other imports fail: $others"
    if [ "$verdict" = FAIL ] && [ $status -eq 0 ]; then
      check FAIL "examine-exe exits 0 over a failed import"
    fi
  done
done

echo "== the setup exes as built"
for preset in win32 win64; do
  exe=build/$preset/TesselinSetup.exe
  if [ ! -f "$exe" ]; then
    echo "  skip  $exe is not built (cmake --build --preset $preset)"
    continue
  fi
  tools/examine-exe "$exe" >"$work/$preset.out" 2>&1
  imports=$(grep -cE '^  ok    imports ' "$work/$preset.out")
  failed=$(grep -E '^  FAIL  imports ' "$work/$preset.out")
  [ -z "$failed" ] && [ "$imports" -gt 0 ] && check OK "$exe: its $imports imports pass" ||
    check FAIL "$exe: $failed (passed: $imports)"
done

if [ $failures -ne 0 ]; then
  echo "imports: $failures check(s) failed" >&2
  exit 1
fi
echo "imports: all checks passed"
