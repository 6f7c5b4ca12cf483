#!/usr/bin/env bash
# Checks the layout (.clang-format) of only the lines a change touches, so that history stays
# readable: the lines changed since the branch left main (on main itself: the newest commit), the
# uncommitted ones included. Prints the reformatting it wants and fails when there is any.
#   scripts/format-check.sh [base]     base: a commit to compare with instead
# Skips (status 0, with a note) when there is nothing to compare with: a shallow clone, no main.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

skip() { echo "format check skipped: $*"; exit 0; }
command -v git-clang-format >/dev/null || skip "git-clang-format is not installed (Debian: clang-format)"
git rev-parse --git-dir >/dev/null 2>&1 || skip "not a git checkout"
[ "$(git rev-parse --is-shallow-repository)" = false ] || skip "a shallow clone has no history to compare with"

base="${1:-}"
if [ -z "$base" ]; then
    git rev-parse -q --verify main^{commit} >/dev/null || skip "no branch main to compare with"
    base="$(git merge-base HEAD main)" || skip "HEAD and main share no history"
    if [ "$base" = "$(git rev-parse HEAD)" ]; then
        git rev-parse -q --verify HEAD^ >/dev/null || skip "the first commit has nothing before it"
        base="$(git rev-parse HEAD^)"
    fi
fi

# Older git-clang-format ends with status 0 whether or not it has changes to show: the diff decides.
status=0
out="$(git clang-format --diff --extensions c,cc,cpp,h,hpp "$base" 2>&1)" || status=$?
if [ "$status" -ne 0 ] || grep -q '^diff --git' <<<"$out"; then
    echo "$out"
    echo "The lines above, changed since $(git rev-parse --short "$base"), differ from .clang-format's layout" >&2
    echo "(scripts/format-check.sh shows it; git clang-format $(git rev-parse --short "$base") applies it)" >&2
    exit 1
fi
echo "format check: the lines changed since $(git rev-parse --short "$base") follow .clang-format"
