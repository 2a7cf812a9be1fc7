#!/usr/bin/env bash
# The lab: real PPP, L2TP and IPsec links on a Debian kernel booted in QEMU (TCG, no network device
# to the outside). The guest is a busybox initramfs with the tunnel tools of this machine, pptpd from
# its Debian package, and the built lanshu-cli and pppd plugin; its scenarios run in two network
# namespaces of the guest (server and client) joined by a veth pair. One line per check:
#   PASS|FAIL|SKIP <scenario>: <check>
# then "lab: N passed, N failed, N skipped". Exit 0 when nothing failed.
#
# usage: tests/lab/lab.sh BUILD_DIR      (LANSHU_LAB_CACHE: the package cache, default
#                                          /var/cache/lanshu-lab; LANSHU_LAB_KEEP=1 keeps the work folder)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: lab.sh BUILD_DIR}" && pwd)
cache=${LANSHU_LAB_CACHE:-/var/cache/lanshu-lab}

skip_all() {
  echo "SKIP lab: $1"
  echo "lab: 0 passed, 0 failed, 1 skipped"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip_all "needs root (the guest's files are assembled with their owners)"
for tool in qemu-system-x86_64 busybox dpkg-deb openssl; do
  command -v "$tool" >/dev/null || skip_all "$tool is not installed (scripts/setup installs it)"
done
for f in src/lanshu-cli src/lanshud src/lanshu-report.so; do
  [ -e "$build/$f" ] || skip_all "$build/$f is not built"
done
bash "$here/guest_packages.sh" fetch "$cache" >/dev/null || skip_all "the guest's packages are not in $cache"
kernel_deb=$(ls "$cache"/linux-image-*-amd64_*.deb 2>/dev/null | sort -V | tail -n 1)
[ -n "$kernel_deb" ] || skip_all "no kernel package in $cache"

work=$(mktemp -d /tmp/lanshu-lab-XXXXXX)
cleanup() { [ "${LANSHU_LAB_KEEP:-0}" = 1 ] && echo "lab: work folder kept: $work" >&2 || rm -rf "$work"; }
trap cleanup EXIT
root=$work/root
mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,run,tmp,var,lab,usr/bin,usr/sbin,usr/lib,lib64}
ln -s ../run "$root/var/run"
mkdir -p "$root/var/lock" "$root/var/log"

# ---- kernel and the modules the links need ----
kx=$work/kernel
mkdir -p "$kx"
dpkg-deb -x "$kernel_deb" "$kx"
kver=$(ls "$kx/lib/modules")
mods=$kx/lib/modules/$kver
mkdir -p "$root/lib/modules/$kver/kernel/drivers/net"
cp "$mods"/modules.builtin "$mods"/modules.order "$root/lib/modules/$kver/"
for d in net/xfrm net/ipv4 net/ipv6 net/l2tp net/key crypto lib arch drivers/net/ppp drivers/net/slip; do
  [ -d "$mods/kernel/$d" ] || continue
  mkdir -p "$root/lib/modules/$kver/kernel/$(dirname "$d")"
  cp -r "$mods/kernel/$d" "$root/lib/modules/$kver/kernel/$d"
done
cp "$mods"/kernel/drivers/net/{veth,tun,dummy}.ko "$root/lib/modules/$kver/kernel/drivers/net/"
busybox depmod -b "$root" "$kver"

