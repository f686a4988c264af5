#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the layout a Linux
# sysop expects: the programs in bin/, every file of the sample installation
# in share/votaria/, the gzipped manual pages in share/man/man1/ (rendering
# without a warning), the documents in share/doc/votaria/ with README links
# that resolve there, Debian's copyright file holding LICENSE, and nothing else.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
# Reports one failed check and counts it; the script goes on to report the rest.
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >"$root/install.log" 2>&1; then
  cat "$root/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
usr="$root/usr"

# What must be there, relative to /usr.
expected=(bin/votaria bin/votaria-admin share/man/man1/votaria.1.gz share/man/man1/votaria-admin.1.gz
          share/doc/votaria/README.md share/doc/votaria/bbs-recipes.md share/doc/votaria/changelog.gz
          share/doc/votaria/copyright share/doc/votaria/logrotate share/lintian/overrides/votaria)
while IFS= read -r f; do expected+=("share/doc/votaria/$f"); done \
  < <(cd "$source/docs" && find . -maxdepth 1 -name '*.png' | sed 's|^\./||')
while IFS= read -r f; do expected+=("share/votaria/$f"); done \
  < <(cd "$source/data" && find . -type f | sed 's|^\./||')

for f in "${expected[@]}"; do
  [ -f "$usr/$f" ] || fail "missing /usr/$f"
done
for f in bin/votaria bin/votaria-admin; do
  if [ -e "$usr/$f" ] && [ ! -x "$usr/$f" ]; then fail "/usr/$f is not executable"; fi
done

# The sample installation arrives byte for byte.
while IFS= read -r f; do
  if [ -f "$usr/share/votaria/$f" ] && ! cmp -s "$source/data/$f" "$usr/share/votaria/$f"; then
    fail "share/votaria/$f differs from data/$f"
  fi
done < <(cd "$source/data" && find . -type f | sed 's|^\./||')

# Nothing besides: no test program, header or library strays into the package.
while IFS= read -r f; do
  case " ${expected[*]} " in *" $f "*) ;; *) fail "unexpected /usr/$f" ;; esac
done < <(cd "$usr" && find . -type f -o -type l | sed 's|^\./||')

# The installed program runs: -HELP prints its list and ends with status 1.
status=0
help=$("$usr/bin/votaria" -HELP) || status=$?
[ "$status" -eq 1 ] || fail "votaria -HELP ended with $status, not 1"
case "$help" in "AVALIABLE COMMAND LINE OPTIONS "*) ;; *) fail "votaria -HELP printed: $help" ;; esac

# Every manual page renders without a warning.
if ! command -v groff >/dev/null; then
  fail "groff is not installed (Debian: groff-base)"
else
  for gz in "$usr"/share/man/man1/*.1.gz; do
    page=${gz%.gz}
    gzip -dc "$gz" >"$page" || fail "${gz#"$root"} is not gzip"
    warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on ${page#"$root"}"
    [ -z "$warnings" ] || fail "${page#"$root"}: $warnings"
    # An option's hyphen must be \- (a minus), or it cannot be searched or pasted.
    options=$(grep -nE '(^|[[:space:]([|]|\\f[BIRP])-' "$page" | grep -v '^[0-9]*:\.\\"' || true)
    [ -z "$options" ] || fail "${page#"$root"}: option written with a hyphen: $(echo "$options" | head -3)"
    if grep -q ' $' "$page"; then fail "${page#"$root"} has trailing blanks"; fi
    rm -f "$page"
  done
fi

# The licence as Debian's copyright file: the same text, indented, "." for blank lines.
doc="$usr/share/doc/votaria"
if [ -f "$doc/copyright" ]; then
  licence=$(tail -n +5 "$source/LICENSE" | sed -e 's/^$/./' -e 's/^/ /')
  case "$(cat "$doc/copyright")" in
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"*"$licence") ;;
    *) fail "copyright is not LICENSE in Debian's machine-readable format" ;;
  esac
fi
[ "$(gzip -dc "$doc/changelog.gz" 2>/dev/null)" = "$(cat "$source/NEWS")" ] || fail "changelog.gz is not NEWS"

# The installed README sends nobody to a script the package lacks.
if [ -f "$doc/README.md" ]; then
  stray=$(grep -n 'scripts/' "$doc/README.md" | grep -v '(in the source tree)' || true)
  [ -z "$stray" ] || fail "installed README names scripts that are not installed: $stray"
fi

# Every relative link of the README and the documents in docs/ resolves in the
# source tree, and every one of the installed README beside it.
for md in "$source/README.md" "$source"/docs/*.md; do
  while IFS= read -r target; do
    case "$target" in http://* | https://* | mailto:* | \#*) continue ;; esac
    [ -e "$(dirname "$md")/${target%%#*}" ] || fail "${md#"$source/"} links to $target, which does not exist"
  done < <(grep -oE '\]\([^)]+\)' "$md" | sed -E 's/^\]\((.*)\)$/\1/')
done
if [ -f "$doc/README.md" ]; then
  while IFS= read -r target; do
    case "$target" in http://* | https://* | mailto:* | \#*) continue ;; esac
    [ -e "$doc/${target%%#*}" ] || fail "installed README links to $target, which is not in /usr/share/doc/votaria"
  done < <(grep -oE '\]\([^)]+\)' "$doc/README.md" | sed -E 's/^\]\((.*)\)$/\1/')
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "install layout: ${#expected[@]} files where they belong"
