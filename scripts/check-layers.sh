#!/usr/bin/env bash
# The rules between the rooms of the product code, checked at every build and
# in CI: a room includes only itself and the rooms it may use (rooms.txt), and
# only door/pc/ includes a system header or names the system-call tables.
# Prints every offending line; exit 1 when there is one.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The rooms, their folders and the rooms each may use, from rooms.txt (the
# one place the floors are written). Folders longest first, so booth/store/
# is found before booth/.
declare -A uses floor_of
folders=()
tops=()
while read -r name folder _library floor used; do
  case "$name" in ''|'#'*) continue ;; esac
  if [[ -z $folder || ! $floor =~ ^[0-9]+$ || -z $used ]]; then
    echo "check-layers: rooms.txt: a room's line needs name, folder, library, floor and uses: $name $folder" >&2
    exit 2
  fi
  [ "$used" = "-" ] && used=""
  uses[$name]=$used
  floor_of[$name]=$floor
  folders+=("${#folder} $folder $name")
  top=${folder%%/*}
  [[ " ${tops[*]} " == *" $top "* ]] || tops+=("$top")
done < rooms.txt
mapfile -t folders < <(printf '%s\n' "${folders[@]}" | sort -rn)

# The table itself: a room uses only rooms that exist, on lower floors.
bad=0
for name in "${!uses[@]}"; do
  for used in ${uses[$name]}; do
    if [ -z "${floor_of[$used]:-}" ]; then
      echo "rooms.txt: the $name room uses $used, which is no room"
      bad=1
    elif [ "${floor_of[$used]}" -ge "${floor_of[$name]}" ]; then
      echo "rooms.txt: the $name room (floor ${floor_of[$name]}) uses $used (floor ${floor_of[$used]}), not below it"
      bad=1
    fi
  done
done

# The room of a product file (unknown outside every room's folder).
room_of() {
  local entry folder name
  for entry in "${folders[@]}"; do
    read -r _ folder name <<<"$entry"
    if [[ $1 == "$folder"/* ]]; then
      echo "$name"
      return
    fi
  done
  echo unknown
}

# System headers: only door/pc/ may include them.
system_headers='unistd\.h|poll\.h|termios\.h|fcntl\.h|sys/[a-z_/]+\.h|dirent\.h|signal\.h|csignal|arpa/[a-z_]+\.h|netinet/[a-z_]+\.h|netdb\.h|curses\.h|ncurses[a-z_]*\.h|langinfo\.h|pwd\.h|grp\.h|pty\.h|spawn\.h'

while IFS= read -r file; do
  case "$file" in *_test.cpp) continue ;; esac
  room=$(room_of "$file")
  allowed=" $room ${uses[$room]:-} "
  lineno=0
  while IFS= read -r line; do
    lineno=$((lineno + 1))
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_]+/[^\"]*)\" ]]; then
      # Kept apart: the next match would overwrite BASH_REMATCH.
      included=${BASH_REMATCH[1]}
      target=$(room_of "$included")
      if [[ $room != pc && $included =~ ^door/pc/pc_(os|system)\.h$ ]]; then
        echo "$file:$lineno: only door/pc/ includes the system-call table $included"
        bad=1
      elif [[ $allowed != *" $target "* ]]; then
        echo "$file:$lineno: the $room room may not include $included ($target)"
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
done < <(find "${tops[@]}" -name '*.cpp' -o -name '*.h' 2>/dev/null | LC_ALL=C sort)

if [ "$bad" -ne 0 ]; then
  echo "check-layers: the rooms' rules are broken (see rooms.txt and DEVELOPERS.md)" >&2
  exit 1
fi
