#!/usr/bin/env bash
# The Debian package, checked as a user and a Debian maintainer would:
#   1. lintian: no error (its warnings are printed; the README's packaging section says why each stays);
#   2. systemd-analyze verify on the service's units;
#   3. in a clean Debian 12 (tests/package/clean_root.sh, made by scripts/setup), inside a network
#      namespace of this test with the demo back end: `apt-get install ./lanshu_*.deb` pulls what it
#      needs; as an unprivileged member of the group, `lanshu-cli --version`, `lanshu-cli games` and
#      `lanshu-cli status` (through lanshud started by hand: no systemd there) work; `apt-get remove`
#      then `apt-get purge` leave no file of ours behind (file lists before and after, as piuparts
#      compares them).
#
# usage: package_test.sh SOURCE_DIR BACKEND_BINARY [DEB]   (DEB default: build/package/out/lanshu_*.deb)
# Exits 77 (skipped) when the package, root, mmdebstrap's clean system or namespaces are missing.
set -euo pipefail
src=$1
backend=$2
deb=${3:-$(ls "$src"/build/package/out/lanshu_*_amd64.deb 2>/dev/null | tail -n 1)}
clean=/var/cache/lanshu-package/bookworm-root.tar
skip() { echo "SKIP: $*"; exit 77; }
[ -n "$deb" ] && [ -f "$deb" ] || skip "no package: build it with bash scripts/package"
[ "$(id -u)" = 0 ] || skip "needs root (a chroot and a network namespace)"
[ -f "$clean" ] || skip "no clean Debian 12: bash tests/package/clean_root.sh prepare (scripts/setup does)"
command -v lintian >/dev/null || skip "lintian is not installed (scripts/setup)"

fail() { echo "FAIL: $*"; exit 1; }
deb=$(readlink -f "$deb")
echo "== lintian $(basename "$deb")"
lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -n "$lint" ] && echo "$lint"
if grep -q '^E: ' <<<"$lint"; then fail "lintian reports errors"; fi
echo "lintian: no errors ($(grep -c '^W: ' <<<"$lint" || true) warnings)"

