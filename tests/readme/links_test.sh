#!/usr/bin/env bash
# Every link and picture of the README and the docs pages that points into the repository leads
# somewhere: the file is there, and a #section names a heading of the page it points to (as the
# usual Markdown renderers make a heading's anchor: lower case, spaces as hyphens, punctuation
# other than hyphens and underscores dropped). Links to other sites are not followed.
# Arguments: the source folder.
set -euo pipefail
source=$1
cd "$source"

# anchors PAGE: the anchor of each heading of PAGE, one a line.
anchors() {
  awk '/^```/ { fenced = !fenced } !fenced && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

broken=0
checked=0
for page in README.md docs/*.md; do
  folder=$(dirname "$page")
  # The targets of [text](target) and ![text](target), outside code.
  # shellcheck disable=SC2016 # the backquotes are Markdown's
  targets=$(awk '/^```/ { fenced = !fenced; next } !fenced' "$page" | sed 's/`[^`]*`//g' |
    grep -oE '\]\([^) ]+\)' | sed 's/^](//; s/)$//' | sort -u)
  for target in $targets; do
    case "$target" in http://* | https://* | mailto:*) continue ;; esac
    path=${target%%#*}
    anchor=""
    [ "$path" != "$target" ] && anchor=${target#*#}
    if [ -z "$path" ]; then
      file=$page
    else
      file="$folder/$path"
    fi
    checked=$((checked + 1))
    if [ ! -e "$file" ]; then
      echo "$page: the link $target leads to no file" >&2
      broken=1
    elif [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      echo "$page: the link $target names no heading of $file" >&2
      broken=1
    fi
  done
done
if [ "$broken" != 0 ]; then exit 1; fi
echo "$checked links and pictures of the README and the docs pages lead where they say"
