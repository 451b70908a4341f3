#!/usr/bin/env bash
# Runs Windows test programs under Wine, each in a prefix and on an Xvfb display of its
# own, and always stops that wineserver and that Xvfb again (by prefix and by PID).
#
#   harness.sh template DIR [x86_64|i686]        boot a prefix once per build tree: for the
#                                                x86_64 programs alone (the default), or for
#                                                the i686 ones (x86_64 ones run there too)
#   harness.sh run TEMPLATE WORKDIR EXE SETUP_EXE [ARGS...]
#   harness.sh run-user TEMPLATE WORKDIR EXE SETUP_EXE [ARGS...]
#                                                the same as an ordinary account
#   harness.sh shell TEMPLATE WORKDIR -- CMD...  (any command inside such a prefix)
#   harness.sh contain CMD...                    CMD, so that a signal to this process, or
#                                                its death, ends all that CMD started
#   harness.sh i686                              how this machine runs i686 code, as shell
#                                                assignments to export (decide_i686)
#   harness.sh runs-32bit                        the same in words: "native", "emulated by
#                                                ..."; fails with the reason where it cannot
#   harness.sh i686-wants                        what tools/bootstrap installs so that it can:
#                                                "qemu-user SUITE", or nothing
#
# TESSELIN_DESCRIPTION names the package description of the setup under test
# (package/description.sh of its build): `run-user` takes the host's name from it.
#
# An i686 prefix is a 64-bit one that also runs 32-bit programs (WoW64, with Debian's
# wine32 beside wine64). On a kernel that runs no 32-bit code they run emulated by
# qemu-i386 (in_emulation); where that cannot be had either, a 32-bit test program ends
# with status 77, which the tests take as skipped, and the reason on one line. The x86_64
# programs, their prefixes included, never pass through the emulation.
set -u
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

die() { echo "harness: $*" >&2; exit 1; }

WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64
QEMU_I386=/usr/bin/qemu-i386
OS_RELEASE=/etc/os-release
# How long Wine's 32-bit loader may take to say its version, emulated on a busy machine.
LOADER_LIMIT=60
# qemu 7.2 (bookworm's own) spends about a minute per Wine process on its bookkeeping of
# the address space; from 10 (in bookworm's backports) a process starts in about 2 s.
QEMU_LEAST_MAJOR=10
# The name of the emulation's registration in its own binfmt_misc (in_emulation).
BINFMT_NAME=tesselin-i386

# Debian's `wine` starts its 32-bit loader whenever wine32 is installed, and that loader
# needs a kernel that runs 32-bit code (or an emulator that the kernel hands it to). So
# wherever 32-bit programs do not run natively, and for every x86_64 run, `wine` is the
# 64-bit loader called by name: a 64-bit program then never passes through the 32-bit
# loader nor the emulator, and the 64-bit loader starts the 32-bit one itself for a
# 32-bit program.
use_wine64_loader() {
  [ -x "$WINE64_LOADER" ] || return 0
  local shim
  shim=${TMPDIR:-/tmp}/tesselin-wine64-$(id -u)
  if [ ! -x "$shim/wine" ]; then
    mkdir -p "$shim.$$"
    printf '#!/bin/sh\nexec %s "$@"\n' "$WINE64_LOADER" >"$shim.$$/wine"
    chmod 755 "$shim.$$/wine"
    mv -T "$shim.$$" "$shim" 2>/dev/null || rm -rf "$shim.$$"
  fi
  export PATH=$shim:$PATH WINELOADER=$WINE64_LOADER
}

# The machine a PE file is for: 14c (i386) or 8664 (x86_64).
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}
pe_arch() { [ "$(pe_machine "$1")" = 014c ] && echo i686 || echo x86_64; }

# Starts CMD as a background job ($! names it) that reads this script's input, where it
# has one: bash would give a background job /dev/null, and an interactive command in
# `shell` needs its terminal.
in_background() {  # in_background CMD...
  if [ -e /proc/self/fd/0 ]; then
    "$@" <&0 &
  else
    "$@" &
  fi
}

# Whether PID is a process that has not ended (a zombie has, though not yet reaped).
running() { grep -q '^State:[[:space:]]*[^Z]' "/proc/$1/status" 2>/dev/null; }

