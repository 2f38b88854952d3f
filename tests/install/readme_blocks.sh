# shellcheck shell=bash
# Sourced by the tests that run what the README prints.
#
# readme_block README SECTION LEAD
#   Prints the first indented block (its lines without the four spaces) that follows the first
#   line containing LEAD within the README's section "## SECTION". Prints nothing when there is
#   none.
# extract_readme_program README SECTION OUTPUT
#   Writes the first fenced C++ block of the README's section "## SECTION" to OUTPUT, exactly as
#   printed. Returns 1 when the section has no such block.
readme_block() {
  awk -v section="## $2" -v lead="$3" '
    /^## / { in_section = ($0 == section) }
    in_section && !found && index($0, lead) > 0 { found = 1; next }
    found && /^    / { print substr($0, 5); taken = 1; next }
    found && taken { exit }
  ' "$1"
}

extract_readme_program() {
  awk -v section="## $2" '
    /^## / { in_section = ($0 == section) }
    in_section && /^```cpp$/ { inside = 1; next }
    inside && /^```$/ { found = 1; exit }
    inside { print }
    END { exit found ? 0 : 1 }
  ' "$1" >"$3"
}
