#!/usr/bin/env bash
# Starts Harvane on a virtual X display with a bank open and saves a picture of its window.
# Usage: scripts/screenshot.sh BANK OUT.png
# Builds in build/ like scripts/run.sh; HARVANE_BUILD_DIR names another build folder.
# The program runs from a copy with settings of its own, so that the picture depends neither on
# the user's settings nor on an ini left in the build folder. These variables shape the picture:
#   HARVANE_SHOT_PAGE  the log page shown: 0 Sound Bank, 1 Sample (the waveform and the details
#                      of the selected sample; the default), 2 Extraction, 3 Directory Listing
#   HARVANE_SHOT_SIZE  the window's size, WIDTHxHEIGHT (default 1180x760)
#   HARVANE_SHOT_LOG   the height of the log pages in pixels (default 340)
#   HARVANE_SHOT_KEYS  keys typed into the window once the bank is open, as xdotool names them
#                      ("Down Down" selects the third sample); none by default
#   HARVANE_SHOT_STEPS steps done after the keys, one after the other, blank-separated:
#                      key:NAME (an xdotool key name, "ctrl+f"), type:TEXT (typed into whatever has
#                      the focus, a dialog too; "~" stands for a blank), sleep:SECONDS. With steps
#                      the bank is opened from a copy, so that a save leaves the file given alone,
#                      and a window manager (openbox) places and focuses the dialogs
#   HARVANE_SHOT_SCREEN 1: the picture is the screen around the window, with the dialogs that
#                      stand over it and the title bar; 0 (default): the window alone
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BANK OUT.png" >&2
  exit 2
fi
bank="$(realpath -- "$1")"
out="$2"
if [ ! -f "$bank" ]; then
  echo "$0: no such bank file: $1" >&2
  exit 2
fi

page="${HARVANE_SHOT_PAGE:-1}"
size="${HARVANE_SHOT_SIZE:-1180x760}"
log_height="${HARVANE_SHOT_LOG:-340}"
keys="${HARVANE_SHOT_KEYS:-}"
steps="${HARVANE_SHOT_STEPS:-}"
screen="${HARVANE_SHOT_SCREEN:-0}"
if ! [[ "$page" =~ ^[0-3]$ && "$size" =~ ^[0-9]+x[0-9]+$ && "$log_height" =~ ^[0-9]+$ ]]; then
  echo "$0: HARVANE_SHOT_PAGE must be 0..3, HARVANE_SHOT_SIZE WIDTHxHEIGHT, HARVANE_SHOT_LOG a number" >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${HARVANE_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" xvfb x11-apps x11-utils netpbm xdotool
if [ -n "$steps" ] || [ "$screen" = 1 ]; then "$root/scripts/deps.sh" openbox; fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHARVANE_TESTS=OFF -DHARVANE_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target Harvane harvane_window_module -j"$(nproc)"

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
wm_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Steps may save the bank: they work on a copy of it.
if [ -n "$steps" ]; then
  mkdir -p "$work/bank"
  cp -- "$bank" "$work/bank/"
  bank="$work/bank/$(basename -- "$bank")"
  chmod u+w "$bank"
fi

# A copy of the program and its window module with an ini of its own beside them.
mkdir -p "$work/bin"
cp "$build/bin/Harvane" "$build/bin/harvane-window.so" "$work/bin/"
program="$work/bin/Harvane"
cat >"$work/bin/Harvane.ini" <<INI
[General]
TabIndex=$page
LogVisible=1
LogHeight=$log_height
LastBrowsePath=$(dirname "$bank")/
[Window]
Width=${size%x*}
Height=${size#*x}
Left=0
Top=0
State=0
INI

# Xvfb picks a free display number itself and writes it to the given descriptor.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "$0: the virtual display did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

if [ -n "$steps" ] || [ "$screen" = 1 ]; then
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 0.5
fi

# Own settings and runtime folders, so that the picture does not depend on the user's.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=xcb "$program" "$bank" >"$work/harvane.log" 2>&1 &
app_pid=$!

# The main window: the largest window of class "Harvane" (Qt adds a 1x1 group leader; a window
# manager puts each window into a frame of its own).
window=""
for _ in $(seq 300); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "$0: Harvane ended before its window showed" >&2
    cat "$work/harvane.log" >&2
    exit 1
  fi
  window="$(xwininfo -root -tree 2>/dev/null | awk '
    /^ +0x[0-9a-f]+ .*\("Harvane" "Harvane"\)/ {
      if (match($0, /[0-9]+x[0-9]+\+/)) {
        split(substr($0, RSTART, RLENGTH - 1), size, "x")
        if (size[1] * size[2] > best) { best = size[1] * size[2]; id = $1 }
      }
    }
    END { if (best > 1) print id }')"
  if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q "Map State: IsViewable"; then
    break
  fi
  window=""
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "$0: no Harvane window appeared" >&2
  exit 1
fi
sleep 1.5  # let the bank load and the window paint
if [ -n "$keys" ]; then
  # shellcheck disable=SC2086  # one xdotool argument per key name
  xdotool windowactivate --sync "$window" key --delay 150 $keys 2>/dev/null ||
    xdotool windowfocus --sync "$window" key --delay 150 $keys
  sleep 1.5  # the waveform of the newly selected sample
fi

for step in $steps; do
  case "$step" in
    key:*) xdotool key --delay 120 "${step#key:}" ;;
    type:*) xdotool type --delay 40 "$(printf '%s' "${step#type:}" | tr '~' ' ')" ;;
    sleep:*) sleep "${step#sleep:}" ;;
    *) echo "$0: unknown step: $step" >&2; exit 2 ;;
  esac
