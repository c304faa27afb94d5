#!/usr/bin/env bash
# Draws the three icons with ImageMagick. The PNGs are committed; run this only to redraw them.
set -euo pipefail
cd "$(dirname "$0")"

# A magnifying glass: tinted lens with a dark rim, a handle to the lower right, and a sign in the lens.
glass() {
    local out=$1 sign=$2
    convert -size 22x22 xc:none \
        -stroke '#5a3a1a' -strokewidth 3 -draw 'line 13.5,13.5 19.5,19.5' \
        -fill '#cfe8ffc0' -stroke '#2b2b2b' -strokewidth 1.6 -draw 'circle 9,9 9,2.5' \
        -stroke none -fill '#ffffffa0' -draw 'circle 7,6.5 7,5' \
        -fill '#1a1a1a' -draw "$sign" \
        PNG32:"$out"
}
glass zoomin.png 'rectangle 6,8 12,10 rectangle 8,6 10,12'
glass zoomout.png 'rectangle 6,8 12,10'

# A pocket calculator: grey body, green display, three rows of keys.
convert -size 16x16 xc:none \
    -fill '#6d6f73' -stroke '#2e2f31' -strokewidth 1 -draw 'roundrectangle 2,0 13,15 2,2' \
    -stroke none -fill '#a8d8a0' -draw 'rectangle 4,2 11,4' \
    -fill '#f2f2f2' \
    -draw 'rectangle 4,7 5,8' -draw 'rectangle 7,7 8,8' -draw 'rectangle 10,7 11,8' \
    -draw 'rectangle 4,10 5,11' -draw 'rectangle 7,10 8,11' -draw 'rectangle 10,10 11,11' \
    -fill '#f0a040' -draw 'rectangle 4,13 8,13' -draw 'rectangle 10,13 11,13' \
    PNG32:calculator.png
