#!/usr/bin/env bash
# The real window on screens smaller than its fixed 1240 x 800: under a virtual display of
# each size, with packs in the library (the offline catalogue cache) and a signed-in
# player, in each theme, the window must lie inside the screen and the footer's main
# button wholly on it, where the player can press it. A screenshot of the whole screen is
# kept for each size and theme.
# Usage: window_fit.sh <vexalauncher> <screenshot folder> <catalogue cache>
set -Eeuo pipefail
launcher="$1"
shots="$2"
cache="$3"
screens=(1366x768 1280x720)

if [ -z "${VEXA_FIT_SCREEN:-}" ]; then
  for screen in "${screens[@]}"; do
    # -noreset: as in smoke.sh, no reset of the X server between the launcher's runs.
    VEXA_FIT_SCREEN="$screen" xvfb-run -a -s "-screen 0 ${screen}x24 -noreset" bash "$0" "$@"
  done
  exit 0
fi

source "$(dirname "$0")/window_lib.sh"
prepare_run
mkdir -p "$shots"
screen_width="${VEXA_FIT_SCREEN%x*}"
screen_height="${VEXA_FIT_SCREEN#*x}"

inside_screen() {  # what, x, y, width, height
  if [ "$2" -lt 0 ] || [ "$3" -lt 0 ] || [ $(($2 + $4)) -gt "$screen_width" ] || [ $(($3 + $5)) -gt "$screen_height" ]; then
    echo "window_fit: on a ${VEXA_FIT_SCREEN} screen the $1 lies at $4x$5+$2+$3, not wholly on the screen" >&2
    exit 1
  fi
}

# Each theme from the start, as a player who chose it sees the window.
for theme in dark light; do
  data="$work/data-$theme"
  mkdir -p "$data/VexaLauncher/cache"
  cp "$cache" "$data/VexaLauncher/cache/catalog-cache.json"
  cat >"$data/VexaLauncher/settings.json" <<JSON
{"theme":"$theme","installDir":"$data/VexaLauncher/gamedata","catalogUrl":"https://raw.githubusercontent.com/Drevik23/Vexa_Launcher/main/catalog/catalog.json","customRepos":[],
 "resolution":{"width":1280,"height":720,"fullscreen":false},"afterLaunch":"keep","fullVerifyOnLaunch":false}
JSON
  write_signed_in_player "$data"
  start "$data"
  wait_for '^VEXA_SHELL page-loaded' 90

  # The main button appears once the library has its packs.
  button=""
  asked=0
  deadline=$((SECONDS + 60))
  until [ -n "$button" ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "window_fit: the footer's main button never appeared" >&2
      exit 1
    fi
    asked=$((asked + 1))
    echo '{"shell":"box","selector":".pack-footer .btn-main"}' >&3
    until [ "$(grep -c '^VEXA_BOX ' "$work/out")" -ge "$asked" ]; do wait_for '^VEXA_BOX ' 30; sleep 0.05; done
    button="$(grep '^VEXA_BOX ' "$work/out" | tail -n 1 | awk '$4 != "none" {print $4, $5, $6, $7}')"
    [ -n "$button" ] || sleep 0.5
  done

  # The window itself, as the display server has it (the launcher's one mapped window).
  geometry="$(xwininfo -root -tree | awk '/"VexaLauncher"/ && !/ 10x10\+/ {
    for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+$/) {print $i; exit}}')"
  IFS='x+' read -r window_width window_height window_x window_y <<<"$geometry"
  inside_screen "window" "$window_x" "$window_y" "$window_width" "$window_height"
  read -r x y width height <<<"$button"
  inside_screen "main button" "$x" "$y" "$width" "$height"

  # The page paints a moment after it answers: give it that moment.
  shot="$shots/window-fit-${VEXA_FIT_SCREEN}-$theme.png"
  sleep 1
  import -window root "$shot"
  close_window
  echo "window_fit: ${VEXA_FIT_SCREEN}, $theme theme: window ${geometry}, main button ${width}x${height}+${x}+${y}: $shot"
done
