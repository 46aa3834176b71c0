#!/usr/bin/env bash
# The README and the pages of docs/ hold together: every relative link among them leads to a
# file of the source tree, and every page of docs/ is linked from the README, so none is out of
# reach once installed beside it.
#
#   documentation_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# The targets of the Markdown links [text](target) in FILE, one a line, without any #anchor;
# addresses with a scheme (https:, mailto:) are left out.
relative_links() {
  grep -o '\](\([^)]*\))' "$1" | sed 's/^](\(.*\))$/\1/; s/#.*//' |
    grep -v '^[a-z][a-z0-9+.-]*:' | grep -v '^$'
}

pages=("$source_dir/README.md" "$source_dir"/docs/*.md)
for page in "${pages[@]}"; do
  [ -f "$page" ] || {
    fail "no page $page"
    continue
  }
  while IFS= read -r target; do
    [ -e "$(dirname "$page")/$target" ] || fail "${page#"$source_dir"/} links to $target, which is not there"
  done < <(relative_links "$page")
done

readme_links=$(relative_links "$source_dir/README.md")
for page in "$source_dir"/docs/*.md; do
  grep -qxF "docs/$(basename "$page")" <<<"$readme_links" ||
    fail "README.md does not link to docs/$(basename "$page")"
done

exit "$status"
