#!/usr/bin/env bash
# Regenerates the demo game icons (48 x 48, one per format the client recognises) with
# imagemagick. The outputs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/icons"
convert=/usr/bin/convert
icon() {  # name colour shape
  "$convert" -size 48x48 "xc:$2" -fill white -stroke white -strokewidth 3 -draw "$3" -depth 8 -strip "$1"
}
icon xinghai.png '#1f6fb2' 'circle 24,24 24,8'
icon longyu.jpg '#b23a1f' 'rectangle 12,12 36,36'
icon fengbao.bmp '#2f8f3a' 'line 8,8 40,40'
icon jianying.ico '#7a3fb2' 'polygon 24,6 42,40 6,40'
icon huangye.gif '#c79a1a' 'ellipse 24,24 18,10 0,360'
icon jisu.png '#8f1f2f' 'roundrectangle 8,8 40,40 8,8'
icon shenhua.jpg '#3a4a5a' 'circle 24,24 24,14'
icon mori.gif '#d0531c' 'polygon 24,4 44,24 24,44 4,24'
