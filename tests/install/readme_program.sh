# shellcheck shell=bash
# Sourced by run_install_test.sh: extract_readme_program README OUTPUT writes the first program of
# README's "Using the library" (the fenced C++ block that starts with "// hello.cpp") to OUTPUT,
# exactly as printed. Returns 1 when the README has no such block.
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
