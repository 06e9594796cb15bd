#!/usr/bin/env bash
# Draws the window's pictures into assets/: the two skins, the two button pictures, the four
# status light pictures and the icon.
# Needs ImageMagick 6. The skins are 8-bit palette PNGs whose one transparent palette entry is
# the key colour magenta; everything that touches the key colour is drawn without antialiasing,
# so the outline has no half-transparent fringe and the window's shape follows it exactly.
# Usage: tools/make_assets.sh [output directory, default assets/]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-assets}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

key='#ff00ff'
font=DejaVu-Sans-Bold
body='#23272e'
rim='#0f1114'
face='#343a44'
panel='#4b5361'
light='#e8e2d0'
accent='#f0a030'

# The speaker grille: rows of small holes in the middle of the remote.
grille=""
for row in 0 1 2 3 4; do
  y=$((258 + row * 11))
  for col in $(seq 0 17); do
    x=$((142 + col * 11 + (row % 2) * 5))
    grille+="circle $x,$y $((x + 2)),$y "
  done
done

# skin NAME EXTRA-OUTLINE-DRAWING: the remote, plus what the variant adds around it.
skin() {
  local name=$1 extra=$2
  convert -size 360x360 "xc:$key" \
    +antialias \
    -fill "$rim" -draw "$extra" \
    -fill "$rim" -draw "roundrectangle 102,52 357,357 24,24" \
    -fill "$body" -draw "roundrectangle 105,55 354,354 21,21" \
    -antialias \
    -fill "$face" -draw "roundrectangle 110,60 349,349 17,17" \
    -fill "$panel" -draw "roundrectangle 114,84 354,242 8,8" \
    -fill "$body" -draw "roundrectangle 116,86 352,240 7,7" \
    -fill "$panel" -draw "roundrectangle 152,314 346,350 8,8" \
    -fill "$body" -draw "roundrectangle 154,316 344,348 7,7" \
    -fill "$rim" -draw "$grille" \
    -fill "$light" -font "$font" -pointsize 13 -draw "text 124,78 'WAVELARK'" \
    -fill "$accent" -draw "circle 232,73 236,73" \
    -fill '#8c93a0' -font DejaVu-Sans -pointsize 9 -draw "text 244,77 'LAN RADIO REMOTE'" \
    -fill '#1b1e23' -draw "circle 132,332 139,332" \
    -fill '#3fd26a' -draw "circle 132,332 136,332" \
    "$work/$name-rgb.png"
  # One palette entry per colour; the key colour is the only transparent one.
  convert "$work/$name-rgb.png" -dither None -colors 255 -fill "$key" -opaque "$key" \
    -transparent "$key" "PNG8:$out/$name.png"
}

# The antenna, top right, common to both skins.
antenna="polygon 318,56 322,56 345,14 341,12 \
  circle 344,11 350,11"
skin bg_nohanger "$antenna"

# The hanger: the top edge runs on to the left as a bar, and a figure hangs from it by its hands.
hanger="$antenna \
  roundrectangle 8,52 110,62 4,4 \
  polygon 36,62 42,62 58,118 52,118 \
  polygon 74,62 80,62 62,118 56,118 \
  circle 57,104 57,88 \
  polygon 53,118 61,118 61,178 53,178 \
  polygon 53,172 59,176 46,226 40,224 \
  polygon 55,176 61,172 76,222 70,224 \
  polygon 36,222 48,222 48,228 34,228 \
  polygon 68,222 80,222 82,228 68,228"
skin_figure="fill '$light' polygon 38,63 41,63 57,116 54,116 \
  polygon 75,63 78,63 61,116 58,116 \
  circle 57,104 57,91 \
  polygon 55,118 59,118 59,176 55,176 \
  polygon 55,174 58,176 45,224 42,223 \
  polygon 56,176 59,174 74,221 71,222"
skin bg_hanger "$hanger"
# The figure's light body over its dark outline, then back to a palette PNG.
convert "$work/bg_hanger-rgb.png" +antialias -draw "$skin_figure" \
  -fill "$body" -draw "roundrectangle 11,55 107,59 2,2" \
  -fill '#2b2f36' -draw "circle 52,100 53,100 circle 62,100 63,100" \
  "$work/bg_hanger-rgb.png"
convert "$work/bg_hanger-rgb.png" -dither None -colors 255 -fill "$key" -opaque "$key" \
  -transparent "$key" "PNG8:$out/bg_hanger.png"

# button NAME COLOUR SYMBOL: a round 20x20 button picture.
button() {
  local name=$1 colour=$2 symbol=$3
  convert -size 20x20 "xc:$key" +antialias \
    -fill "$rim" -draw "circle 9.5,9.5 9.5,0" \
    -fill "$colour" -draw "circle 9.5,9.5 9.5,2" \
    -antialias -stroke '#1b1e23' -strokewidth 2.2 -draw "$symbol" \
    -dither None -colors 64 -fill "$key" -opaque "$key" -transparent "$key" "PNG8:$out/$name.png"
}
button min "$accent" "line 5.5,10 13.5,10"
button exit '#e0483e' "line 6,6 13,13 line 13,6 6,13"

# light NAME COLOUR: the status light, 15x15, drawn over the skin's round light at (125, 325):
# the dark rim as on the skin, a lamp of COLOUR with a small highlight.
light() {
  local name=$1 colour=$2
  convert -size 15x15 "xc:$key" +antialias \
    -fill '#1b1e23' -draw "circle 7,7 7,0" \
    -fill "$colour" -draw "circle 7,7 7,3" \
    -fill '#f4f1e8' -draw "point 6,5 point 5,6 point 6,6" \
    -dither None -colors 16 -fill "$key" -opaque "$key" -transparent "$key" "PNG8:$out/$name.png"
}
light light_idle '#5f6672'
light light_busy "$accent"
light light_done '#3fd26a'
light light_failed '#e0483e'

# The icon: a small remote with its antenna, at 16, 32 and 48 pixels.
convert -size 48x48 xc:none +antialias \
  -fill "$rim" -draw "polygon 33,12 36,12 42,2 39,1 circle 41,2 44,2" \
  -fill "$rim" -draw "roundrectangle 8,10 40,46 7,7" \
  -fill "$body" -draw "roundrectangle 10,12 38,44 5,5" \
  -antialias -fill "$panel" -draw "roundrectangle 13,16 35,26 2,2" \
  -fill "$accent" -draw "circle 18,35 21,35" -fill '#3fd26a' -draw "circle 30,35 32,35" \
  "$work/icon48.png"
convert "$work/icon48.png" -resize 32x32 "$work/icon32.png"
convert "$work/icon48.png" -resize 16x16 "$work/icon16.png"
convert "$work/icon16.png" "$work/icon32.png" "$work/icon48.png" "$out/icon.ico"
