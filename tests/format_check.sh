#!/bin/bash
# Every C++ file the repository tracks is as clang-format (.clang-format at the root)
# writes it. Lists the files that are not; `clang-format -i FILE` puts one right.
# Usage: format_check.sh SOURCE_DIR
set -euo pipefail
root=$(cd "${1:?usage: $0 SOURCE_DIR}" && pwd)
command -v clang-format >/dev/null ||
    { echo "FAIL: clang-format is not installed (scripts/install-deps.sh test)" >&2; exit 1; }
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find apps bench src tests tools -name '*.cpp' -o -name '*.h' | sort)
fi
[ "${#files[@]}" -gt 0 ] || { echo "FAIL: no C++ files found under $root" >&2; exit 1; }
off=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || off+=("$file")
done
if [ "${#off[@]}" -gt 0 ]; then
    echo "FAIL: off format (clang-format -i): ${off[*]}" >&2
    exit 1
fi
echo "format_check: ${#files[@]} files as clang-format writes them"