# ---- programs, with the libraries they load ----
copy_file() {  # a file of this machine (or of an unpacked package) at its path in the guest
  local src=$1 dest=${2:-$1}
  [ -e "$root$dest" ] && return 0
  mkdir -p "$root$(dirname "$dest")"
  cp -L "$src" "$root$dest"
}
copy_libs() {  # the shared libraries a program or library needs
  local f
  for f in $(LD_LIBRARY_PATH=${extra_libs:-} ldd "$1" 2>/dev/null | grep -o '/[^ ]*' | sort -u); do
    [ -e "$f" ] && copy_file "$f"
  done
}
add_program() {
  copy_file "$1" "${2:-$1}"
  copy_libs "$1"
}
cp /bin/busybox "$root/bin/busybox"
for applet in $("$root/bin/busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
for p in /usr/sbin/pppd /usr/sbin/pptp /usr/sbin/xl2tpd /usr/sbin/swanctl /usr/lib/ipsec/charon /usr/sbin/ip; do
  add_program "$p"
done
for so in /usr/lib/pppd/*/*.so /usr/lib/ipsec/*.so.0 /usr/lib/ipsec/plugins/*.so; do add_program "$so"; done
cp -r /etc/strongswan.d "$root/etc/"
copy_file /etc/strongswan.conf
mkdir -p "$root/etc/ppp" "$root/etc/swanctl"/{conf.d,x509,x509ca,private}
copy_file /etc/ppp/options
copy_file /etc/protocols  # strongSwan names protocols (udp) through it
copy_file /etc/services
# pptpd is not installed here: its Debian package (and libwrap0's) is unpacked for the guest.
px=$work/pptpd
mkdir -p "$px"
for deb in "$cache"/pptpd_*.deb "$cache"/libwrap0_*.deb "$cache"/bcrelay_*.deb; do dpkg-deb -x "$deb" "$px"; done
cp -a "$px/lib/x86_64-linux-gnu/." "$root/lib/x86_64-linux-gnu/" 2>/dev/null ||
  { mkdir -p "$root/usr/lib/x86_64-linux-gnu"; cp -a "$px/usr/lib/x86_64-linux-gnu/." "$root/usr/lib/x86_64-linux-gnu/"; }
extra_libs=$px/lib/x86_64-linux-gnu:$px/usr/lib/x86_64-linux-gnu
for p in "$px"/usr/sbin/*; do add_program "$p" "/usr/sbin/$(basename "$p")"; done
extra_libs=
# The client as a user has it: the command line and the plugin beside it.
mkdir -p "$root/opt/lanshu"
add_program "$build/src/lanshu-cli" /opt/lanshu/lanshu-cli
add_program "$build/src/lanshud" /opt/lanshu/lanshud
add_program "$build/src/lanshu-report.so" /opt/lanshu/lanshu-report.so
# The deployment's service settings (the service's secrets) travel beside the programs.
install -m 600 "$here/../../data/service.ini" "$root/opt/lanshu/service.ini"
# The back end of the whole-job scenario (it says SKIP without it) and a game icon for its catalogue.
if [ -e "$build/backend/lanshu-backend" ]; then
  add_program "$build/backend/lanshu-backend" /opt/lab/lanshu-backend
  install -m 600 "$here/../../data/service.ini" "$root/opt/lab/service.ini"
fi
copy_file /lib64/ld-linux-x86-64.so.2
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\n' >"$root/etc/group"
printf '127.0.0.1 localhost\n' >"$root/etc/hosts"
cp "$here"/guest/* "$root/lab/"
cp "$here/../../backend/demo/icons/xinghai.png" "$root/lab/lab-icon.png"
# A lab certificate authority and the IKEv2 server's certificate (its identity is its address).
pki=$work/pki
mkdir -p "$pki" "$root"/lab/server-swanctl/{x509,x509ca,private}
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=lanshu lab CA" -keyout "$pki/ca.key" \
  -out "$pki/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=10.99.0.2" -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
printf 'subjectAltName=IP:10.99.0.2\nextendedKeyUsage=serverAuth\n' >"$pki/ext"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
  -extfile "$pki/ext" -out "$pki/server.pem" 2>/dev/null
cp "$pki/ca.pem" "$root/lab/server-swanctl/x509ca/"
cp "$pki/server.pem" "$root/lab/server-swanctl/x509/"
cp "$pki/server.key" "$root/lab/server-swanctl/private/"
cp "$pki/ca.pem" "$root/etc/swanctl/x509ca/lanshu-lab-ca.pem"  # the client trusts it as a system authority
chmod +x "$root/lab/init" "$root/lab/scenarios.sh"
ln -s lab/init "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$work/initrd.gz"

# ---- boot: the guest's console is this script's output; no network device at all ----
start=$(date +%s)
set +e
timeout "${LANSHU_LAB_TIMEOUT:-1200}" qemu-system-x86_64 -machine q35,accel=tcg -cpu max -smp 2 -m 1024 \
  -nographic -no-reboot -nic none -monitor none -serial stdio \
  -kernel "$kx/boot/vmlinuz-$kver" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init lab.only=${LANSHU_LAB_ONLY:-}" </dev/null >"$work/console.log" 2>&1
qemu_rc=$?
set -e
tr -d '\r' <"$work/console.log" | grep -E '^(PASS|FAIL|SKIP|INFO) ' || true
pass=$(tr -d '\r' <"$work/console.log" | grep -c '^PASS ' || true)
fail=$(tr -d '\r' <"$work/console.log" | grep -c '^FAIL ' || true)
skipped=$(tr -d '\r' <"$work/console.log" | grep -c '^SKIP ' || true)
if ! tr -d '\r' <"$work/console.log" | grep -q '^LAB DONE'; then
  echo "FAIL lab: the guest did not finish (qemu exit $qemu_rc); the end of its console:"
  tail -n 40 "$work/console.log" | sed 's/^/  | /'
  fail=$((fail + 1))
fi
if [ "$fail" -gt 0 ] && [ "${LANSHU_LAB_VERBOSE:-0}" = 1 ]; then sed 's/^/  | /' "$work/console.log"; fi
echo "lab: run time $(($(date +%s) - start)) s"
echo "lab: $pass passed, $fail failed, $skipped skipped"
[ "$fail" -eq 0 ]