# ---------------------------------------------------------------------------------------
# A namespace that ends everything.
#
# Wine's server and its services detach from whoever started them, and Xvfb and the
# programs under test run as background jobs, which ignore SIGINT. A trap cannot reach
# them all, and ctest's timeout kills a test's process tree with SIGKILL, which no trap
# sees at all. So every command of this script runs as the first process of a PID
# namespace of its own: when that process ends, the kernel kills every process left in
# the namespace, however it detached. unshare's --kill-child ends that first process
# when unshare dies, and setpriv's --pdeathsig ends unshare when this script dies, even
# by SIGKILL. A signal to this script first passes TERM to all inside, for a moment to
# end by themselves (Xvfb removes its socket), then takes the namespace down.
# Where no such namespace can be had, the command runs here, and its traps clean up.
contain() {  # contain CMD...
  local flags=(--pid --fork --kill-child --mount-proc)
  # An ordinary account needs a user namespace to own the PID namespace; its own ids map
  # to themselves, so that it stays who it is.
  [ "$(id -u)" -eq 0 ] || flags=(--user --map-user="$(id -u)" --map-group="$(id -g)" "${flags[@]}")
  if ! unshare "${flags[@]}" true 2>/dev/null; then
    "$@"
    return
  fi
  in_background setpriv --pdeathsig KILL unshare "${flags[@]}" -- \
    bash "${BASH_SOURCE[0]}" first-process "$@"
  local ns=$!
  trap "end_namespace $ns INT" INT
  trap "end_namespace $ns TERM" TERM
  trap "end_namespace $ns HUP" HUP
  wait $ns
}

end_namespace() {  # end_namespace UNSHARE-PID SIGNAL
  local ns=$1 first i
  first=$(cat "/proc/$ns/task/$ns/children" 2>/dev/null)
  [ -n "$first" ] && kill -TERM $first 2>/dev/null
  for ((i = 0; i < 50; i++)); do
    running $ns || break
    sleep 0.1
  done
  kill -KILL $ns 2>/dev/null
  wait $ns 2>/dev/null
  # Ends of the same signal, so that the caller stops too rather than go on.
  trap - "$2"
  kill -s "$2" $$
}

# The first process of the namespace: runs CMD, and on TERM passes it on to every process
# inside and gives them three seconds before it ends, and the kernel with it the rest.
first_process() {  # first_process CMD...
  in_background "$@"
  local cmd=$!
  trap "end_all $cmd" TERM HUP INT
  wait $cmd
}

end_all() {  # end_all CMD-PID
  local i
  kill -s TERM -- -1 2>/dev/null
  for ((i = 0; i < 30; i++)); do
    running "$1" || break
    sleep 0.1
  done
  exit 143
}

# ---------------------------------------------------------------------------------------
# How i686 code runs here: one answer, found once.
#
# decide_i686 sets and exports
#   TESSELIN_I686_MODE  native: the kernel runs it; emulated; none: it cannot run here
#   TESSELIN_I686_HOW   in words: "native", "emulated by qemu-i386 10.0.2", or the reason
#                       why it cannot run
#   TESSELIN_I686_VIA   namespace: emulated in a namespace of the harness's own
#                       (in_emulation); machine: by an emulator registered for the whole
#                       machine, which every process here already passes through
# Whoever runs many harnesses asks once (`harness.sh i686`) and exports the answer; each
# template keeps a copy (.i686) for the tests of a ctest run alone.
I686_VARS=(TESSELIN_I686_MODE TESSELIN_I686_HOW TESSELIN_I686_VIA)

print_i686() {
  local var
  for var in "${I686_VARS[@]}"; do printf 'export %s=%q\n' "$var" "${!var}"; done
}

# The suite that carries qemu-user 10 for this Debian release: its backports.
backports_suite() {
  local codename
  codename=$(. "$OS_RELEASE" 2>/dev/null && printf '%s' "${VERSION_CODENAME:-}")
  [ -z "$codename" ] || echo "$codename-backports"
}

qemu_version() {
  "$QEMU_I386" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([0-9.]*\).*/\1/p'
}

