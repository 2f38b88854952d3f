# shellcheck shell=bash
# Sourced by the tests that run what the README and the docs pages print. PAGE is a Markdown file
# (README.md or a page of docs/); SECTION is the title of one of its "## " sections.
#
# readme_block PAGE SECTION LEAD
#   Prints the first indented block (its lines without the four spaces) that follows the first
#   paragraph containing LEAD within the section (a paragraph's lines joined by spaces, so that a
#   rewrapped lead is still found). Prints nothing when there is none.
# section_block PAGE SECTION N
#   Prints the N-th indented block (from 1) of the section, its lines without the four spaces.
#   Prints nothing when the section has fewer.
# extract_fenced_block PAGE SECTION LANGUAGE OUTPUT
#   Writes the first fenced block of LANGUAGE (```cpp, ```cmake ...) of the section to OUTPUT,
#   exactly as printed (less the fence's indent, for a block in a list item). Returns 1 when the
#   section has no such block.
# extract_readme_program PAGE SECTION OUTPUT
#   The first fenced C++ block of the section, as extract_fenced_block writes it.
readme_block() {
  awk -v section="## $2" -v lead="$3" '
    /^## / { in_section = ($0 == section); paragraph = ""; next }
    !in_section { next }
    /^[ \t]*```/ { fenced = !fenced; paragraph = ""; next }
    fenced { next }
    found && /^    / { print substr($0, 5); taken = 1; next }
    found && taken { exit }
    found { next }
    # The lead may be broken over two lines of its paragraph.
    /^[ \t]*$/ { paragraph = ""; next }
    /^    / { next }
    {
      line = $0
      sub(/^[ \t]+/, "", line)
      paragraph = paragraph == "" ? line : paragraph " " line
      if (index(paragraph, lead) > 0) found = 1
    }
  ' "$1"
}

section_block() {
  awk -v section="## $2" -v wanted="$3" '
    /^## / { in_section = ($0 == section); was_block = 0; next }
    !in_section { next }
    /^```/ { fenced = !fenced; was_block = 0; next }
    !fenced && /^    / {
      if (!was_block) count++
      was_block = 1
      if (count == wanted) print substr($0, 5)
      next
    }
    { was_block = 0 }
  ' "$1"
}

extract_fenced_block() {
  awk -v section="## $2" -v fence="\`\`\`$3" '
    /^## / { in_section = ($0 == section) }
    # A block may stand indented in a list item: its lines lose the indent of its fence.
    in_section && !inside && substr($0, match($0, /[^ ]/)) == fence {
      indent = RSTART - 1; inside = 1; next
    }
    inside && substr($0, indent + 1) == "```" { found = 1; exit }
    inside { print substr($0, indent + 1) }
    END { exit found ? 0 : 1 }
  ' "$1" >"$4"
}

extract_readme_program() {
  extract_fenced_block "$1" "$2" cpp "$3"
}
