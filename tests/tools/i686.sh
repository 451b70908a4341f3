#!/usr/bin/env bash
# The harness's one answer to how i686 code runs here (tests/wine/harness.sh decide_i686):
# every way the kernel, an emulator and Wine's 32-bit loader can stand, with the probe of
# the kernel and the emulator stood in for, and how often the probe runs; then the real
# probe inside the harness's emulation, where an emulator takes i386 programs as one
# registered for the whole machine would, which must not count as native.
#
#   tests/tools/i686.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
root=$PWD
work=$(mktemp -d /tmp/tesselin-i686.XXXXXX) || exit 2
trap 'rm -rf "$work"' EXIT

. "$root/tests/shared/check.sh"

. "$root/tests/wine/harness.sh"
real_qemu=$QEMU_I386

# Stand-ins: what the kernel probe sees, the qemu-i386 version, whether the emulation's
# namespace can be had, the user id. Each probe leaves a line in $probes.
probes=$work/probes
who_runs_i386() { echo x >>"$probes"; echo "$probe_sees"; }
qemu_version() { echo "$qemu"; }
in_emulation() {
  if [ "$ns" = ok ]; then "$@"; else echo "mount: permission denied"; return 125; fi
}
id() { if [ "${1:-}" = -u ]; then echo "$uid"; else command id "$@"; fi; }

# Wine's 32-bit loaders: one that starts, one that lacks its libraries, one that hangs.
printf '#!/bin/sh\necho wine-8.0\n' >"$work/loader-ok"
printf '#!/bin/sh\necho "error while loading shared libraries: libwine.so.1" >&2\nexit 127\n' \
  >"$work/loader-broken"
printf '#!/bin/sh\nexec sleep 5\n' >"$work/loader-hangs"
chmod +x "$work"/loader-*
printf 'ID=debian\nVERSION_CODENAME=bookworm\n' >"$work/os-bookworm"
printf 'ID=debian\n' >"$work/os-unnamed"
LOADER_LIMIT=1
enoexec="none this kernel runs no 32-bit code"
static=/usr/libexec/qemu-binfmt/i386-binfmt-P

# Each case: its name; what the probe sees; qemu-i386's version; the namespace; the user
# id; the loader; the release; then the answer: mode, via, words the reason holds, and what
# tools/bootstrap is to install. Fields separated by '|'.
cases=(
  "the kernel runs it|kernel|10.0.2|ok|0|ok|bookworm|native||native|"
  "the kernel runs it, the 32-bit loader lacks its libraries|kernel|10.0.2|ok|0|broken|bookworm|none||this kernel runs 32-bit code, but Wine's 32-bit loader does not start: error while loading shared libraries|"
  "the kernel runs it, no 32-bit Wine|kernel|10.0.2|ok|0|missing|bookworm|none||no 32-bit Wine here|"
  "the kernel runs it, the loader hangs|kernel||ok|0|hangs|bookworm|none||does not start: no answer within 1 s|"
  "an emulator registered for the whole machine|binfmt $static|10.0.2|ok|0|ok|bookworm|emulated|machine|emulated by $static (registered in binfmt_misc for the whole machine)|"
  "that emulator, and a loader that does not start under it|binfmt $static||ok|0|broken|bookworm|none||i386 programs go to $static (registered in binfmt_misc for the whole machine) here, and Wine's 32-bit loader does not start under it|"
  "no 32-bit code, qemu 10 in a namespace of the harness's|$enoexec|10.0.2|ok|0|ok|bookworm|emulated|namespace|emulated by qemu-i386 10.0.2|"
  "no 32-bit code, qemu 10, no namespace to be had|$enoexec|10.0.2|fails|0|ok|bookworm|none||this kernel runs no 32-bit code, and qemu-i386 cannot have a binfmt_misc of its own here: mount: permission denied|"
  "no 32-bit code, qemu 10, the loader does not start under it|$enoexec|10.0.2|ok|0|broken|bookworm|none||this kernel runs no 32-bit code, and Wine's 32-bit loader does not start under qemu-i386 10.0.2|"
  "no 32-bit code, qemu 7.2|$enoexec|7.2.0|ok|0|ok|bookworm|none||qemu-i386 7.2.0 needs about a minute per process to emulate it: qemu-user 10 or later from bookworm-backports|qemu-user bookworm-backports"
  "no 32-bit code, no qemu|$enoexec||ok|0|ok|bookworm|none||there is no qemu-i386 to emulate it: qemu-user 10 or later from bookworm-backports|qemu-user bookworm-backports"
  "no 32-bit code, no qemu, a release without a name|$enoexec||ok|0|ok|unnamed|none||qemu-user 10 or later (tools/bootstrap installs it)|qemu-user"
  "no 32-bit code, qemu 10, not root|$enoexec|10.0.2|ok|1000|ok|bookworm|none||emulating it needs root|"
  "a probe that cannot run (a file system without exec)|none a 32-bit program did not run here: Permission denied|10.0.2|ok|0|ok|bookworm|none||a 32-bit program did not run here: Permission denied|"
)

