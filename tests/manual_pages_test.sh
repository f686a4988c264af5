#!/usr/bin/env bash
# Checks the manual pages against the programs: each page renders without a
# warning, carries the product's version, names every option its program
# accepts, and every message votaria(1) and README's troubleshooting quote is
# one the program prints (found in its sources, its sample files or its own
# output).
# Usage: manual_pages_test.sh SOURCE_DIR BUILD_DIR VOTARIA VOTARIA_ADMIN VERSION
set -uo pipefail
source=$1 build=$2 votaria=$3 admin=$4 version=$5

failures=0
# Reports one failed check and counts it; the script goes on to report the rest.
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

page_of() { echo "$build/man/$1.1"; }

if ! command -v groff >/dev/null; then
  echo "FAIL: groff is not installed (Debian: groff-base)" >&2
  exit 1
fi

for program in votaria votaria-admin; do
  page=$(page_of "$program")
  [ -f "$page" ] || { fail "$page was not generated"; continue; }
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $program.1"
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  grep -q "^\.TH .* \"Votaria $version\" " "$page" || fail "$program.1 does not carry version $version"
  if grep -q '@[A-Z_]*@' "$page"; then fail "$program.1 keeps an unreplaced @...@"; fi
done

# in_page PAGE OPTION: whether the page writes the option as roff does (\- for each -).
in_page() {
  local escaped=${2//-/\\\\-}
  grep -qE -- "(^|[^a-zA-Z0-9])${escaped//\?/\\?}([^a-zA-Z0-9]|$)" "$1"
}

# votaria: every option word of the command-line table.
mapfile -t words < <(grep -oE 'OptionWord\{"[^"]+"' "$source/door/session/command_line.cpp" | sed -E 's/.*"(.*)"/\1/')
[ "${#words[@]}" -gt 10 ] || fail "found only ${#words[@]} options in command_line.cpp"
for w in "${words[@]}"; do
  # The options are read without regard to case; the long ones are written in lower case.
  case "$w" in -*) w=${w,,} ;; esac
  in_page "$(page_of votaria)" "-$w" || fail "votaria.1 does not name -$w"
done
# Long options the program reads by name (--help, --version).
while IFS= read -r w; do
  in_page "$(page_of votaria)" "$w" || fail "votaria.1 does not name $w"
done < <(grep -hoE '"--[a-z][a-z-]*"' "$source"/door/session/*.cpp "$source"/booth/*.cpp | grep -v _test | tr -d '"' | sort -u)

# votaria-admin: every option and command its main compares against.
while IFS= read -r w; do
  in_page "$(page_of votaria-admin)" "$w" || fail "votaria-admin.1 does not name $w"
done < <(grep -hoE '"-{1,2}[a-z][a-z-]*"' "$source"/admin/*.cpp | grep -v '_test' | tr -d '"' | sort -u)
while IFS= read -r w; do
  grep -qE "^\.BR? (.* )?${w//-/\\\\-}( |$)" "$(page_of votaria-admin)" || fail "votaria-admin.1 does not name the command $w"
done < <(grep -hoE 'command == "[a-z-]+"' "$source/admin/main.cpp" | sed -E 's/.*"(.*)"/\1/' | sort -u)

# What the door prints, as text to search: its sources, the sample files and
# its start-up output without a drop file and with unusable settings (run in
# an empty directory).
corpus=$(mktemp)
empty=$(mktemp -d)
trap 'rm -rf "$corpus" "$empty"' EXIT
find "$source/door" "$source/booth" -name '*.cpp' -o -name '*.h' | grep -v '_test\.cpp$' | xargs cat >"$corpus"
find "$source/data" -type f -exec cat {} + >>"$corpus"
(cd "$empty" && env -u RA -u QUICK -u PCB -u BBS -u TASK timeout 20 "$votaria" -N 1 </dev/null >>"$corpus" 2>&1)
(cd "$empty" && timeout 20 "$votaria" -HELP </dev/null >>"$corpus" 2>&1)
# The start-up refusals as printed: a named settings file that is missing, and
# a DoorDir that does not exist.
(cd "$empty" && timeout 20 "$votaria" -C missing.cfg </dev/null >>"$corpus" 2>&1)
mkdir "$empty/doordir"
printf 'DoorDir %s/none\n' "$empty" >"$empty/doordir/door.cfg"
(cd "$empty/doordir" && timeout 20 "$votaria" -LOCAL </dev/null >>"$corpus" 2>&1)

# Every double-quoted piece of a line that opens a quotation (\(lq) in votaria.1.
page=$(page_of votaria)
quoted=0
while IFS= read -r line; do
  rest=$line
  while [[ $rest =~ \"([^\"]*)\" ]]; do
    text=${BASH_REMATCH[1]}
    rest=${rest#*"\"$text\""}
    text=${text//\\-/-}
    text=${text//\\(12/½}
    quoted=$((quoted + 1))
    grep -qF -- "$text" "$corpus" || fail "votaria.1 quotes \"$text\", which the program never prints"
  done
done < <(grep -F '\(lq' "$page")
[ "$quoted" -gt 10 ] || fail "found only $quoted quoted messages in votaria.1"

# The messages README's troubleshooting table starts from (its first column;
# a piece with a placeholder in *italics* is left out).
readme_quoted=0
while IFS= read -r cell; do
  rest=$cell
  while [[ $rest =~ \"([^\"]*)\" ]]; do
    text=${BASH_REMATCH[1]}
    rest=${rest#*"\"$text\""}
    case "$text" in *'*'*) continue ;; esac
    readme_quoted=$((readme_quoted + 1))
    grep -qF -- "$text" "$corpus" || fail "README quotes \"$text\", which the program never prints"
  done
done < <(grep -E '^\| "' "$source/README.md" | cut -d'|' -f2)
[ "$readme_quoted" -gt 5 ] || fail "found only $readme_quoted quoted messages in README's troubleshooting"

# A program whose page documents --version prints the product's version.
for program in votaria votaria-admin; do
  binary=$votaria
  [ "$program" = votaria-admin ] && binary=$admin
  if in_page "$(page_of "$program")" --version; then
    out=$(cd "$empty" && timeout 20 "$binary" --version </dev/null 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$program --version ended with $status"
    case "$out" in *"$version"*) ;; *) fail "$program --version printed \"$out\", not $version" ;; esac
  fi
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "manual pages: options, $quoted + $readme_quoted quoted messages and version $version match the programs"
