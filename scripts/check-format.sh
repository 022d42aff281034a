#!/usr/bin/env bash
# Checks that every tracked C++ file is as clang-format leaves it under the
# project's .clang-format, lists the files that are not, and fails if there
# are any. Changes nothing; `clang-format -i FILE` formats a file.
# CLANG_FORMAT names another clang-format (the style is checked with 14).
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="${CLANG_FORMAT:-clang-format}"
command -v "$clang_format" >/dev/null || {
    echo "check-format: $clang_format not found (scripts/install-deps.sh installs it)" >&2
    exit 2
}
# A broken .clang-format would fail every file for the wrong reason.
"$clang_format" --dump-config >/dev/null

mapfile -t files < <(git ls-files '*.cpp' '*.h')
mapfile -t failing < <(
    # shellcheck disable=SC2016  # the inner script expands its own arguments
    printf '%s\0' "${files[@]}" |
        xargs -0 -n 16 -P "$(nproc)" sh -c '
            cf="$1"; shift
            for f in "$@"; do
                "$cf" --dry-run --Werror "$f" >/dev/null 2>&1 || printf "%s\n" "$f"
            done' check-format "$clang_format" |
        sort)

if [ ${#failing[@]} -eq 0 ]; then
    echo "check-format: all ${#files[@]} files formatted ($("$clang_format" --version))"
    exit 0
fi
printf '  %s\n' "${failing[@]}"
echo "check-format: ${#failing[@]} of ${#files[@]} files need clang-format" \
     "($("$clang_format" --version)); format one with: $clang_format -i FILE" >&2
exit 1
