#!/bin/sh
# The include rules of the tree: a header of the project is named by its path from the root
# ("decode/Decode.h"), and a header under a folder's internal/ is included from that folder only.
root=${1:?usage: include_rules.sh <source root>}
cd "$root" || exit 2
status=0
for file in $(find app bench decode encode format reader shell tests tools window writer \
                -name '*.cpp' -o -name '*.h'); do
  folder=${file%/*}
  # Quoted includes without a folder: only the files Qt's moc makes for a test.
  bare=$(grep -n '^#include "[^/"]*"' "$file" | grep -v -e '\.moc"' -e '"fmod')
  if [ -n "$bare" ]; then
    echo "$bare" | sed "s|^|$file:|; s|\$|  (name the header by its path from the root)|"
    status=1
  fi
  grep -o '^#include "[^"]*/internal/[^"]*"' "$file" | sed 's/^#include "//; s/"$//' |
    while read -r header; do
      owner=${header%%/internal/*}
      case "$folder/" in
        "$owner"/*) ;;
        *) echo "$file: $header is internal to $owner/"; exit 1 ;;
      esac
    done || status=1
done
exit $status