done
[ -n "$steps" ] && sleep 1

if [ "$screen" = 1 ]; then
  # The window's frame (the window manager's parent of it) on the screen, dialogs included.
  frame="$window"
  while parent="$(xwininfo -children -id "$frame" 2>/dev/null | awk '/Parent window id:/ { print $4 }')" &&
    [ -n "$parent" ] && ! xwininfo -id "$parent" 2>/dev/null | grep -q "(the root window)"; do
    frame="$parent"
  done
  geometry="$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print x, y, w, h }')"
  read -r gx gy gw gh <<<"$geometry"
  xwd -root -silent >"$work/screen.xwd"
  xwdtopnm "$work/screen.xwd" >"$work/screen.pnm" 2>/dev/null
  # The root picture leaves windows of another visual black (Qt's dialogs): each of the program's
  # other windows is taken on its own and pasted where it stands.
  for other in $(xwininfo -root -tree 2>/dev/null |
    awk '/^ +0x[0-9a-f]+ .*\("Harvane" "Harvane"\)/ { print $1 }'); do
    [ "$other" = "$window" ] && continue
    info="$(xwininfo -id "$other" 2>/dev/null)" || continue
    grep -q "Map State: IsViewable" <<<"$info" || continue
    read -r ox oy ow oh <<<"$(awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
      /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print x, y, w, h }' <<<"$info")"
    [ "$ow" -gt 1 ] && [ "$oh" -gt 1 ] || continue
    xwd -id "$other" -silent 2>/dev/null | xwdtopnm 2>/dev/null >"$work/other.pnm" || continue
    pnmpaste "$work/other.pnm" "$ox" "$oy" "$work/screen.pnm" >"$work/pasted.pnm" 2>/dev/null &&
      mv "$work/pasted.pnm" "$work/screen.pnm"
  done
  pnmcut -left "$gx" -top "$gy" -width "$gw" -height "$gh" "$work/screen.pnm" |
    pnmquant 128 2>/dev/null | pnmtopng -compression 9 >"$out" 2>/dev/null
  echo "$out"
  exit 0
fi

xwd -id "$window" -silent >"$work/window.xwd"
# 128 colours keep the text sharp and the file a third of the size.
xwdtopnm "$work/window.xwd" 2>/dev/null | pnmquant 128 2>/dev/null |
  pnmtopng -compression 9 >"$out" 2>/dev/null
echo "$out"
