#!/bin/sh
# Makes the pictures of the game list and the add-game window (blue/white skin) with ImageMagick
# and the WenQuanYi Micro Hei font: bash data/skin/games/make_pictures.sh
# The button faces are opaque (white corners), because the list draws the hover face over the
# normal one and back again without clearing.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
png() { convert "$@" -strip -define png:exclude-chunks=date,time "PNG32:$out"; }

# Accelerate button, 92 x 30: green, the words 启动加速.
button() {  # $1 top colour, $2 bottom colour, $3 border colour
  out=$4
  png -size 92x30 xc:white \
    \( -size 92x30 gradient:"$1"-"$2" \) \
    \( -size 92x30 xc:black -fill white -draw "roundrectangle 0,0 91,29 5,5" \) -compose over -composite \
    -fill none -stroke "$3" -strokewidth 1 -draw "roundrectangle 0,0 91,29 5,5" \
    -stroke none -fill white -font "$font" -pointsize 14 -gravity center -annotate +0+0 "启动加速"
}
button '#4cc96a' '#2fa84c' '#27913f' accelerate.png
button '#62dc80' '#3cbc5b' '#2fa84c' accelerate_hover.png

# Remove button, 11 x 10: a small grey cross, red when the mouse is over it.
cross() {
  out=$2
  png -size 11x10 xc:white -stroke "$1" -strokewidth 1.6 -draw "line 1.5,1.5 9.5,8.5" -draw "line 9.5,1.5 1.5,8.5"
}
cross '#b4b4b4' remove.png
cross '#e04848' remove_hover.png

# Close button of the add-game window, 25 x 25: a white cross on the header's blue.
close_button() {
  out=$2
  png -size 25x25 xc:"$1" -stroke white -strokewidth 1.6 -draw "line 8,8 17,17" -draw "line 17,8 8,17"
}
close_button '#2d8cf0' close.png
close_button '#e04848' close_hover.png

# Empty list, 430 x 270: a gauge and the words 添加一款游戏开始加速吧.
arc() {  # $1 from degree, $2 to degree: the gauge's arc as short line segments
  awk -v a="$1" -v b="$2" 'BEGIN { for (d = a; d < b; d += 2) { r = d * 3.14159265 / 180; s = (d + 2) * 3.14159265 / 180;
    printf "line %.1f,%.1f %.1f,%.1f ", 215 + 80 * cos(r), 120 + 80 * sin(r), 215 + 80 * cos(s), 120 + 80 * sin(s) } }'
}
out=no_games.png
png -size 430x270 xc:white -fill none -draw "stroke-linecap round" \
  -stroke '#d6e6fa' -strokewidth 14 -draw "$(arc 150 390)" \
  -stroke '#2d8cf0' -strokewidth 14 -draw "$(arc 150 250)" \
  -stroke '#2d8cf0' -strokewidth 4 -draw "line 215,120 256,92" \
  -stroke none -fill '#2d8cf0' -draw "circle 215,120 223,120" \
  -fill '#8c8c8c' -font "$font" -pointsize 16 -gravity north -annotate +0+215 "添加一款游戏开始加速吧"
