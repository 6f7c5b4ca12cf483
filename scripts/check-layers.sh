#!/usr/bin/env bash
# The folders are layers, each using only those below it:
#   app -> search -> backup -> records -> writers -> common
# with the recorder libraries (recorderlib/include) beneath them all. Checks
#  1. every quoted #include in those folders: another folder's header by folder name and only from
#     below ("backup/BackupEngine.h"), a bare name only from the file's own folder, the recorder
#     libraries' headers or the generated version header;
#  2. the build's target graph (CMake's graphviz output): no cycle, and each folder's library
#     linking no library of a folder above it.
#   scripts/check-layers.sh [build folder]     (default: build/, configured already)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${TAPEWELL_BUILD:-$root/build}}"
cd "$root"

layers=(common writers records backup search app)
declare -A rank target
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
# Each folder's library in the target graph.
target=([common]=tapewell_common [writers]=writers [records]=records [backup]=backup [search]=search [app]=tapewell_gui)

faults=0
fault() { echo "layers: $*" >&2; faults=$((faults + 1)); }

for folder in "${layers[@]}"; do
    while IFS= read -r file; do
        while IFS= read -r name; do
            if [[ "$name" == */* ]]; then
                under="${name%%/*}"
                [ -n "${rank[$under]+x}" ] || { fault "$file includes \"$name\", outside the layered folders"; continue; }
                [ "${rank[$under]}" -le "${rank[$folder]}" ] ||
                    fault "$file includes \"$name\": $folder may use only the folders below it"
                [ -f "$name" ] || fault "$file includes \"$name\", which does not exist"
            elif [ ! -f "$(dirname "$file")/$name" ] && [ ! -f "recorderlib/include/$name" ] &&
                [ "$name" != TapewellVersion.h ]; then
                fault "$file includes \"$name\" without its folder (another folder's header goes by folder name)"
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(git ls-files "$folder/*.h" "$folder/*.cpp")
done

# The target graph as CMake sees it.
[ -f "$build/CMakeCache.txt" ] || { echo "layers: no configured build in $build" >&2; exit 1; }
graph="$(mktemp -d)"
trap 'rm -rf "$graph"' EXIT
cmake -S "$root" -B "$build" --graphviz="$graph/targets.dot" >/dev/null
edges="$(sed -n 's|^[[:space:]]*"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$|\1 \2|p' "$graph/targets.dot")"
[ -n "$edges" ] || { echo "layers: the target graph has no edges (graphviz output changed?)" >&2; exit 1; }
if ! tsort <<<"$edges" >/dev/null 2>"$graph/tsort"; then
    fault "the target graph has a cycle: $(tr '\n' ' ' <"$graph/tsort")"
fi
for folder in "${layers[@]}"; do
    while read -r from to; do
        [ "$from" = "${target[$folder]}" ] || continue
        for above in "${layers[@]}"; do
            [ "${rank[$above]}" -gt "${rank[$folder]}" ] && [ "$to" = "${target[$above]}" ] &&
                fault "target $from links $to, the library of a folder above it"
        done
    done <<<"$edges"
done

if [ "$faults" -ne 0 ]; then
    echo "layers: $faults fault(s)" >&2
    exit 1
fi
echo "layers: the includes and the $(wc -l <<<"$edges") target links run downward only, without a cycle"
