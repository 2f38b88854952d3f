#!/usr/bin/env bash
# The project's own C++ sources checked against the repository's .clang-format with clang-format
# 14 (another version formats differently). The generated tables (src/generated/) are left out.
# With --fix, formats the files in place instead. Exits 1, listing the files, when one is not
# formatted. Needs git (the tracked files are the project's own) and the Debian package
# clang-format-14.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=no
if [ "${1:-}" = --fix ]; then fix=yes; fi

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null &&
      "$candidate" --version | grep -q 'clang-format version 14\.'; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "clang-format 14 is missing: install the Debian package clang-format-14" >&2
  exit 2
fi

mapfile -d '' sources < <(git ls-files -z -- '*.cpp' '*.h' ':!:src/generated/*')
if [ "$fix" = yes ]; then
  "$formatter" -i --style=file "${sources[@]}"
  echo "formatted ${#sources[@]} files"
  exit 0
fi
unformatted=()
for file in "${sources[@]}"; do
  if ! "$formatter" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if [ "${#unformatted[@]}" -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} of ${#sources[@]} files are not formatted: scripts/check_format.sh --fix"
  exit 1
fi
echo "all ${#sources[@]} sources are formatted"
