#!/usr/bin/env bash
# Runs a block of shell lines of a page (the README or a docs page) from the repository's root,
# as a user copies it: the first indented block after the first line containing LEAD in the
# page's section "## SECTION". With FROM and TO, the block's FROM is replaced by TO first, said on
# standard output (for a block that runs longer than CI should wait: a fuzz run's time).
# Fails when the page no longer has the block, or when the block fails.
#   tests/readme/run_page_block.sh PAGE SECTION LEAD [FROM TO]
set -euo pipefail
cd "$(dirname "$0")/../.."
page=$1 section=$2 lead=$3
# shellcheck source-path=SCRIPTDIR source=../install/readme_blocks.sh
. tests/install/readme_blocks.sh

block=$(readme_block "$page" "$section" "$lead")
if [ -z "$block" ]; then
  echo "$page: no block after \"$lead\" in \"## $section\"" >&2
  exit 1
fi
if [ $# -ge 5 ]; then
  if [ "${block/"$4"/}" = "$block" ]; then
    echo "$page: the block after \"$lead\" has no \"$4\" to replace" >&2
    exit 1
  fi
  block=${block//"$4"/"$5"}
  echo "$page, \"## $section\", with $4 as $5:"
else
  echo "$page, \"## $section\", as printed:"
fi
echo "$block" | sed 's/^/    /'
bash -euc "$block"
