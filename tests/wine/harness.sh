#!/usr/bin/env bash
# Runs Windows test programs under Wine, each in a prefix and on an Xvfb display of its
# own, and always stops that wineserver and that Xvfb again (by prefix and by PID).
#
#   harness.sh template DIR                      boot a prefix once per build tree
#   harness.sh run TEMPLATE WORKDIR EXE SETUP_EXE [ARGS...]
#   harness.sh run-user TEMPLATE WORKDIR EXE SETUP_EXE [ARGS...]
#                                                the same as an ordinary account
#   harness.sh shell TEMPLATE WORKDIR -- CMD...  (any command inside such a prefix)
#   harness.sh runs-32bit                        succeeds where this machine runs the i686 exe
#
# TESSELIN_DESCRIPTION names the package description of the setup under test
# (package/description.sh of its build): `run-user` takes the host's name from it.
#
# The prefix is a 64-bit one; with Debian's wine32 beside wine64 it also runs 32-bit
# programs (WoW64). A 32-bit test program on a kernel that runs no 32-bit code ends with
# status 77, which the tests take as skipped.
set -u
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

die() { echo "harness: $*" >&2; exit 1; }

# Debian's `wine` starts its 32-bit loader whenever wine32 is installed, and that loader
# needs a kernel that runs 32-bit code. Where the kernel runs none (booted with its 32-bit
# emulation off), 64-bit programs still run, through the 64-bit loader called by name.
WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64
runs_32bit() { "$WINE32_LOADER" --version >/dev/null 2>&1; }
if [ -x "$WINE32_LOADER" ] && ! runs_32bit && [ -x "$WINE64_LOADER" ]; then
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

skip_unless_runnable() {  # skip_unless_runnable EXE
  if [ "$(pe_machine "$1")" = 014c ] && ! runs_32bit; then
    echo "harness: skipped $(basename "$1"): this kernel runs no 32-bit code ($("$WINE32_LOADER" --version 2>&1 | head -n1))" >&2
    exit 77
  fi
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
      TESSELIN_WINE_USER="$user" TESSELIN_DESCRIPTION="$base/bin/description.sh" \
      bash "${inner[@]}"
  fi
  TESSELIN_DESCRIPTION=$base/bin/description.sh exec bash "${inner[@]}"
}

case "${1:-}" in
  runs-32bit)
    runs_32bit
    ;;
  template)
    make_template "$2"
    ;;
  run-user)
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
