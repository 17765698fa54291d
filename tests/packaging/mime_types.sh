#!/usr/bin/env bash
# The MIME types of banks: the package file compiles, names both types with their globs, and
# recognises a bank by its first bytes whatever the file is called.
# Usage: mime_types.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$source_dir/packaging/harvane-mime.xml" "$work/mime/packages/harvane.xml"
update-mime-database "$work/mime"
grep -qx 'application/x-fmod-sound-bank:\*\.fsb' <(cut -d: -f2- "$work/mime/globs2")
grep -qx 'application/x-fmod-studio-bank:\*\.bank' <(cut -d: -f2- "$work/mime/globs2")
grep -q 'application/x-fmod-sound-bank' "$work/mime/magic"
grep -q 'application/x-fmod-studio-bank' "$work/mime/magic"
grep -qx 'MimeType=application/x-fmod-sound-bank;application/x-fmod-studio-bank;' \
  "$source_dir/packaging/Harvane.desktop"
echo "1 passed, 0 failed"