# A static i386 program of 126 bytes: an ELF header, one loadable segment of the whole
# file at 0x08048000, and code that writes one byte (the "E" of its own header), waits
# until its input ends, and exits 0, by int 0x80:
#   mov eax,4; mov ebx,1; mov ecx,0x08048001; mov edx,1; int 0x80   write(1, "E", 1)
#   mov eax,3; xor ebx,ebx; mov ecx,esp; int 0x80                    read(0, stack, 1)
#   mov eax,1; xor ebx,ebx; int 0x80                                 exit(0)
I386_PROBE=f0VMRgEBAQAAAAAAAAAAAAIAAwABAAAAVIAECDQAAAAAAAAAAAAAADQAIAABAAAAAAAAAAEAAAAAAAAA
I386_PROBE+=AIAECACABAh+AAAAfgAAAAUAAAAAEAAAuAQAAAC7AQAAALkBgAQIugEAAADNgLgDAAAAMduJ4c2AuAE
I386_PROBE+=AAAAx282A

# Who runs i386 code here, asked of the kernel itself: "kernel"; "binfmt PATH" where
# binfmt_misc hands it to an interpreter (a qemu registered for the whole machine runs
# every 32-bit program so, and then Wine's 32-bit loader starts as well as on a kernel
# that runs it, only far slower); "none REASON" where it does not run. That the 32-bit
# loader starts tells these apart no more than the kernel's configuration does (a boot
# flag turns it off, an emulator stands in); the probe's process tells: while it waits,
# /proc names the file it runs, the probe itself or the interpreter.
who_runs_i386() {
  local dir pid exe="" fd i
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-i386.XXXXXX") || {
    echo "none cannot make a probe in ${TMPDIR:-/tmp}"
    return
  }
  if ! { base64 -d <<<"$I386_PROBE" >"$dir/probe" && chmod 700 "$dir/probe" &&
    mkfifo "$dir/in"; } 2>/dev/null; then
    rm -rf "$dir"
    echo "none cannot make a probe in $dir"
    return
  fi
  ( LC_ALL=C; exec "$dir/probe" <"$dir/in" >"$dir/out" 2>"$dir/err" ) &
  pid=$!
  # Read and write, so that opening it waits for nobody; closing it is the probe's end.
  exec {fd}<>"$dir/in"
  for ((i = 0; i < 1000; i++)); do
    [ -s "$dir/out" ] && break
    running $pid || break
    sleep 0.01
  done
  [ -s "$dir/out" ] && exe=$(readlink "/proc/$pid/exe")
  exec {fd}>&-
  for ((i = 0; i < 100; i++)); do
    running $pid || break
    sleep 0.01
  done
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  if [ -z "$exe" ]; then
    if grep -q 'Exec format error' "$dir/err"; then
      echo "none this kernel runs no 32-bit code"
    else
      echo "none a 32-bit program did not run here: $(tr '\n' ' ' <"$dir/err" | cut -c1-160)"
    fi
  elif [ "$exe" = "$(readlink -f "$dir/probe")" ]; then
    echo kernel
  else
    echo "binfmt $exe"
  fi
  rm -rf "$dir"
}

# The half of the answer that needs no Wine: who would run i686 code here. Sets runner
# (kernel, binfmt, qemu; empty where none can), runner_by (the emulator), runner_how (in
# words) and wants (what tools/bootstrap installs for it: "qemu-user SUITE", or empty).
find_runner() {
  local seen why version suite get
  runner="" runner_by="" runner_how="" wants=""
  seen=$(who_runs_i386)
  case $seen in
    kernel)
      runner=kernel runner_how=native
      return ;;
    binfmt\ *)
      runner=binfmt runner_by="${seen#binfmt } (registered in binfmt_misc for the whole machine)"
      runner_how="emulated by $runner_by"
      return ;;
  esac
  why=${seen#none }
  if [ "$why" != "this kernel runs no 32-bit code" ]; then
    runner_how=$why
    return
  fi
  suite=$(backports_suite)
  get="qemu-user $QEMU_LEAST_MAJOR or later${suite:+ from $suite} (tools/bootstrap installs it)"
  version=$(qemu_version)
  if [ -z "$version" ]; then
    runner_how="$why, and there is no qemu-i386 to emulate it: $get"
    wants="qemu-user $suite"
  elif [ "${version%%.*}" -lt $QEMU_LEAST_MAJOR ]; then
    runner_how="$why, and qemu-i386 $version needs about a minute per process to emulate it: $get"
    wants="qemu-user $suite"
  elif [ "$(id -u)" -ne 0 ]; then
    runner_how="$why, and emulating it needs root (it maps the ids of a user namespace)"
  else
    runner=qemu runner_by="qemu-i386 $version" runner_how="emulated by qemu-i386 $version"
  fi
}

