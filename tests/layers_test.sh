#!/usr/bin/env bash
# The rooms' rules as scripts/check-layers.sh keeps them, on the real rooms.txt:
# each case is one small file in an otherwise empty tree (or one change to the
# table), with the verdict the check must give and a piece of its message.
# Usage: layers_test.sh SOURCE_DIR
set -euo pipefail
source=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# Reports one failed case and counts it; the script goes on to the rest.
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# check_case VERDICT FILE LINE MESSAGE [SED]: FILE holding LINE, checked
# against rooms.txt (changed by SED when given), must pass (ok) or be refused
# (refused) with MESSAGE in the output.
check_case() {
  local verdict=$1 file=$2 line=$3 message=$4 edit=${5:-}
  local root="$work/case"
  rm -rf "$root"
  mkdir -p "$root/door/pc" "$root/booth" "$root/admin"
  cp "$source/rooms.txt" "$root/rooms.txt"
  [ -n "$edit" ] && sed -i "$edit" "$root/rooms.txt"
  if [ -n "$file" ]; then
    mkdir -p "$root/$(dirname "$file")"
    printf '%s\n' "$line" >"$root/$file"
  fi
  local out status=0
  out=$(bash "$source/scripts/check-layers.sh" "$root" 2>&1) || status=$?
  local what="$file: $line${edit:+ (rooms.txt: $edit)}"
  if [ "$verdict" = ok ] && [ "$status" -ne 0 ]; then
    fail "$what: refused: $out"
  elif [ "$verdict" = refused ] && [ "$status" -eq 0 ]; then
    fail "$what: let through"
  elif [ "$verdict" = refused ] && [[ $out != *"$message"* ]]; then
    fail "$what: refused without \"$message\": $out"
  fi
}

# An include between rooms: allowed only down to a room the table names.
check_case ok door/term/t.cpp '#include "door/local/console.h"' ''
check_case ok door/term/t.cpp '#include "door/ground/door_control.h"' ''
check_case refused door/term/t.cpp '#include "door/session/startup.h"' 'the term room may not include door/session/startup.h (session)'
check_case refused door/kernel/k.h '#include "door/shell/shell.h"' 'the kernel room may not include'
check_case refused door/ground/g.h '#include "door/pc/pc_files.h"' 'the ground room may not include door/pc/pc_files.h (pc)'
check_case refused door/pc/p.cpp '#include "door/ground/door_control.h"' 'the pc room may not include'
# booth/store/ is a room of its own under booth/: the longer folder wins.
check_case ok booth/b.cpp '#include "booth/store/question_file.h"' ''
check_case ok booth/b.cpp '#include "door/session/startup.h"' ''
check_case refused booth/store/s.cpp '#include "booth/booth_state.h"' 'the store room may not include booth/booth_state.h (booth)'
check_case refused booth/store/s.cpp '#include "door/term/output.h"' 'the store room may not include door/term/output.h (term)'
check_case ok admin/a.cpp '#include "booth/store/voter_file.h"' ''
check_case refused admin/a.cpp '#include "door/session/startup.h"' 'the admin room may not include'
# A file in no room's folder may include no room.
check_case refused door/attic/x.cpp '#include "door/pc/pc_files.h"' 'the unknown room may not include'
# Test files are not the product's.
check_case ok door/term/t_test.cpp '#include "door/session/startup.h"' ''

# The platform alone calls the system.
check_case ok door/pc/p.cpp '#include <unistd.h>' ''
check_case refused door/local/l.cpp '#include <unistd.h>' 'only door/pc/ includes the system header <unistd.h>'
check_case refused booth/b.cpp '#  include <sys/stat.h>' 'only door/pc/ includes the system header <sys/stat.h>'
check_case ok booth/b.cpp '#include <cstdio>' ''
check_case refused door/term/t.cpp '#include "door/pc/pc_os.h"' 'only door/pc/ includes the system-call table door/pc/pc_os.h'
check_case refused door/term/t.cpp 'auto saved = pc_sys;' 'only door/pc/ names the system-call tables'
check_case ok door/term/t.cpp '// pc_sys is the platform'"'"'s' ''

# The table itself: a room uses rooms that exist, on lower floors.
check_case ok '' '' '' ''
check_case refused '' '' 'the pc room (floor 0) uses term (floor 2), not below it' 's/^pc\( *door\/pc *vestibule_pc *0 *\)-$/pc\1term/'
check_case refused '' '' 'the local room (floor 1) uses serial (floor 1), not below it' 's/^local\( .*\)ground pc$/local\1ground pc serial/'
check_case refused '' '' 'the admin room uses attic, which is no room' 's/^admin\( .*\)$/admin\1 attic/'
check_case refused '' '' "a room's line needs name, folder, library, floor and uses" 's/^term .*$/term door\/term vestibule_term/'
# The table lets an include through that it otherwise refuses.
check_case ok booth/store/s.cpp '#include "door/term/output.h"' '' 's/^store\( .*\)ground pc$/store\1ground pc term/'

if [ "$failures" -ne 0 ]; then
  echo "layers_test: $failures case(s) failed" >&2
  exit 1
fi
echo "layers_test: every case as expected"
