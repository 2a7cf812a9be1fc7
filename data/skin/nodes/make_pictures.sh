#!/bin/sh
# Makes the pictures of the two node windows (blue/white skin, like the add-game window) with
# ImageMagick and the WenQuanYi Micro Hei font: sh data/skin/nodes/make_pictures.sh
# Strips hold the faces side by side: normal, mouse over, disabled.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
png() { convert "$@" -strip -define png:exclude-chunks=date,time "PNG32:$out"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 超级按钮_确定, 65 x 29 per face: the word 确定 in white on a rounded blue button.
confirm_face() {  # $1 fill, $2 border, $3 file
  convert -size 65x29 xc:none -fill "$1" -stroke "$2" -strokewidth 1 -draw "roundrectangle 0.5,0.5 64.5,28.5 4,4" \
    -stroke none -fill white -font "$font" -pointsize 13 -gravity center -annotate +0+0 "确定" "PNG32:$3"
}
confirm_face '#2d8cf0' '#1f74cf' "$work/c0.png"
confirm_face '#4a9ff5' '#2d8cf0' "$work/c1.png"
confirm_face '#b9c4d2' '#a8b3c2' "$work/c2.png"
out=confirm.png
png "$work/c0.png" "$work/c1.png" "$work/c2.png" +append

# 超级按钮_关闭, 25 x 25 per face: a white cross on the title band's blue, red under the mouse.
cross_face() {  # $1 background, $2 file
  convert -size 25x25 xc:"$1" -stroke white -strokewidth 1.6 -draw "line 8,8 17,17" -draw "line 17,8 8,17" "PNG32:$2"
}
cross_face '#2d8cf0' "$work/x0.png"
cross_face '#e04848' "$work/x1.png"
cross_face '#8fbef5' "$work/x2.png"
out=close.png
png "$work/x0.png" "$work/x1.png" "$work/x2.png" +append

# Tab buttons, 100 x 26: the checked tab filled blue, the other white with a light border; the
# button draws its caption over it.
out=tab_on.png
png -size 100x26 xc:none -fill '#2d8cf0' -stroke '#1f74cf' -strokewidth 1 -draw "roundrectangle 0.5,0.5 99.5,25.5 3,3"
out=tab_off.png
png -size 100x26 xc:none -fill white -stroke '#c8d8ec' -strokewidth 1 -draw "roundrectangle 0.5,0.5 99.5,25.5 3,3"

# The latency icons, five of 15 x 15 side by side: none (no answer, or above 250 ms), then four,
# three, two and one green bars out of four.
bars() {  # $1 lit bars, $2 file
  set -- "$1" "$2" -size 15x15 xc:none
  lit=$1
  file=$2
  shift 2
  i=0
  while [ $i -lt 4 ]; do
    x=$((1 + 3 * i + i / 2))
    if [ $i -lt "$lit" ]; then colour='#2fb45a'; else colour='#d5dbe3'; fi
    set -- "$@" -fill "$colour" -draw "rectangle $x,$((11 - 3 * i)) $((x + 1)),13"
    i=$((i + 1))
  done
  convert "$@" "PNG32:$file"
}
convert -size 15x15 xc:none "PNG32:$work/s0.png"
bars 4 "$work/s1.png"
bars 3 "$work/s2.png"
bars 2 "$work/s3.png"
bars 1 "$work/s4.png"
out=signal.png
png "$work/s0.png" "$work/s1.png" "$work/s2.png" "$work/s3.png" "$work/s4.png" +append