# The whole answer: who runs i686 code, and whether Wine's 32-bit loader starts there,
# within LOADER_LIMIT seconds.
decide_i686() {
  local out rc
  find_runner
  TESSELIN_I686_MODE=none TESSELIN_I686_HOW=$runner_how TESSELIN_I686_VIA=""
  if [ -n "$runner" ] && [ ! -x "$WINE32_LOADER" ]; then
    TESSELIN_I686_HOW="no 32-bit Wine here (Debian's wine32:i386; tools/bootstrap installs it)"
  elif [ -n "$runner" ]; then
    if [ $runner = qemu ]; then
      out=$(in_emulation timeout $LOADER_LIMIT "$WINE32_LOADER" --version 2>&1)
    else
      out=$(timeout $LOADER_LIMIT "$WINE32_LOADER" --version 2>&1)
    fi
    rc=$?
    out=$(printf '%s' "$out" | tr '\n' ' ' | cut -c1-200)
    [ $rc -eq 124 ] && out="no answer within $LOADER_LIMIT s"
    local fails="Wine's 32-bit loader does not start"
    case $runner:$rc in
      kernel:0) TESSELIN_I686_MODE=native ;;
      binfmt:0) TESSELIN_I686_MODE=emulated TESSELIN_I686_VIA=machine ;;
      qemu:0) TESSELIN_I686_MODE=emulated TESSELIN_I686_VIA=namespace ;;
      kernel:*) TESSELIN_I686_HOW="this kernel runs 32-bit code, but $fails: $out" ;;
      binfmt:*)
        TESSELIN_I686_HOW="i386 programs go to $runner_by here, and $fails under it: $out" ;;
      qemu:125)
        TESSELIN_I686_HOW="this kernel runs no 32-bit code, and qemu-i386 cannot have a"
        TESSELIN_I686_HOW+=" binfmt_misc of its own here: $out" ;;
      qemu:*)
        TESSELIN_I686_HOW="this kernel runs no 32-bit code, and $fails under $runner_by: $out" ;;
    esac
  fi
  export "${I686_VARS[@]}"
}

# The answer as carried in the environment, else as the template found it, else found
# now.
load_i686() {  # load_i686 [TEMPLATE]
  case ${TESSELIN_I686_MODE:-} in native | emulated | none) return ;; esac
  if [ -n "${1:-}" ] && [ -f "$1/.i686" ]; then
    . "$1/.i686"
    case ${TESSELIN_I686_MODE:-} in native | emulated | none) return ;; esac
  fi
  decide_i686
}

