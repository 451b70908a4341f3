#!/usr/bin/env bash
# Runs Windows test programs under Wine, each in a prefix and on an Xvfb display of its
# own, and always stops that wineserver and that Xvfb again (by prefix and by PID).
#
#   harness.sh template DIR                      boot a prefix once per build tree
#   harness.sh run TEMPLATE WORKDIR EXE SETUP_EXE [ARGS...]
#   harness.sh run-user TEMPLATE WORKDIR EXE SETUP_EXE [ARGS...]
#                                                the same as an ordinary account
#   harness.sh shell TEMPLATE WORKDIR -- CMD...  (any command inside such a prefix)
#   harness.sh runs-32bit                        succeeds where this machine runs the i686 exe,
#                                                and says how ("native", "emulated by ...");
#                                                fails with the reason where it cannot
#
# TESSELIN_DESCRIPTION names the package description of the setup under test
# (package/description.sh of its build): `run-user` takes the host's name from it.
#
# The prefix is a 64-bit one; with Debian's wine32 beside wine64 it also runs 32-bit
# programs (WoW64). On a kernel that runs no 32-bit code they run emulated by qemu-i386
# (in_emulation); where that cannot be had either, a 32-bit test program ends with status
# 77, which the tests take as skipped, and the reason on one line.
set -u
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

die() { echo "harness: $*" >&2; exit 1; }

# Debian's `wine` starts its 32-bit loader whenever wine32 is installed, and that loader
# needs a kernel that runs 32-bit code. Where the kernel runs none (booted with its 32-bit
# emulation off), 64-bit programs still run, through the 64-bit loader called by name, and
# 32-bit ones run emulated: inside a user namespace whose own binfmt_misc hands i386 ELF
# files to qemu-i386 (in_emulation). There too `wine` is the 64-bit loader, so that a
# 64-bit program never passes through the emulator; it starts the 32-bit loader itself
# for a 32-bit program.
WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64
QEMU_I386=/usr/bin/qemu-i386
runs_32bit() { "$WINE32_LOADER" --version >/dev/null 2>&1; }
if [ -x "$WINE32_LOADER" ] && [ -x "$WINE64_LOADER" ] &&
  { [ -n "${TESSELIN_I686_EMULATED:-}" ] || ! runs_32bit; }; then
  wine_shim=${TMPDIR:-/tmp}/tesselin-wine64-$(id -u)
  if [ ! -x "$wine_shim/wine" ]; then
    mkdir -p "$wine_shim.$$"
    printf '#!/bin/sh\nexec %s "$@"\n' "$WINE64_LOADER" >"$wine_shim.$$/wine"
    chmod 755 "$wine_shim.$$/wine"
    mv -T "$wine_shim.$$" "$wine_shim" 2>/dev/null || rm -rf "$wine_shim.$$"
  fi
  export PATH=$wine_shim:$PATH WINELOADER=$WINE64_LOADER
fi

# The machine a PE file is for: 14c (i386) or 8664 (x86_64).
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}

