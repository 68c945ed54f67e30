#!/usr/bin/env bash
# Smoke test of the real window: starts vexalauncher in a virtual display with a fresh
# data folder, then once per theme (dark with the fixed window, light with the resizable
# one) and once more with the page's typefaces late. It takes screenshots of the window's
# first seconds, each of which must show the theme's background from the very first one
# (no grey or other look before the page) and the page's title bar whole, as the page
# draws it (mark, name, version, action buttons, window buttons), so that no part of the
# bar arrives after the first frame and none after the page's body; then it closes the
# window through the command window_close, which must end the process with exit code 0.
# Usage: smoke.sh <vexalauncher> <screenshot folder> [run...]: the runs "dark", "light"
# and "held" in the order given, all three when none is named ("held" compares with
# "dark", which must come before it). VEXA_SMOKE_SHOT_GAP spaces the first seconds'
# screenshots (below).
set -Eeuo pipefail
launcher="$1"
shots="$2"
runs=("${@:3}")
[ ${#runs[@]} -gt 0 ] || runs=(dark light held)

# -noreset: the X server stays as it is between the launcher's runs instead of resetting
# each time the last window goes, which the next run would meet as it connects.
if [ "${VEXA_SMOKE_INNER:-}" != 1 ]; then
  export VEXA_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1400x900x24 -noreset" bash "$0" "$@"
fi

source "$(dirname "$0")/window_lib.sh"
prepare_run
mkdir -p "$shots"

declare -A background=([dark]="11,15,14" [light]="238,243,240")

# How far the same part of two pictures is apart: their root mean square difference, in
# percent (compare's status only says whether they differ at all).
distance() {  # image, image, crop geometry
  convert "$1" -crop "$3" +repage "$work/part-a.png"
  convert "$2" -crop "$3" +repage "$work/part-b.png"
  { compare -metric RMSE "$work/part-a.png" "$work/part-b.png" null: 2>&1 || true; } |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' | awk '{printf "%d", $1 * 100}'
}

# The colour at a point of the main area below the pack header, "R,G,B".
colour_at() {  # image
  convert "$1" -format '%[fx:int(255*p{900,700}.r)],%[fx:int(255*p{900,700}.g)],%[fx:int(255*p{900,700}.b)]' info:
}

# The stored theme and window mode, set through the launcher itself: the first ones by a
# start of its own, each next ones by the run before it, once its screenshots are taken.
store_look() {  # theme, resizable (true or false)
  echo "{\"cmd\":\"settings_update\",\"args\":{\"patch\":{\"theme\":\"$1\",\"resizableWindow\":$2}}}" >&3
  wait_for "\"theme\":\"$1\".*\"resizableWindow\":$2" 20
}

# Where an element of the page lies in the window, as a crop geometry with a margin of 2
# pixels: "WxH+X+Y". The window's origin on the screen is in window_x and window_y.
part_geometry() {  # selector
  local asked
  asked="$(grep -cF "VEXA_BOX $1 " "$work/out" || true)"
  echo "{\"shell\":\"box\",\"selector\":\"$1\"}" >&3
  local deadline=$((SECONDS + 30))
  until [ "$(grep -cF "VEXA_BOX $1 " "$work/out" || true)" -gt "$asked" ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "smoke: no box for '$1'" >&2
      exit 1
    fi
    sleep 0.05
  done
  grep -F "VEXA_BOX $1 " "$work/out" | tail -n 1 | awk -v ox="$window_x" -v oy="$window_y" '
    $NF == "none" { exit 1 }
    { printf "%dx%d+%d+%d\n", $(NF - 1) + 4, $NF + 4, $(NF - 3) - ox - 2, $(NF - 2) - oy - 2 }'
}
data="$work/data"
unset MALLOC_TRIM_THRESHOLD_
tz_before="${TZ-unset}"
# The system's opener hands web addresses to a handler of this test, which writes down
# the environment it was started with.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME" "$data/applications"
printf '[Default Applications]\nx-scheme-handler/https=vexa-smoke-opener.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
printf '#!/bin/sh\nenv >"%s/opened.tmp" && mv "%s/opened.tmp" "%s/opened-env"\n' "$work" "$work" "$work" >"$work/opener.sh"
chmod +x "$work/opener.sh"
printf '[Desktop Entry]\nType=Application\nName=Smoke opener\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n' \
  "$work/opener.sh" >"$data/applications/vexa-smoke-opener.desktop"
start "$data"
wait_for '^VEXA_SHELL page-loaded' 60
# The web view's process starts with the heap threshold the launcher pins for it, so
# that it gives freed paint buffers back to the system.
web="$(pgrep -P "$pid" -f WebKitWebProcess | head -n 1 || true)"
if [ -z "$web" ] || ! tr '\0' '\n' <"/proc/$web/environ" | grep -qx 'MALLOC_TRIM_THRESHOLD_=131072'; then
  echo "smoke: the web process (${web:-not found}) does not start with the launcher's heap threshold" >&2
  exit 1
fi
# What the launcher opens through the system gets the environment as it was, without
# the variables the launcher set for itself.
echo '{"cmd":"auth_open_site_page","args":{"pagePath":"/"}}' >&3
deadline=$((SECONDS + 20))
until [ -f "$work/opened-env" ]; do
  if [ $SECONDS -ge $deadline ]; then
    echo "smoke: the system's opener did not start the test's handler" >&2
    exit 1
  fi
  sleep 0.1
done
if grep -q '^MALLOC_TRIM_THRESHOLD_=' "$work/opened-env" || { [ "$tz_before" = unset ] && grep -q '^TZ=' "$work/opened-env"; }; then
  echo "smoke: the opened program got the launcher's own variables:" >&2
  grep -E '^(MALLOC_TRIM_THRESHOLD_|TZ)=' "$work/opened-env" >&2
  exit 1
fi
declare -A theme_of=([dark]=dark [light]=light [held]=dark)
declare -A resizable=([dark]=false [light]=true [held]=false)
store_look "${theme_of[${runs[0]}]}" "${resizable[${runs[0]}]}"
close_window
write_signed_in_player "$data"

# The runs: the dark theme with the fixed window, the light one with the resizable window,
# and the dark one again with the page's typefaces late, as on a machine too busy to
# decode them in time.
declare -A next_run=()
for ((i = 0; i + 1 < ${#runs[@]}; i++)); do next_run[${runs[i]}]="${runs[i + 1]}"; done
declare -A options=([dark]="" [light]="" [held]=--dev-hold-typefaces)
declare -A like=([held]=dark)
declare -A part_at
for run in "${runs[@]}"; do
  theme="${theme_of[$run]}"
  rm -f "$shots/start-$run-"*.png
  start "$data" ${options[$run]}  # an option or none
  window=""
  deadline=$((SECONDS + 60))
  until [ -n "$window" ]; do
    # The tree can change while it is listed (a window of the run before going away),
    # which fails the listing: that only means "not yet".
    window="$( (xwininfo -root -tree 2>/dev/null || true) | awk '/"VexaLauncher"/ && /1240x800/ {print $1; exit}')"
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$pid" 2>/dev/null; then
      what="the launcher has ended"
      kill -0 "$pid" 2>/dev/null && what="after 60 s; the display's windows of that name: $( (xwininfo -root -tree 2>/dev/null || true) | grep -F '"VexaLauncher"' | tr '\n' ';')"
      echo "smoke: no window ($what)" >&2
      cat "$work/out" "$work/err" >&2
      exit 1
    fi
    [ -n "$window" ] || sleep 0.02
  done
  started=$SECONDS
  n=0
  taken=()
  before_page=()  # taken before the page said its first frame was on screen
  # The first seconds, as fast as screenshots go; with the typefaces held back, until the
  # launcher has let them go (its own timer, two seconds after the page asked, so however
  # long a screenshot takes) or the page has drawn a frame without them.
  while :; do
    if [ -z "${options[$run]}" ]; then
      [ $((SECONDS - started)) -lt 3 ] || break
    else
      if grep -q '^VEXA_SHELL typeface-released' "$work/out" || [ ${#before_page[@]} -lt ${#taken[@]} ]; then
        break
      fi
      if [ $((SECONDS - started)) -ge 60 ]; then
        echo "smoke: the page did not ask for its typefaces" >&2
        exit 1
      fi
    fi
    shot="$shots/start-$run-$(printf %02d $n).png"
    painted=0
    grep -q '^VEXA_SHELL painted' "$work/out" && painted=1
    if import -window "$window" "$shot" 2>/dev/null; then
      taken+=("$shot")
      [ "$painted" = 1 ] || before_page+=("$shot")
      n=$((n + 1))
    fi
    # VEXA_SMOKE_SHOT_GAP: seconds between these screenshots, as on a machine too busy to
    # take them quickly.
    [ -z "${VEXA_SMOKE_SHOT_GAP:-}" ] || sleep "$VEXA_SMOKE_SHOT_GAP"
  done
  wait_for '^VEXA_SHELL page-loaded' 60
  echo '{"cmd":"app_info"}' >&3
  wait_for '^VEXA_REPLY ok {"ok":true,"value":{"version":"0.4.5"' 20
  wait_for '^VEXA_SHELL painted' 60
  # The page paints a moment after it answers; on a busy machine that moment is long, so
  # take screenshots until one shows the page (or give up after 30 seconds).
  final="$shots/vexalauncher-$run.png"
  deadline=$((SECONDS + 30))
  until import -window "$window" "$final" 2>/dev/null && [ "$(convert "$final" -format %k info:)" -ge 3 ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "smoke: the $theme screenshot is blank" >&2
      exit 1
    fi
    sleep 0.5
  done
  taken+=("$final")
  for shot in "${taken[@]}"; do
    got="$(colour_at "$shot")"
    if [ "$got" != "${background[$theme]}" ]; then
      echo "smoke: $shot shows $got where the $theme theme's background (${background[$theme]}) belongs" >&2
      exit 1
    fi
  done
  # The title bar stands whole from the window's very first frame, exactly as the page
  # draws it: every screenshot shows each of its parts as the page does (a part missing or
  # set apart is 9 or more away), at least one before the page could draw anything itself.
  # The page's body is never there before the bar.
  read -r window_x window_y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
  parts=(".logo" ".titlebar-name" ".titlebar-version" ".titlebar-actions" ".window-buttons > :first-child svg"
    ".window-buttons > :last-child svg")
  [ "${resizable[$run]}" = false ] || parts+=(".window-buttons > :nth-child(2) svg")
  # The page as it draws the bar: this run's last screenshot, or for the run with the
  # typefaces held back, that of the run of the same look whose typefaces came in time
  # (right after they come, the page may not have drawn with them yet).
  page="$final"
  if [ -n "${like[$run]:-}" ]; then
    page="$shots/vexalauncher-${like[$run]}.png"
  else
    part_at=()
    for part in "${parts[@]}" ".sidebar-title"; do part_at[$part]="$(part_geometry "$part")"; done
  fi
  drawn_before_page=0
  for shot in "${taken[@]}"; do
    for part in "${parts[@]}"; do
      d="$(distance "$shot" "$page" "${part_at[$part]}")"
      if [ "$d" -ge 9 ]; then
        what="before the page's first frame"
        [[ " ${before_page[*]} " == *" $shot "* ]] || what="after the page's first frame"
        [ "$(distance "$shot" "$page" "${part_at[.sidebar-title]}")" -ge 9 ] || what="with the page's body already drawn"
        echo "smoke: $shot shows the title bar's '$part' unlike the page ($d away, $what; see $page)" >&2
        exit 1
      fi
    done
    [[ " ${before_page[*]} " == *" $shot "* ]] && drawn_before_page=$((drawn_before_page + 1))
  done
  if [ "$drawn_before_page" -eq 0 ]; then
    echo "smoke: no screenshot shows the title bar before the page's first frame" >&2
    exit 1
  fi
  next="${next_run[$run]:-}"
  [ -z "$next" ] || store_look "${theme_of[$next]}" "${resizable[$next]}"
  close_window
  echo "smoke: $run run ($theme theme), ${#taken[@]} screenshots from the first one on, $drawn_before_page with the title bar before the page: ${taken[0]} ... $final"
done