# An i386 ELF file, executable or shared (PIE): its class, data and version bytes, the
# machine 3, and the type 2 or 3 (the mask's \xfe). The kernel decodes the escapes itself.
I386_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
I386_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# Runs CMD in a user namespace and mount namespace of its own, whose own binfmt_misc hands
# i386 ELF files to qemu-i386: 32-bit programs run there and nowhere else, and the
# registration ends with the namespace. The ids 0-65535 map to themselves, so that root,
# the ordinary test account and the files of both are what they are outside; root writes
# the maps itself (newuidmap would want subordinate ids). A binfmt_misc mounted in a mere
# mount namespace would be the machine's one instance, seen by every process. Returns
# 125 where the namespace cannot be had, else CMD's status.
in_emulation() {  # in_emulation CMD...
  [ "$(id -u)" -eq 0 ] || return 125
  local pid rc deadline
  # The flag F: the kernel opens qemu-i386 now, so it is found from any root or mount.
  unshare --user --mount --propagation private -- bash -c '
    # Until the maps below are written this is nobody, and may mount nothing.
    for _ in $(seq 1000); do
      read -r _ </proc/self/uid_map 2>/dev/null && break
      sleep 0.01
    done
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>&1 &&
      printf "%s" "$1" >/proc/sys/fs/binfmt_misc/register || exit 125
    shift
    exec "$@"' in-emulation ":$BINFMT_NAME:M::$I386_MAGIC:$I386_MASK:$QEMU_I386:F" "$@" &
  pid=$!
  deadline=$((SECONDS + 10))
  until [ "$(readlink /proc/$pid/ns/user 2>/dev/null)" != "$(readlink /proc/self/ns/user)" ]; do
    if ! kill -0 $pid 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      kill $pid 2>/dev/null
      wait $pid
      echo "harness: no user namespace for the emulation" >&2
      return 125
    fi
    sleep 0.01
  done
  if ! { echo "0 0 65536" >/proc/$pid/uid_map && echo "0 0 65536" >/proc/$pid/gid_map; } 2>/dev/null
  then
    kill $pid 2>/dev/null
    wait $pid
    echo "harness: cannot map the ids of the emulation's user namespace" >&2
    return 125
  fi
  wait $pid
}

inside_emulation() { [ -e "/proc/sys/fs/binfmt_misc/$BINFMT_NAME" ]; }

# Where the i686 programs run emulated in a namespace of the harness's own, runs this
# script again inside it (and returns where they run without it, or not at all).
enter_i686() {  # enter_i686 ARGS-OF-THIS-SCRIPT...
  [ "$TESSELIN_I686_MODE" = emulated ] && [ "$TESSELIN_I686_VIA" = namespace ] || return 0
  inside_emulation && return 0
  TESSELIN_CONTAINED=yes in_emulation bash "${BASH_SOURCE[0]}" "$@"
  exit
}

# For an i686 EXE: skips (status 77) with the reason where i686 code cannot run here, and
# else says how it runs.
skip_unless_runnable() {  # skip_unless_runnable EXE
  [ "$(pe_arch "$1")" = i686 ] || return 0
  if [ "$TESSELIN_I686_MODE" = none ]; then
    echo "harness: skipped $(basename "$1"): $TESSELIN_I686_HOW" >&2
    exit 77
  fi
  echo "harness: $(basename "$1") runs as i686 code, $TESSELIN_I686_HOW" >&2
}

# Sets up what an ARCH run needs: for i686, the answer and, where needed, the emulation
# (enter_i686 runs this script again there); the 64-bit loader where 32-bit code does not
# run natively and for every x86_64 run.
prepare_arch() {  # prepare_arch ARCH TEMPLATE ARGS-OF-THIS-SCRIPT...
  local arch=$1 template=$2
  shift 2
  if [ "$arch" = i686 ]; then
    load_i686 "$template"
    [ "$TESSELIN_I686_MODE" = none ] || enter_i686 "$@"
  fi
  choose_loader "$arch"
}

choose_loader() {  # choose_loader ARCH
  [ "$1" = i686 ] && [ "$TESSELIN_I686_MODE" = native ] || use_wine64_loader
}

# Runs CMD as a background child and waits for it, so that a signal's trap runs at once
# instead of after CMD (bash runs traps only between commands), and cleanup can end it.
CHILD=""
waited() {  # waited CMD...
  in_background "$@"
  CHILD=$!
  wait $CHILD
  local rc=$?
  CHILD=""
  return $rc
}

# Runs a test program within its time limit, says so when the limit ended it, and ends
# the harness with the program's status.
run_test_program() {  # run_test_program EXE ARGS...
  waited timeout 540 wine "$@"
  local rc=$?
  [ $rc -eq 124 ] && echo "harness: $(basename "$1") timed out" >&2
  exit $rc
}

# Stops only this prefix's wineserver, and waits until it has gone: the next run in the
# same work directory makes its prefix anew, which may get the same inode and so the
# same server socket, and a server still ending there would take in the new run's
# programs with a desktop on an X display that no longer exists (BadWindow in
# X_CreateWindow, no window at all).
stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  timeout 20 wineserver -k >/dev/null 2>&1
  if ! timeout 20 wineserver -w >/dev/null 2>&1; then
    timeout 10 wineserver -k9 >/dev/null 2>&1
    timeout 10 wineserver -w >/dev/null 2>&1
  fi
  return 0
}