# qemu 7.2 (bookworm's own) spends about a minute per Wine process on its bookkeeping of
# the address space; from 10 (bookworm-backports) a process starts in about 2 s.
QEMU_LEAST_MAJOR=10
qemu_version() {
  "$QEMU_I386" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([0-9.]*\).*/\1/p'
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
# mount namespace would be the machine's one instance, seen by every process.
in_emulation() {  # in_emulation CMD...
  if [ "$(id -u)" -ne 0 ]; then
    echo "emulating 32-bit code needs root (it maps the ids of a user namespace)"
    return 125
  fi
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
    exec "$@"' in-emulation ":tesselin-i386:M::$I386_MAGIC:$I386_MASK:$QEMU_I386:F" "$@" &
  pid=$!
  deadline=$((SECONDS + 10))
  until [ "$(readlink /proc/$pid/ns/user 2>/dev/null)" != "$(readlink /proc/self/ns/user)" ]; do
    if ! kill -0 $pid 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      kill $pid 2>/dev/null
      wait $pid
      return 125
    fi
    sleep 0.01
  done
  if ! { echo "0 0 65536" >/proc/$pid/uid_map && echo "0 0 65536" >/proc/$pid/gid_map; } 2>/dev/null
  then
    kill $pid 2>/dev/null
    wait $pid
    return 125
  fi
  # ctest's timeout stops this process: the namespace's programs are told too, and their
  # harness cleans up through its own EXIT trap.
  trap 'kill -TERM $pid 2>/dev/null' TERM INT HUP
  wait $pid
  rc=$?
  while kill -0 $pid 2>/dev/null; do
    wait $pid
    rc=$?
  done
  trap - TERM INT HUP
  return $rc
}

# How this machine runs the i686 exe: prints "native" or "emulated by qemu-i386 VERSION";
# where it cannot, fails with the reason on one line. Inside the emulation it is the way
# the run outside found (TESSELIN_I686_EMULATED).
i686_mode() {
  if [ -n "${TESSELIN_I686_EMULATED:-}" ]; then
    echo "$TESSELIN_I686_EMULATED"
    return 0
  fi
  if runs_32bit; then
    echo native
    return 0
  fi
  if [ ! -x "$WINE32_LOADER" ]; then
    echo "no 32-bit Wine here (Debian's wine32:i386; tools/bootstrap installs it)"
    return 1
  fi
  local why="this kernel runs no 32-bit code" get="qemu-user $QEMU_LEAST_MAJOR or later" version out
  get="$get from bookworm-backports (tools/bootstrap installs it)"
  version=$(qemu_version)
  if [ -z "$version" ]; then
    echo "$why, and there is no qemu-i386 to emulate it: $get"
    return 1
  fi
  if [ "${version%%.*}" -lt $QEMU_LEAST_MAJOR ]; then
    echo "$why, and qemu-i386 $version needs about a minute per process to emulate it: $get"
    return 1
  fi
  if ! out=$(in_emulation "$WINE32_LOADER" --version 2>&1); then
    out=$(printf '%s' "$out" | tr '\n' ' ' | cut -c1-200)
    echo "$why, and qemu-i386 cannot have a binfmt_misc of its own here: $out"
    return 1
  fi
  echo "emulated by qemu-i386 $version"
}

# Where the i686 programs need emulation, runs this script again inside it (and returns
# where they run natively, or where the emulation cannot be had).
emulate_if_needed() {  # emulate_if_needed ARGS-OF-THIS-SCRIPT...
  [ -z "${TESSELIN_I686_EMULATED:-}" ] || return 0  # already inside
  local mode
  mode=$(i686_mode) && [ "$mode" != native ] || return 0
  TESSELIN_I686_EMULATED=$mode in_emulation bash "${BASH_SOURCE[0]}" "$@"
  exit $?
}

skip_unless_runnable() {  # skip_unless_runnable EXE
  [ "$(pe_machine "$1")" = 014c ] || return 0
  local mode
  if ! mode=$(i686_mode); then
    echo "harness: skipped $(basename "$1"): $mode" >&2
    exit 77
  fi
  echo "harness: $(basename "$1") runs as i686 code, $mode" >&2
}
# A run stopped by a signal (ctest's timeout) still cleans up through the EXIT trap.
trap 'exit 143' TERM INT HUP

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

cleanup() { stop_wine; stop_xvfb; unmount_small_disk; }

# The template is made again whenever this script (which says how it is made) or the Wine
# installation changes: a prefix booted before the 32-bit Wine came lacks its half of the
# system ("could not load kernel32.dll" for every 32-bit program).
template_stamp() {
  {
    cat "${BASH_SOURCE[0]}"
    dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' 'wine*' 'libwine*' 2>/dev/null
    wine --version 2>/dev/null
    # A prefix booted where no 32-bit program ran lacks its 32-bit half.
    runs_32bit && echo "boots 32-bit programs"
  } | md5sum | cut -d' ' -f1
}

make_template() {
  local dir=$1
  [ -f "$dir/.ready" ] && [ "$(cat "$dir/.ready")" = "$(template_stamp)" ] && return 0
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  export WINEPREFIX=$dir
  trap cleanup EXIT
  start_xvfb
  timeout 150 wine wineboot -i >/dev/null 2>&1 || die "wineboot failed or timed out in $dir"
  # A virtual desktop: windows live inside Wine's own desktop window, so showing and
  # hiding them never waits for a window manager that a bare Xvfb does not have.
  timeout 30 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  timeout 30 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  # Wine's own fonts (MS Sans Serif, Tahoma, the caption buttons' Marlett) where this
  # Wine looks for them, so windows show the fonts they ask for.
  cp /usr/share/wine/fonts/* "$dir/drive_c/windows/Fonts/" 2>/dev/null || true
  stop_wine
  template_stamp >"$dir/.ready"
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
      TESSELIN_WINE_USER="$user" TESSELIN_I686_EMULATED="${TESSELIN_I686_EMULATED:-}" \
      TESSELIN_DESCRIPTION="$base/bin/description.sh" \
      bash "${inner[@]}"
  fi
  TESSELIN_DESCRIPTION=$base/bin/description.sh exec bash "${inner[@]}"
}

case "${1:-}" in
  runs-32bit)  # prints how: "native", or "emulated by qemu-i386 VERSION"
    mode=$(i686_mode) || { echo "$mode" >&2; exit 1; }
    echo "$mode"
    ;;
  template)
    emulate_if_needed "$@"
    make_template "$2"
    ;;
  run-user)
    [ "$(pe_machine "$4")" = 014c ] && emulate_if_needed "$@"
    shift
    run_as_ordinary_account "$@"
    ;;
  run-self)  # run-user's second half, as the account itself
    template=$2 workdir=$3 exe=$4 setup=$5
    shift 5
    # Wine names Unix files in the locale's charset: under plain C it cannot make a file or
    # folder whose name is not ASCII ("Path not found"), which no Windows refuses. C.UTF-8
    # stores any name and keeps the ANSI code page a Western Windows has (1252).
    export LANG=C.UTF-8
    unset LC_ALL LC_CTYPE
    ( exec 9>"$template.lock" && flock -w 300 9 && make_template "$template" ) ||
      die "no template prefix for $(id -un)"
    clone_prefix "$template" "$workdir"
    trap cleanup EXIT
    prepare_ordinary_ground "$TESSELIN_DESCRIPTION"
    start_xvfb
    export TESSELIN_SETUP_EXE="Z:${setup//\//\\}"
    export TESSELIN_WORKDIR="$workdir"
    cd "$workdir" || die "no $workdir"
    echo "harness: $(basename "$exe") as the ordinary account $(id -un) in $workdir" >&2
    timeout 540 wine "$exe" "$@"
    rc=$?
    [ $rc -eq 124 ] && echo "harness: $(basename "$exe") timed out" >&2
    exit $rc
    ;;
  run)
    [ "$(pe_machine "$4")" = 014c ] && emulate_if_needed "$@"
    template=$2 workdir=$3 exe=$4 setup=$5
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
    timeout 540 wine "$exe" "$@"
    rc=$?
    [ $rc -eq 124 ] && echo "harness: $(basename "$exe") timed out" >&2
    exit $rc
    ;;
  shell)
    emulate_if_needed "$@"
    template=$2 workdir=$3
    shift 3
    [ "${1:-}" = "--" ] && shift
    clone_prefix "$template" "$workdir"
    trap cleanup EXIT
    [ -z "${DISPLAY:-}" ] && start_xvfb
    "$@"
    ;;
  *)
    die "usage: harness.sh template DIR | run|run-user TEMPLATE WORKDIR EXE SETUP_EXE [ARGS] | shell TEMPLATE WORKDIR -- CMD | runs-32bit"
    ;;
esac
