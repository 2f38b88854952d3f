#!/usr/bin/env bash
# The layering of the tree, read from its #include lines: every quoted include of a folder's
# sources must name a header of that folder or of a folder it may build on, and the library (src/)
# may take from the angle brackets only the standard library and the GPIO/SPI library's two
# headers. The floors, from the ground up:
#   base/  platform/include/        the standard library only (and each other's headers)
#   picture/                        base/ (and libpng, libjpeg)
#   src/                            platform/include/ (and the standard library)
#   compose/                        src/, platform/include/, base/, picture/ (and FreeType)
#   platform/sim/  platform/linux/  platform/include/, base/, picture/ (the simulator only)
#   platform/refresh/               src/, platform/include/, base/, the backends (the refresh
#                                   policy over their stores)
#   examples/*/                     src/, platform/include/, platform/refresh/, base/; epd_panel
#                                   and epd_serve also picture/ and compose/; the probe src/, platform/include/
#                                   and the Linux backend only
#   python/                         src/, platform/include/, platform/refresh/, base/, picture/,
#                                   compose/
#   tools/common/                   base/, picture/, platform/include/
#   tools/*/                        tools/common/, base/, picture/, src/, platform/include/,
#                                   compose/ (the FreeType face)
#   testing/                        base/, picture/, src/, platform/include/, the backends,
#                                   compose/: the support the three below share
#   tests/  bench/  fuzz/           anything
# Prints each include that runs back up a layer, or into a room beside it, and exits 1 when there
# is one. Arguments: the source folder.
set -euo pipefail
cd "$1"

# Where each header of the project lives (header names are unique across the tree).
declare -A folder_of
while IFS= read -r header; do
  folder_of[$(basename "$header")]=$(dirname "$header")
done < <(find base picture src compose platform examples python tools testing tests bench fuzz -name '*.h' | sort)

# The folders a folder's sources may include from, besides their own.
allowed_for() {
  case "$1" in
    base | platform/include) echo "base platform/include" ;;
    picture) echo "base" ;;
    src | src/generated) echo "src src/generated platform/include" ;;
    compose) echo "src src/generated platform/include base picture" ;;
    platform/sim) echo "platform/include base picture" ;;
    platform/linux) echo "platform/include base" ;;
    platform/refresh) echo "src src/generated platform/include platform/sim platform/linux base" ;;
    examples/demo | examples/clock) echo "src src/generated platform/include platform/refresh base" ;;
    examples/panel | examples/service) echo "src src/generated platform/include platform/refresh base picture compose" ;;
    examples/probe) echo "src src/generated platform/include platform/linux" ;;
    python) echo "src src/generated platform/include platform/refresh base picture compose" ;;
    tools/common) echo "base picture platform/include" ;;
    tools/*) echo "tools/common base picture src src/generated platform/include compose" ;;
    testing) echo "base picture src src/generated platform/include platform/sim platform/linux compose" ;;
    tests | bench | fuzz | tests/* | bench/* | fuzz/*) echo "*" ;;
    *) echo "" ;;
  esac
}

failures=0
report() {
  echo "$1"
  failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
  folder=$(dirname "$file")
  allowed=" $(allowed_for "$folder") "
  while IFS= read -r line; do
    number=${line%%:*}
    include=${line#*:}
    if [[ $include =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      name=${BASH_REMATCH[1]}
      if [[ $name == */* ]]; then
        report "$file:$number: \"$name\" reaches into another folder by path"
        continue
      fi
      # A source beside the includer (a test that compiles a table into itself) counts as its
      # folder's own.
      target=${folder_of[$name]:-}
      if [ -z "$target" ]; then
        if [ -e "$folder/$name" ] || [ "$allowed" = " * " ]; then continue; fi
        report "$file:$number: \"$name\" is no header of the project"
        continue
      fi
      if [ "$target" = "$folder" ] || [ "$allowed" = " * " ]; then continue; fi
      if [[ $allowed != *" $target "* ]]; then
        report "$file:$number: \"$name\" ($target/) runs up or across from $folder/"
      fi
    elif [[ $include =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      name=${BASH_REMATCH[1]}
      case "$folder" in
        src | src/generated)
          # The standard library's headers have no suffix; the GPIO/SPI library has two.
          if [[ $name == *.* && $name != wiringPi.h && $name != wiringPiSPI.h ]]; then
            report "$file:$number: <$name> is neither the standard library nor the GPIO/SPI library"
          fi
          ;;
      esac
      if [ -n "${folder_of[$name]:-}" ] && [[ $name != wiringPi.h && $name != wiringPiSPI.h ]]; then
        report "$file:$number: <$name> is a header of the project: include it with quotes"
      fi
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find base picture src compose platform examples python tools testing -type f \
  \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$failures" != 0 ]; then
  echo "$failures includes break the layering"
  exit 1
fi
echo "every include stays on its floor or goes down"