start_xvfb() {
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  local waited=0
  while [ ! -s "$fdfile" ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ $waited -gt 200 ] && { rm -f "$fdfile"; die "Xvfb did not start within 10 s"; }
  done
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  return 0
}

# A small file system of the test's own (300 KiB), for a full disk on demand, mapped as
# the prefix's drive T:; only as root, and only where mounting is allowed. Tests that need
# it skip without it.
mount_small_disk() {
  local dir=$1/smalldisk
  [ "$(id -u)" -eq 0 ] || return 0
  mkdir -p "$dir"
  if timeout 10 mount -t tmpfs -o size=300k tmpfs "$dir" 2>/dev/null; then
    SMALL_DISK=$dir
    ln -sfn "$dir" "$WINEPREFIX/dosdevices/t:"
    export TESSELIN_SMALL_DISK=T:
  fi
}

unmount_small_disk() {
  [ -n "${SMALL_DISK:-}" ] && timeout 10 umount "$SMALL_DISK" 2>/dev/null
  return 0
}

# The command's own child first (where no namespace ends it), then its Wine and display.
cleanup() {
  [ -n "$CHILD" ] && kill -TERM "$CHILD" 2>/dev/null
  stop_wine
  stop_xvfb
  unmount_small_disk
}

# The template is made again whenever this script (which says how it is made), the Wine
# installation or the way its 32-bit programs run changes: a prefix booted where no 32-bit
# program ran (before the 32-bit Wine came, or without the emulation) lacks its half of
# the system ("could not load kernel32.dll" for every 32-bit program).
template_stamp() {  # template_stamp ARCH
  {
    cat "${BASH_SOURCE[0]}"
    dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' 'wine*' 'libwine*' \
      2>/dev/null
    wine --version 2>/dev/null
    echo "$1"
    [ "$1" = i686 ] && [ "$TESSELIN_I686_MODE" != none ] && echo "boots 32-bit programs"
  } | md5sum | cut -d' ' -f1
}

