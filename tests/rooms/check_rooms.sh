#!/usr/bin/env bash
# The rooms of app/ stand on the rooms below them only, and SQL lives in the store.
#   rank 0 base; 1 text, net; 2 store, prefs; 3 refresh, shell; 4 export, nber; 5 screens
# A room includes its own headers and those of rooms of a lower rank; never a room of
# its own rank or above. Outside app/store (and the paper source's own cache) no file
# holds an SQL statement or includes SQLite.
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
declare -A rank=([base]=0 [text]=1 [net]=1 [store]=2 [prefs]=2 [refresh]=3 [shell]=3 [export]=4 [nber]=4 [screens]=5)
status=0

for dir in "$root"/app/*/; do
    room="$(basename "$dir")"
    if [[ -z "${rank[$room]+x}" ]]; then
        echo "app/$room: a room without a place in the order of rooms"
        status=1
        continue
    fi
    while IFS=: read -r file line included; do
        target="${included%%/*}"
        [[ "$target" == "$room" ]] && continue
        if [[ -z "${rank[$target]+x}" ]] || (( rank[$target] >= rank[$room] )); then
            echo "${file#"$root"/}:$line: room $room includes $included"
            status=1
        fi
    done < <(grep -rnoE '^#include "[a-z_]+/[^"]+"' "$dir" | sed -E 's/#include "([^"]+)"/\1/')
done

sql='"[^"]*\b(SELECT .* FROM|INSERT (OR [A-Z]+ )?INTO|UPDATE [a-z_.]+ SET|DELETE FROM|CREATE (TEMP )?(TABLE|INDEX|TRIGGER)|DROP (TABLE|INDEX)|PRAGMA [a-z_]+)\b'
while IFS= read -r hit; do
    echo "${hit#"$root"/}: SQL outside the store"
    status=1
done < <(grep -rnE "$sql" "$root/app" "$root/host" --include='*.cpp' --include='*.h' --include='*.qml' | grep -v "^$root/app/store/")
while IFS= read -r hit; do
    echo "${hit#"$root"/}: SQLite outside the store"
    status=1
done < <(grep -rnE '#include [<"](SQLiteCpp/|sqlite3\.h|store/store_job\.h)' "$root/app" "$root/host" | grep -v "^$root/app/store/")

exit $status
