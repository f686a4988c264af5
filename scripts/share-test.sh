#!/usr/bin/env bash
# Several machines on one door directory, on a real distributed file system:
# GlusterFS on this machine (glusterd, two one-brick volumes, two FUSE client
# mounts of each; every client keeps caches of its own, as two BBS machines
# do). One volume keeps GlusterFS's defaults, the other has the settings the
# manual names. On each, `votaria-admin share-test` runs on both clients at
# once; on the named settings door nodes on both clients vote, add responses
# and create questions (some killed with SIGKILL), checked against a ledger of
# what the callers were told and by `votaria-admin check`.
#
#   bash scripts/share-test.sh [--seconds N] [--nodes N] [--long] [BUILD_DIR]
#
#   --seconds N  length of each phase (default 20)
#   --nodes N    door nodes on each client (default 4)
#   --long       60-second phases, 8 + 8 nodes, and the door nodes on the defaults too
#
# Needs root, /dev/fuse and the share group of scripts/deps.sh; prints why it
# skipped (exit 0) where the machine lacks them. Everything it makes is removed
# on the way out, also when it fails or is interrupted.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=20
nodes=4
long=0
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --nodes) nodes=${2:?--nodes needs a number}; shift 2 ;;
    --long) long=1; seconds=60; nodes=8; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "share-test.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done

skip() { echo "share-test.sh: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root (glusterd and FUSE mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
for tool in glusterd gluster glusterfs; do
  command -v "$tool" >/dev/null 2>&1 || skip "no $tool (the share group of scripts/deps.sh)"
done
admin=$build/votaria-admin
e2e=$build/tests/e2e_tests
[ -x "$admin" ] && [ -x "$e2e" ] || { echo "share-test.sh: build first: no $admin or $e2e" >&2; exit 2; }
admin=$(realpath "$admin")
e2e=$(realpath "$e2e")

work=$(mktemp -d /tmp/votaria-share.XXXXXX)
host=$(hostname)
started_glusterd=0
volumes=()
mounts=()

cleanup() {
  local m v
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  for v in "${volumes[@]}"; do
    gluster --mode=script volume stop "$v" force >/dev/null 2>&1
    gluster --mode=script volume delete "$v" >/dev/null 2>&1
  done
  if [ "$started_glusterd" -eq 1 ] && [ -s "$work/glusterd.pid" ]; then
    kill "$(cat "$work/glusterd.pid")" 2>/dev/null
    # The brick processes glusterd started for these volumes end with the volumes' stop.
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! pgrep -x glusterd >/dev/null; then
  glusterd --log-file="$work/glusterd.log" -p "$work/glusterd.pid" || skip "glusterd does not start on this machine"
  started_glusterd=1
  for _ in $(seq 50); do gluster --mode=script volume list >/dev/null 2>&1 && break; sleep 0.2; done
fi

# The settings the manual names: every cache of the GlusterFS client process
# off (the door can drop the kernel's caches, not these), and a mount that asks
# the bricks for names and attributes every time.
safe_options=(performance.quick-read performance.io-cache performance.read-ahead performance.stat-prefetch
              performance.open-behind performance.write-behind performance.readdir-ahead performance.nl-cache
              performance.parallel-readdir)
safe_mount=(--direct-io-mode=enable --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)

# volume NAME SAFE: creates and starts a one-brick volume and mounts it twice.
volume() {
  local name=$1 safe=$2 o c
  mkdir -p "$work/$name.brick"
  gluster --mode=script volume create "$name" "$host:$work/$name.brick" force >/dev/null || return 1
  volumes+=("$name")
  if [ "$safe" -eq 1 ]; then
    for o in "${safe_options[@]}"; do gluster --mode=script volume set "$name" "$o" off >/dev/null || return 1; done
  fi
  gluster --mode=script volume start "$name" >/dev/null || return 1
  for c in 1 2; do
    mkdir -p "$work/$name.$c"
    if [ "$safe" -eq 1 ]; then
      glusterfs --volfile-server="$host" --volfile-id="$name" "${safe_mount[@]}" "$work/$name.$c" || return 1
    else
      glusterfs --volfile-server="$host" --volfile-id="$name" "$work/$name.$c" || return 1
    fi
    mounts+=("$work/$name.$c")
  done
  for _ in $(seq 50); do mountpoint -q "$work/$name.2" && break; sleep 0.2; done
  mkdir -p "$work/$name.1/door"
}

# both NAME LABEL: share-test on both clients at once; prints the reports, sets both_status "A B".
both() {
  local name=$1 label=$2
  echo "== share-test on both clients at once: $label ($seconds s)"
  "$admin" -d "$work/$name.1/door" share-test --seconds "$seconds" >"$work/st.1" 2>&1 &
  local p1=$!
  "$admin" -d "$work/$name.2/door" share-test --seconds "$seconds" >"$work/st.2" 2>&1 &
  local p2=$!
  wait $p1; local s1=$?
  wait $p2; local s2=$?
  sed 's/^/  client 1: /' "$work/st.1"; sed 's/^/  client 2: /' "$work/st.2"
  both_status="$s1 $s2"
}

# doors NAME: door nodes on both clients; the test program's status.
doors() {
  local name=$1
  echo "== door nodes on both clients: $nodes + $nodes nodes, $seconds s"
  VOTARIA_SHARE_DIRS="$work/$name.1/door/booth:$work/$name.2/door/booth" VOTARIA_SHARE_NODES=$nodes \
    VOTARIA_SHARE_SECONDS=$seconds "$e2e" --gtest_filter='ShareNodes.*' >"$work/doors.out" 2>&1
  local s=$?
  grep -E '^share nodes:|Failure|has two voter|on file|was shown|waited in vain|problems' "$work/doors.out" | head -40 | sed 's/^/  /'
  return $s
}

failed=0
# A machine that cannot serve or mount a volume (no network name, FUSE refused
# in a container) cannot run the test: that is the machine, not the door.
volume votaria-defaults 0 || skip "GlusterFS cannot make or mount a volume on this machine"
volume votaria-named 1 || skip "GlusterFS cannot make or mount a volume with the named settings here"

# The defaults lose updates, but since the door drops the kernel's caches
# under its locks only now and then: a run can be lucky, so up to three tries.
# Three lucky runs are reported, not failed; the named settings must hold.
for try in 1 2 3; do
  both votaria-defaults "GlusterFS defaults"
  case "$both_status" in *1*) echo "  the defaults are reported unsafe, as they are"; break ;; esac
  [ "$try" -eq 3 ] && echo "  NOTE: the defaults kept every update in three runs (status $both_status); they are still not safe"
done

both votaria-named "the named settings"
if [ "$both_status" != "0 0" ]; then
  echo "share-test.sh: FAILED: share-test on the named settings exited $both_status"
  failed=1
fi

if ! doors votaria-named; then
  echo "share-test.sh: FAILED: door nodes on the named settings lost changes or showed errors"
  failed=1
fi

if [ "$long" -eq 1 ]; then
  echo "== for comparison, door nodes on the GlusterFS defaults (losses expected)"
  doors votaria-defaults && echo "  (this run lost nothing on the defaults)"
fi

[ "$failed" -eq 0 ] && echo "share-test.sh: passed"
exit $failed