echo "== the answer, for each way the machine can stand"
for entry in "${cases[@]}"; do
  IFS='|' read -r name probe_sees qemu ns uid loader release mode via words wants_expected <<<"$entry"
  WINE32_LOADER=$work/loader-$loader OS_RELEASE=$work/os-$release
  : >"$probes"
  unset TESSELIN_I686_MODE TESSELIN_I686_HOW TESSELIN_I686_VIA
  decide_i686
  got="$TESSELIN_I686_MODE|$TESSELIN_I686_VIA"
  if [ "$got" = "$mode|$via" ] && [[ $TESSELIN_I686_HOW == *"$words"* ]]; then
    check OK "$name: $mode${via:+ ($via)}, \"$(cut -c1-60 <<<"$TESSELIN_I686_HOW")...\""
  else
    check FAIL "$name: wanted $mode|$via with \"$words\", got $got: $TESSELIN_I686_HOW"
  fi
  [ "$(wc -l <"$probes")" -eq 1 ] && check OK "$name: the kernel probed once" ||
    check FAIL "$name: the kernel probed $(wc -l <"$probes") times"
  : >"$probes"
  find_runner
  [ "${wants% }" = "$wants_expected" ] &&
    check OK "$name: bootstrap is to install \"$wants_expected\"" ||
    check FAIL "$name: bootstrap is to install \"${wants% }\", not \"$wants_expected\""
done

echo "== the answer found once is taken, not found again"
probe_sees=$enoexec qemu=10.0.2 ns=ok uid=0 WINE32_LOADER=$work/loader-ok OS_RELEASE=$work/os-bookworm
carried=$(unset TESSELIN_I686_MODE; decide_i686; print_i686)
mkdir -p "$work/template"
printf '%s\n' "$carried" >"$work/template/.i686"
# Each: where the answer comes from, the template given, and the probes expected.
for entry in "carried in the environment|carried|$work/template|0" \
  "kept by the template|none|$work/template|0" "neither|none|$work/nothing|1"; do
  IFS='|' read -r name env template expected <<<"$entry"
  : >"$probes"
  got=$(
    unset TESSELIN_I686_MODE TESSELIN_I686_HOW TESSELIN_I686_VIA
    [ "$env" = none ] || eval "$carried"
    load_i686 "$template"
    echo "$TESSELIN_I686_MODE $TESSELIN_I686_VIA"
  )
  [ "$got" = "emulated namespace" ] && [ "$(wc -l <"$probes")" -eq "$expected" ] &&
    check OK "$name: $got, probed $expected times" ||
    check FAIL "$name: $got, probed $(wc -l <"$probes") times (wanted $expected)"
done

echo "== the real probe inside the harness's emulation"
if [ "$(command id -u)" -ne 0 ] || ! "$real_qemu" --version >/dev/null 2>&1; then
  echo "  skip  needs root and qemu-i386 (tools/bootstrap installs it where needed)"
else
  unset -f who_runs_i386 in_emulation id
  . <(sed -n '/^who_runs_i386() {/,/^}/p; /^in_emulation() {/,/^}/p' "$root/tests/wine/harness.sh")
  QEMU_I386=$real_qemu
  inside=$(in_emulation bash -c '. "$1"; who_runs_i386' in-emulation "$root/tests/wine/harness.sh")
  status=$?
  if [ $status -eq 125 ]; then
    echo "  skip  the emulation's namespace cannot be had here ($inside)"
  else
    [ "$inside" = "binfmt $real_qemu" ] &&
      check OK "the registered emulator is seen as such, not as the kernel: $inside" ||
      check FAIL "inside the emulation the probe says \"$inside\", not \"binfmt $real_qemu\""
  fi
fi

[ $failures -eq 0 ] || { echo "i686: $failures failed" >&2; exit 1; }
