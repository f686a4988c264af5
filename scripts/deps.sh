#!/usr/bin/env bash
# The Debian packages Votaria needs, grouped by what needs them, and
# deps_install, which installs the missing ones of the named groups.
# The other scripts source this file; it can also be run by hand:
#   bash scripts/deps.sh                 prints the groups and their packages
#   bash scripts/deps.sh build tests     installs what those groups miss
# As root it runs apt-get itself, else sudo when that works without a
# password; otherwise it prints the apt-get line to run and fails.

# The door: compiler, build tools, ncursesw for the sysop's local screen,
# libtelnet for raw telnet sockets.
deps_build=(cmake ninja-build g++ pkg-config libncurses-dev libtelnet-dev)
# The unit tests; groff checks the manual pages.
deps_tests=(libgtest-dev libgmock-dev groff-base)
# The end-to-end tests: libvterm is the caller's terminal, tmux the sysop's;
# libfaketime lets a session's minutes pass faster.
deps_e2e=(libvterm-dev tmux libfaketime)
# The libFuzzer targets: clang with its sanitizer and fuzzer runtimes.
deps_fuzz=(clang libclang-rt-14-dev)
# bench/: Google Benchmark for the micro-benchmarks, libvterm for the
# whole-session figures.
deps_bench=(libbenchmark-dev libvterm-dev)
# The package's checks and pictures: dpkg-deb and dpkg-shlibdeps, lintian on
# the built .deb, ansilove for scripts/screenshots.sh.
deps_package=(dpkg-dev lintian ansilove python3)
# scripts/share-test.sh: GlusterFS (glusterd and the FUSE client) for a real
# distributed file system on one machine.
deps_share=(glusterfs-server glusterfs-client)
deps_groups=(build tests e2e fuzz bench package share)

# deps_install GROUP... : returns 0 when every package of the groups is there
# (installing the missing ones if it can), 1 otherwise.
deps_install() {
  local group p
  local -a wanted=() missing=()
  for group in "$@"; do
    case " ${deps_groups[*]} " in
      *" $group "*) ;;
      *) echo "deps.sh: no group '$group' (groups: ${deps_groups[*]})" >&2; return 2 ;;
    esac
    local -n list="deps_$group"
    for p in "${list[@]}"; do
      case " ${wanted[*]} " in *" $p "*) ;; *) wanted+=("$p") ;; esac
    done
    unset -n list
  done

  if ! command -v dpkg-query >/dev/null 2>&1; then
    # Not Debian: the names below are Debian's; cmake says what it cannot find.
    echo "deps.sh: no dpkg here, not checking for: ${wanted[*]}" >&2
    return 0
  fi
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local -a as=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      as=(sudo -n)
    else
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Install them as root, then run this again:" >&2
      echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
  fi

  echo "== installing ${missing[*]}"
  local -a apt=("${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
  local updated=0
  # A fresh system (a container, say) may have no package lists at all.
  if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
    "${apt[@]}" update || return 1
    updated=1
  fi
  if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
    # Lists from long ago may name versions the mirror no longer has.
    [ $updated -eq 1 ] && return 1
    "${apt[@]}" update || return 1
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}" || return 1
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ $# -eq 0 ]; then
    for g in "${deps_groups[@]}"; do
      declare -n l="deps_$g"
      printf '%-6s %s\n' "$g" "${l[*]}"
      unset -n l
    done
    exit 0
  fi
  deps_install "$@"
fi
