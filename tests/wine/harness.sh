#!/usr/bin/env bash
# Runs Windows test programs under 64-bit Wine, each in a prefix and on an Xvfb display of
# its own, and always stops that wineserver and that Xvfb again (by prefix and by PID).
#
#   harness.sh template DIR                      boot a prefix once per build tree
#   harness.sh run TEMPLATE WORKDIR EXE SETUP_EXE [ARGS...]
#   harness.sh shell TEMPLATE WORKDIR -- CMD...  (any command inside such a prefix)
set -u
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

die() { echo "harness: $*" >&2; exit 1; }
# A run stopped by a signal (ctest's timeout) still cleans up through the EXIT trap.
trap 'exit 143' TERM INT HUP

stop_wine() {  # stop only this prefix's wineserver
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && timeout 20 wineserver -k >/dev/null 2>&1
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

# The template is made again whenever this script (which says how it is made) changes.
template_stamp() { md5sum "${BASH_SOURCE[0]}" | cut -d' ' -f1; }

make_template() {
  local dir=$1
  [ -f "$dir/.ready" ] && [ "$(cat "$dir/.ready")" = "$(template_stamp)" ] && return 0
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  export WINEPREFIX=$dir
  trap cleanup EXIT
  start_xvfb
  timeout 150 wineboot -i >/dev/null 2>&1 || die "wineboot failed or timed out in $dir"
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
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -al "$template" "$dir/prefix" || die "cannot clone $template"
  local reg
  for reg in system.reg user.reg userdef.reg; do
    [ -f "$template/$reg" ] && cp --remove-destination "$template/$reg" "$dir/prefix/$reg"
  done
  export WINEPREFIX=$dir/prefix
}

case "${1:-}" in
  template)
    make_template "$2"
    ;;
  run)
    template=$2 workdir=$3 exe=$4 setup=$5
    shift 5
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
    die "usage: harness.sh template DIR | run TEMPLATE WORKDIR EXE SETUP_EXE [ARGS] | shell TEMPLATE WORKDIR -- CMD"
    ;;
esac