work=$(mktemp -d /tmp/lanshu-package-XXXXXX)
ns="lt-pkg-$$"
cleanup() {
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== systemd-analyze verify"
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
units=$(find "$work/unpacked/lib/systemd/system" -name 'lanshud.*' 2>/dev/null | sort)
[ -n "$units" ] || fail "the package has no lanshud unit"
# The units name /usr/sbin/lanshud: verified against the package's own tree.
for unit in $units; do
  sed "s|/usr/sbin/lanshud|$work/unpacked/usr/sbin/lanshud|g" "$unit" >"$work/$(basename "$unit")"
done
SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$work"/lanshud.* || fail "systemd-analyze verify"
echo "units: verified"

echo "== a clean Debian 12"
root="$work/root"
mkdir -p "$root"
tar -C "$root" -xf "$clean"
cp "$deb" "$root/tmp/"
ip netns add "$ns"
ip -n "$ns" link set lo up
# In the chroot, with /proc and /dev of a mount namespace of its own, and the test's network namespace.
in_root() { ip netns exec "$ns" unshare --mount --propagation private sh -c \
  'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && exec chroot "$0" "$@"' "$root" "$@"; }
# Everything the file lists leave out: what apt, dpkg, logs, the kernel and the users' homes write.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o -path ./run \
     -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./home \
     -o -path ./root -o -path ./var/lib/systemd/deb-systemd-helper-enabled \
     -o -path ./var/lib/systemd/deb-systemd-helper-masked \) -prune -o -print | sort) >"$1"
}
export DEBIAN_FRONTEND=noninteractive
apt_offline=(-o Acquire::Retries=0 -o Acquire::http::Proxy=http://127.0.0.1:9/ -o APT::Sandbox::User=root)

echo "-- apt-get install ./$(basename "$deb") (first: pulls its dependencies)"
apt_install_deb() { in_root sh -c 'cd /tmp && exec apt-get install -y -q "$@" "./$0"' "$(basename "$deb")" "${apt_offline[@]}"; }
apt_install_deb >"$work/install1.log" 2>&1 ||
  { cat "$work/install1.log"; fail "apt-get install of the package"; }
grep -E '^(Setting up|Unpacking) ' "$work/install1.log" | wc -l | xargs echo "packages set up or unpacked:"
in_root apt-get purge -y -q "${apt_offline[@]}" lanshu >/dev/null 2>&1 || fail "the first purge"
getent_group=$(in_root getent group lanshu || true)
[ -n "$getent_group" ] || fail "the install did not create the group lanshu"
in_root useradd -m -G lanshu tester
in_root useradd -m outsider
snapshot "$work/before.txt"

echo "-- install again, and use it"
apt_install_deb >"$work/install2.log" 2>&1 ||
  { cat "$work/install2.log"; fail "the second install"; }
mode=$(in_root stat -c '%a %U:%G' /etc/lanshu/service.ini)
[ "$mode" = "640 root:lanshu" ] || fail "/etc/lanshu/service.ini is $mode, not 640 root:lanshu"
# The package's build speaks https to its back end by default; this deployment is the demo's, on
# the namespace's loopback over http, as its administrator would say in the configuration.
in_root sh -c 'printf "scheme=http\n" >>/etc/lanshu/service.ini'
# The demo back end on the namespace's loopback, where /etc/lanshu/service.ini points.
"$backend" publish "$src/backend/demo" "$work/tree" --base-url http://127.0.0.1:18080 >/dev/null
ip netns exec "$ns" "$backend" serve --dir "$work/tree" --port 18080 --bind 127.0.0.1 >"$work/backend.log" 2>&1 &
in_root sh -c 'mkdir -p /run/lanshu && exec /usr/sbin/lanshud >/var/log/lanshud.log 2>&1' &
for _ in $(seq 50); do [ -S "$root/run/lanshu/lanshud.sock" ] && break; sleep 0.1; done
[ -S "$root/run/lanshu/lanshud.sock" ] || { cat "$root/var/log/lanshud.log"; fail "lanshud did not open its socket"; }
as_user() { local user=$1; shift; in_root setpriv --reuid "$user" --regid "$user" --init-groups \
  env -i HOME="/home/$user" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
version=$(as_user tester lanshu-cli --version) || fail "lanshu-cli --version"
echo "lanshu-cli --version: $version"
grep -q "$(dpkg-deb -f "$deb" Version)" <<<"$version" || fail "the version is not the package's"
games=$(as_user tester lanshu-cli games 2>&1) || { echo "$games"; fail "lanshu-cli games"; }
echo "lanshu-cli games: $(wc -l <<<"$games") lines"
as_user tester lanshu-cli status || fail "lanshu-cli status through lanshud"
if out=$(as_user outsider lanshu-cli status 2>&1); then fail "a user outside the group was served: $out"; fi
grep -q "lanshu" <<<"$out" || fail "the refusal does not say how to be admitted: $out"
echo "outside the group: $out"
in_root sh -c 'kill $(pidof lanshud)'
for _ in $(seq 50); do pidof lanshud >/dev/null 2>&1 || break; sleep 0.1; done

echo "-- apt-get remove, then purge"
in_root apt-get remove -y -q "${apt_offline[@]}" lanshu >/dev/null 2>&1 || fail "apt-get remove"
[ -f "$root/etc/lanshu/service.ini" ] || fail "remove took the configuration (only purge may)"
in_root apt-get purge -y -q "${apt_offline[@]}" lanshu >/dev/null 2>&1 || fail "apt-get purge"
snapshot "$work/after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt"; then fail "files left behind or removed by the package"; fi
left=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./home -o -path ./tmp -o -path ./var/cache \
  -o -path ./var/lib/dpkg -o -path ./var/log \) -prune -o -iname '*lanshu*' -print)
[ -z "$left" ] || fail "left behind: $left"
echo "PASS: installed, used and purged without a trace"
