#!/usr/bin/env bash
# The rules between the rooms of the product code, checked at every build and
# in CI: a room includes only itself and the rooms it may use (the floors in
# DEVELOPERS.md), and only door/pc/ includes a system header or names the
# system-call tables. Prints every offending line; exit 1 when there is one.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The room of a product file.
room_of() {
  case "$1" in
    door/ground/*) echo ground ;;
    door/pc/*) echo pc ;;
    door/local/*) echo local ;;
    door/serial/*) echo serial ;;
    door/term/*) echo term ;;
    door/kernel/*) echo kernel ;;
    door/shell/*) echo shell ;;
    door/session/*) echo session ;;
    booth/store/*) echo store ;;
    booth/*) echo booth ;;
    admin/*) echo admin ;;
    *) echo unknown ;;
  esac
}

# The rooms each room may include besides itself, lowest floor first.
uses_of() {
  case "$1" in
    ground) echo "" ;;
    pc) echo "" ;;
    local|serial) echo "ground pc" ;;
    term) echo "ground pc local serial" ;;
    kernel) echo "ground pc local serial term" ;;
    shell) echo "ground pc local serial term kernel" ;;
    session) echo "ground pc local serial term kernel shell" ;;
    store) echo "ground pc" ;;
    booth) echo "ground pc local serial term kernel shell session store" ;;
    admin) echo "ground pc store" ;;
    *) echo "" ;;
  esac
}

# System headers: only door/pc/ may include them.
system_headers='unistd\.h|poll\.h|termios\.h|fcntl\.h|sys/[a-z_/]+\.h|dirent\.h|signal\.h|csignal|arpa/[a-z_]+\.h|netinet/[a-z_]+\.h|netdb\.h|curses\.h|ncurses[a-z_]*\.h|langinfo\.h|pwd\.h|grp\.h|pty\.h|spawn\.h'

bad=0
while IFS= read -r file; do
  case "$file" in *_test.cpp) continue ;; esac
  room=$(room_of "$file")
  allowed=" $room $(uses_of "$room") "
  lineno=0
  while IFS= read -r line; do
    lineno=$((lineno + 1))
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_]+/[^\"]*)\" ]]; then
      target=$(room_of "${BASH_REMATCH[1]}")
      if [[ $room != pc && ${BASH_REMATCH[1]} =~ ^door/pc/pc_(os|system)\.h$ ]]; then
        echo "$file:$lineno: only door/pc/ includes the system-call table ${BASH_REMATCH[1]}"
        bad=1
      elif [[ $allowed != *" $target "* ]]; then
        echo "$file:$lineno: the $room room may not include ${BASH_REMATCH[1]} ($target)"
        bad=1
      fi
    elif [[ $room != pc && $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<($system_headers)\> ]]; then
      echo "$file:$lineno: only door/pc/ includes the system header <${BASH_REMATCH[1]}>"
      bad=1
    fi
    if [[ $room != pc && $line =~ (^|[^a-z_])(pc_sys|pc_process_calls)([^a-z_]|$) && ! $line =~ ^[[:space:]]*// ]]; then
      echo "$file:$lineno: only door/pc/ names the system-call tables"
      bad=1
    fi
  done < "$file"
done < <(find door booth admin -name '*.cpp' -o -name '*.h' 2>/dev/null | LC_ALL=C sort)

if [ "$bad" -ne 0 ]; then
  echo "check-layers: the rooms' rules are broken (see DEVELOPERS.md)" >&2
  exit 1
fi
