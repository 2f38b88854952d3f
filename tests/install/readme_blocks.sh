# shellcheck shell=bash
# Sourced by the tests that run what the README prints.
#
# readme_block README SECTION LEAD
#   Prints the first indented block (its lines without the four spaces) that follows the first
#   line containing LEAD within the README's section "## SECTION". Prints nothing when there is
#   none.
# extract_readme_program README OUTPUT
#   Writes the first program of the README's "Using the library" (the fenced C++ block that starts
#   with "// hello.cpp") to OUTPUT, exactly as printed. Returns 1 when the README has no such block.
readme_block() {
  awk -v section="## $2" -v lead="$3" '
    /^## / { in_section = ($0 == section) }
    in_section && !found && index($0, lead) > 0 { found = 1; next }
    found && /^    / { print substr($0, 5); taken = 1; next }
    found && taken { exit }
  ' "$1"
}

extract_readme_program() {
  awk '
    /^```cpp$/ { inside = 1; lines = ""; next }
    inside && /^```$/ {
      inside = 0
      if (lines ~ /^\/\/ hello\.cpp/) { printf "%s", lines; found = 1; exit }
      next
    }
    inside { lines = lines $0 "\n" }
    END { exit found ? 0 : 1 }
  ' "$1" >"$2"
}
