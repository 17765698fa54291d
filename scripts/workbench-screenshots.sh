#!/usr/bin/env bash
# Makes the screenshots of finding, replacing and saving under docs/screenshots/ with
# scripts/screenshot.sh: the filter box at work, the dialog before a replacement (a stereo
# 22050 Hz file for a mono 48 kHz Vorbis sample) and the bank saved in place.
# Usage: scripts/workbench-screenshots.sh [BANK]   (default: Vehicles.bank of the shared corpus)
# HARVANE_BUILD_DIR names the build folder, as for scripts/screenshot.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bank="${1:-$root/../shared/corpus/fmod-gdextension/Vehicles.bank}"
shots="$root/docs/screenshots"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A replacement: 1.5 s of a falling tone, stereo, 22050 Hz, 16-bit.
tone="$work/horn.wav"
python3 - "$tone" <<'PY'
import math, struct, sys, wave
rate, frames = 22050, 33075
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(rate)
    data = bytearray()
    for i in range(frames):
        f = 660 - 300 * i / frames
        v = int(12000 * math.sin(2 * math.pi * f * i / rate))
        data += struct.pack("<hh", v, v // 2)
    out.writeframes(bytes(data))
PY

shot() { "$root/scripts/screenshot.sh" "$bank" "$shots/$1"; }
# The filter: Ctrl+F and a word; "n of N" beside the box.
HARVANE_SHOT_KEYS="ctrl+f l a w n" shot workbench-filter.png
# The replacement dialog over the window: Entries > Replace Sample..., the file typed into the
# file dialog.
replace="key:Down key:alt+e key:s sleep:1.5 type:$tone key:Return sleep:2.5"
HARVANE_SHOT_SCREEN=1 HARVANE_SHOT_STEPS="$replace" shot workbench-replace-dialog.png
# Replaced and saved with Ctrl+S: the title without its mark, the status bar saying so.
HARVANE_SHOT_SCREEN=1 HARVANE_SHOT_STEPS="$replace key:Return sleep:3 key:ctrl+s sleep:3" \
  shot workbench-saved.png
