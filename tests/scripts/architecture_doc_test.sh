#!/usr/bin/env bash
# docs/architecture.md describes the whole tree: it names every top-level folder of the
# repository (as `folder/`), every folder scripts/check_layers.sh gives a rule, and its block of
# floors is the one at the top of scripts/check_layers.sh, line for line.
# Arguments: the source folder.
set -euo pipefail
# The rules hold patterns (tools/*): words are not file names here.
set -f
cd "$1"
page=docs/architecture.md
script=scripts/check_layers.sh
missing=0

# The top-level folders: those git tracks files in, or in a copy without git, those on disk
# (build trees aside).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  folders=$(git ls-files | grep / | cut -d/ -f1 | sort -u)
else
  folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name .git ! -name 'build*' -printf '%f\n' |
    sort)
fi
for folder in $folders; do
  if ! grep -qF "\`$folder/" "$page"; then
    echo "$page does not name the top-level folder $folder/" >&2
    missing=1
  fi
done

# The folders of the script's rules, from the patterns of allowed_for.
rules=$(sed -n '/^allowed_for()/,/^}/p' "$script" | grep -E '^[[:space:]]+[a-z][^)]*\)' |
  sed -E 's/^[[:space:]]+//; s/\).*//' | tr '|' '\n' | tr -d ' ' |
  grep -vE '^(tests|bench|fuzz)/\*$|^src/generated$|^\*$' | sort -u)
if [ -z "$rules" ]; then
  echo "$script: no rules of allowed_for found" >&2
  exit 1
fi
for rule in $rules; do
  if ! grep -qF "$rule/" "$page"; then
    echo "$page does not name the floor $rule/ of $script" >&2
    missing=1
  fi
done

# The floors block: the script's comment from "The floors" to "Prints", and the page's first
# fenced block after "## The layers".
script_floors=$(sed -n '/The floors, from the ground up:/,/^# Prints/p' "$script" |
  sed '1d;$d' | sed -E 's/^#   //')
page_floors=$(awk '/^## The layers/ { layers = 1 } layers && /^```/ { if (inside) exit; inside = 1
  next } inside' "$page")
if [ -z "$script_floors" ] || [ "$script_floors" != "$page_floors" ]; then
  echo "$page's floors differ from the block at the top of $script:" >&2
  diff <(echo "$script_floors") <(echo "$page_floors") >&2 || true
  missing=1
fi

if [ "$missing" != 0 ]; then exit 1; fi
echo "$page names every top-level folder and every floor, as $script has them"