make_template() {  # make_template DIR ARCH
  local dir=$1 arch=$2 stamp
  stamp=$(template_stamp "$arch")
  if ! [ -f "$dir/.ready" ] || [ "$(cat "$dir/.ready")" != "$stamp" ]; then
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    export WINEPREFIX=$dir
    trap cleanup EXIT
    start_xvfb
    waited timeout 150 wine wineboot -i >/dev/null 2>&1 ||
      die "wineboot failed or timed out in $dir"
    # A virtual desktop: windows live inside Wine's own desktop window, so showing and
    # hiding them never waits for a window manager that a bare Xvfb does not have.
    timeout 30 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    timeout 30 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
      >/dev/null 2>&1
    # Wine's own fonts (MS Sans Serif, Tahoma, the caption buttons' Marlett) where this
    # Wine looks for them, so windows show the fonts they ask for.
    cp /usr/share/wine/fonts/* "$dir/drive_c/windows/Fonts/" 2>/dev/null || true
    stop_wine
    echo "$arch" >"$dir/.arch"
    echo "$stamp" >"$dir/.ready"
  fi
  # The answer this template was booted with, for the tests that clone it.
  if [ "$arch" = i686 ]; then
    print_i686 >"$dir/.i686.$$" && mv -f "$dir/.i686.$$" "$dir/.i686"
  fi
}

# The programs a template was booted for.
template_arch() {  # template_arch TEMPLATE
  [ -f "$1/.ready" ] && [ -f "$1/.arch" ] || die "no template prefix at $1"
  cat "$1/.arch"
}

# A prefix of our own from the template: the big, read-only files shared by hard link,
# the registry files copied since wineserver rewrites them.
clone_prefix() {
  local template=$1 dir=$2
  [ -f "$template/.ready" ] || die "no template prefix at $template"
  umount "$dir/smalldisk" 2>/dev/null  # left mounted by a run that was killed
  # A server of an earlier run here that is still ending must be gone first (stop_wine).
  WINEPREFIX=$dir/prefix stop_wine
  # An ordinary account's earlier run left folders it may not write to.
  [ -d "$dir" ] && find "$dir" -type d ! -perm -u+w -exec chmod u+w {} + 2>/dev/null
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -al "$template" "$dir/prefix" || die "cannot clone $template"
  local reg
  for reg in system.reg user.reg userdef.reg; do
    [ -f "$template/$reg" ] && cp --remove-destination "$template/$reg" "$dir/prefix/$reg"
  done
  export WINEPREFIX=$dir/prefix
}

# An ordinary account's ground, as on Windows: the Program Files folders are not the
# account's to write in. Inside each, a host folder it may write to (named as the host,
# "Fennick") and one it may not ("Fennick (read-only)"). Only Unix rights make Wine refuse
# an account.
prepare_ordinary_ground() {
  local pf host
  host=$(. "$1" && printf '%s' "$TESSELIN_HOST_NAME") && [ -n "$host" ] ||
    die "no host name in the package description $1"
  for pf in "$WINEPREFIX/drive_c/Program Files" "$WINEPREFIX/drive_c/Program Files (x86)"; do
    [ -d "$pf" ] || continue
    mkdir -p "$pf/$host" "$pf/$host (read-only)"
    chmod 555 "$pf/$host (read-only)" "$pf"
  done
}

# The account that `run-user` uses when the harness runs as root (made on first use). Its
# files live outside the build tree, which that account may not be able to reach.
WINE_USER=${TESSELIN_WINE_USER:-tesselin-wine}

run_as_ordinary_account() {  # TEMPLATE WORKDIR EXE SETUP ARGS...
  local template=$1 workdir=$2 exe=$3 setup=$4
  shift 4
  skip_unless_runnable "$exe"
  [ -f "${TESSELIN_DESCRIPTION:-}" ] ||
    die "TESSELIN_DESCRIPTION must name the package description (package/description.sh)"
  local user=$WINE_USER
  [ "$(id -u)" -ne 0 ] && user=$(id -un)
  if [ "$(id -u)" -eq 0 ]; then
    id -u "$user" >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
      id -u "$user" >/dev/null 2>&1 || die "cannot make the account $user"
  fi
  local base
  base=${TMPDIR:-/tmp}/tesselin-wine.$user/$(printf %s "$template" | md5sum | cut -c1-12)
  mkdir -p "$base/bin" || die "cannot make $base"
  chmod 755 "$(dirname "$base")"
  cp "${BASH_SOURCE[0]}" "$exe" "$setup" "$base/bin/" || die "cannot copy into $base/bin"
  cp "$TESSELIN_DESCRIPTION" "$base/bin/description.sh" || die "cannot copy into $base/bin"
  local inner=("$base/bin/harness.sh" run-self "$base/template" "$base/$(basename "$workdir")"
               "$base/bin/$(basename "$exe")" "$base/bin/$(basename "$setup")" "$@")
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$user:" "$base"
    exec runuser -u "$user" -- env -i PATH="$PATH" HOME="$base" TMPDIR="$base" \
      TESSELIN_WINE_USER="$user" TESSELIN_DESCRIPTION="$base/bin/description.sh" \
      TESSELIN_I686_MODE="${TESSELIN_I686_MODE:-}" TESSELIN_I686_HOW="${TESSELIN_I686_HOW:-}" \
      TESSELIN_I686_VIA="${TESSELIN_I686_VIA:-}" \
      bash "${inner[@]}"
  fi
  TESSELIN_DESCRIPTION=$base/bin/description.sh exec bash "${inner[@]}"
}

usage() {
  die "usage: harness.sh template DIR [x86_64|i686]" \
    "| run|run-user TEMPLATE WORKDIR EXE SETUP_EXE [ARGS] | shell TEMPLATE WORKDIR -- CMD" \
    "| contain CMD | i686 | runs-32bit | i686-wants"
}

main() {
  # A run stopped by a signal still cleans up through the EXIT trap.
  trap 'exit 143' TERM INT HUP
  # Every command that starts a process that could outlive it runs contained, and this
  # script again inside (told so by TESSELIN_CONTAINED, which goes no further down).
  case "${1:-}" in
    template | run | run-user | shell | i686 | runs-32bit)
      if [ "${TESSELIN_CONTAINED:-}" = yes ]; then
        unset TESSELIN_CONTAINED
      else
        contain env TESSELIN_CONTAINED=yes bash "${BASH_SOURCE[0]}" "$@"
        exit
      fi
      ;;
  esac

  case "${1:-}" in
    contain)
      shift
      [ $# -gt 0 ] || usage
      contain "$@"
      ;;
    first-process)  # the namespace's first process (contain)
      shift
      first_process "$@"
      ;;
    i686)
      load_i686
      print_i686
      ;;
    runs-32bit)
      load_i686
      [ "$TESSELIN_I686_MODE" != none ] || { echo "$TESSELIN_I686_HOW" >&2; exit 1; }
      echo "$TESSELIN_I686_HOW"
      ;;
    i686-wants)
      find_runner
      echo "${wants% }"
      ;;
    template)
      [ $# -ge 2 ] || usage
      arch=${3:-x86_64}
      case $arch in i686 | x86_64) ;; *) usage ;; esac
      prepare_arch "$arch" "" "$@"
      make_template "$2" "$arch"
      ;;
    run-user)
      [ $# -ge 5 ] || usage
      if [ "$(pe_arch "$4")" = i686 ]; then
        load_i686 "$2"
        [ "$TESSELIN_I686_MODE" = none ] || enter_i686 "$@"
      fi
      shift
      run_as_ordinary_account "$@"
      ;;
    run-self)  # run-user's second half, as the account itself
      template=$2 workdir=$3 exe=$4 setup=$5
      shift 5
      arch=$(pe_arch "$exe")
      choose_loader "$arch"
      # Wine names Unix files in the locale's charset: under plain C it cannot make a file or
      # folder whose name is not ASCII ("Path not found"), which no Windows refuses. C.UTF-8
      # stores any name and keeps the ANSI code page a Western Windows has (1252).
      export LANG=C.UTF-8
      unset LC_ALL LC_CTYPE
      ( exec 9>"$template.lock" && flock -w 300 9 && make_template "$template" "$arch" ) ||
        die "no template prefix for $(id -un)"
      clone_prefix "$template" "$workdir"
      trap cleanup EXIT
      prepare_ordinary_ground "$TESSELIN_DESCRIPTION"
      start_xvfb
      export TESSELIN_SETUP_EXE="Z:${setup//\//\\}"
      export TESSELIN_WORKDIR="$workdir"
      cd "$workdir" || die "no $workdir"
      echo "harness: $(basename "$exe") as the ordinary account $(id -un) in $workdir" >&2
      run_test_program "$exe" "$@"
      ;;
    run)
      [ $# -ge 5 ] || usage
      template=$2 workdir=$3 exe=$4 setup=$5
      arch=$(pe_arch "$exe")
      [ "$arch" = x86_64 ] || [ "$(template_arch "$template")" = i686 ] ||
        die "the template $template was booted for x86_64 programs alone"
      prepare_arch "$arch" "$template" "$@"
      shift 5
      skip_unless_runnable "$exe"
      # As for run-user: any file name, whatever the locale the tests were started in.
      export LANG=C.UTF-8
      unset LC_ALL LC_CTYPE
      clone_prefix "$template" "$workdir"
      trap cleanup EXIT
      start_xvfb
      export TESSELIN_SETUP_EXE="Z:${setup//\//\\}"
      export TESSELIN_WORKDIR="$workdir"
      mount_small_disk "$workdir"
      cd "$workdir" || die "no $workdir"
      run_test_program "$exe" "$@"
      ;;
    shell)
      [ $# -ge 3 ] || usage
      template=$2 workdir=$3
      prepare_arch "$(template_arch "$template")" "$template" "$@"
      shift 3
      [ "${1:-}" = "--" ] && shift
      clone_prefix "$template" "$workdir"
      trap cleanup EXIT
      [ -z "${DISPLAY:-}" ] && start_xvfb
      waited "$@"
      ;;
    *)
      usage
      ;;
  esac
}

# Sourced (tests/tools/i686.sh), it only defines its functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
