#!/usr/bin/env bash
# Regenerates fuzz/seeds/<target>/ from the demo back end: publishes backend/demo with
# lanshu-backend and cuts the published bodies (catalogue, node lists, route lists, application
# information, icons) into the inputs each target reads. The outputs are committed; run this only
# when the demo or an input form changes.
#   fuzz/make-seeds.sh PATH/TO/lanshu-backend
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
backend=${1:?usage: fuzz/make-seeds.sh PATH/TO/lanshu-backend}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$backend" publish "$root/backend/demo" "$work/tree" >/dev/null
tree=$work/tree
seeds=$root/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"
part() { printf '\n\001\n'; }  # the part separator of fuzz_check.h
seed() { mkdir -p "$seeds/$1"; cat >"$seeds/$1/$2"; }

# Bodies as the client receives them.
seed fuzz_catalogue gamelist <"$tree/m/gamelist.txt"
seed fuzz_text_rules gamelist <"$tree/m/gamelist.txt"
seed fuzz_text_rules appinfo <"$tree/m/appinfo.txt"
seed fuzz_service_info appinfo <"$tree/m/appinfo.txt"
for f in "$tree"/m/route/*; do
  seed fuzz_route_file "$(basename "$f" .txt)" <"$f"
done
printf 'PPP adapter lanshu:\r\n\r\n   IP Address. . . . . . . . . . . . : 10.8.0.7(Preferred)\r\n' | seed fuzz_route_file ipconfig
# The node lists with the built-in key (the demo publishes under it).
key='&W#7Q(P!3Z>K_9@V)R4<N%8T^Y'
for list in guowailist chinalist; do
  { printf '%s' "$key"; part; cat "$tree/m/line/$list.txt"; } | seed fuzz_node_lines "$list"
done
# Pictures: the demo icons, and a PCX made from one of them.
for f in "$tree"/m/icon/*.png; do seed fuzz_picture_png "$(basename "$f")" <"$f"; done
mkdir -p "$seeds/fuzz_picture_pcx"
convert "$tree/m/icon/xinghai.png" -depth 8 "$seeds/fuzz_picture_pcx/xinghai.pcx"
convert "$tree/m/icon/jisu.png" -depth 8 -colors 16 -type Palette "$seeds/fuzz_picture_pcx/jisu-palette.pcx"
convert "$tree/m/icon/xinghai.png" -monochrome "$seeds/fuzz_picture_pcx/xinghai-mono.pcx"

# The web client: a URL of the catalogue, then the responses (a redirect with a cookie, the body).
icon=$(cut -d'|' -f7 <"$tree/m/gamelist.txt" | head -1)
{
  printf 'http://127.0.0.1:18080/m/gamelist.txt'; part
  printf 'HTTP/1.1 302 Found\r\nSet-Cookie: sid=1; path=/\r\nLocation: /m/gamelist.txt?x=1\r\n\r\n'; part
  printf 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n' "$(stat -c %s "$tree/m/gamelist.txt")"
  cat "$tree/m/gamelist.txt"
} | seed fuzz_web_client catalogue-redirect
{
  printf '%s' "$icon"; part
  printf 'HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Type: image/png\r\n\r\n'
  cat "$tree/m/icon/xinghai.png"; printf '\002'
} | seed fuzz_web_client icon-cut
{
  printf 'http://127.0.0.1:18080/m/appinfo.txt'; part
  printf 'HTTP/1.1 200 OK\r\n\r\n'; cat "$tree/m/appinfo.txt"
} | seed fuzz_web_client appinfo

# Settings and service.ini texts with a key to write.
{
  printf '[GAME]\r\nMyGames=1,3,5\r\n; comment\r\n[EXE]\r\n1="C:\\\\Games\\\\x.exe"\r\n'; part
  printf 'GAME'; part; printf 'MyGames'; part; printf '1,3'; part; printf 'EXE'; part; printf '1'
} | seed fuzz_ini_text settings
printf '[service]\r\nhost=127.0.0.1:18080\r\nnodelistkey=%s\r\n' "$key" | seed fuzz_service_config service

# pppd: the plugin's reports of a dial, then pppd's log; the tunnel texts with the demo's node
# credentials (flags, user, password, key).
{
  printf 'phase 2\nphase 4\nphase 5\nauth-up\nphase 7\nphase 8\nip-up lanshu 10.8.0.7 10.8.0.1 127.0.0.53 0.0.0.0\n'
  printf 'ip-down\nphase 9\nstatus 16\nphase 10\nphase 0\nexit 16\n'; part
  printf 'MS-CHAP authentication failed: E=691 R=1 C=00 V=0\nLCP: timeout sending Config-Requests\n'
} | seed fuzz_pppd_report dial
line=$(grep -v '^#' "$root/backend/demo/nodes/guowai.txt" | grep -v '^$' | head -1)
IFS='|' read -r _ _ _ _ user _ nodekey <<<"$line"
{ printf '\020\004'; part; printf '%s' "$user"; part; printf 'pass"word\\'; part; printf '%s' "$nodekey"; } |
  seed fuzz_tunnel_config demo-node
echo "seeds written to $seeds"
