#!/usr/bin/env bash
# Builds the Debian package from the build directory and checks what a Debian
# sysop relies on: the version the programs carry, the copyright file, the
# changelog and gzipped manual pages, and lintian (where it is installed) with
# no error and no warning. Skipped (77) without dpkg-deb.
# Usage: package_test.sh CPACK BUILD_DIR VERSION
set -uo pipefail
cpack=$1 build=$2 version=$3

command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed: skipped"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
# Reports one failed check and counts it; the script goes on to report the rest.
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(find "$out" -maxdepth 1 -name '*.deb' | head -1)
[ -n "$deb" ] || { echo "FAIL: cpack made no .deb" >&2; exit 1; }

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/share/doc/votaria/copyright ./usr/share/doc/votaria/changelog.gz \
         ./usr/share/man/man1/votaria.1.gz ./usr/share/man/man1/votaria-admin.1.gz; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
if grep -qE '/man/.*\.[0-9]$' <<<"$contents"; then fail "a manual page is not gzipped"; fi
# The changelog's latest entry is this release.
latest=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/votaria/changelog.gz | gzip -dc | head -1)
case "$latest" in "votaria ($version) "*) ;; *) fail "NEWS opens with \"$latest\", not version $version" ;; esac

if command -v lintian >/dev/null; then
  # Every tag at warning level or above is a failure; overrides carry their reasons.
  report=$(lintian --fail-on none "$deb" 2>&1)
  problems=$(grep -E '^(E|W): ' <<<"$report")
  [ -z "$problems" ] || fail "lintian: $problems"
else
  echo "lintian is not installed: its check skipped"
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "package: $(basename "$deb"), version $version, lintian clean"
