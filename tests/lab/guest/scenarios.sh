#!/bin/sh
# The lab's scenarios, run by the guest's init. The client side uses lanshu-cli as a user does;
# the server side runs pptpd, xl2tpd and strongSwan. One line per check: PASS|FAIL|SKIP scenario: check.
IP=/usr/sbin/ip  # iproute2 (busybox's own ip applet knows no netns)
CLI=/opt/lanshu/lanshu-cli
SERVER=10.99.0.2
export HOME=/root ASAN_OPTIONS=detect_leaks=0
mkdir -p /root /run/xl2tpd
S=setup
set -m  # job control: background dials keep SIGINT, as a Ctrl-C needs
case $- in *m*) ;; *) echo "INFO setup: no job control: background dials ignore SIGINT" ;; esac

pass() { echo "PASS $S: $1"; }
fail() { echo "FAIL $S: $1"; }
skip() { echo "SKIP $S: $1"; }
info() { echo "INFO $S: $1"; }
check() {  # check DESCRIPTION COMMAND...
  d=$1
  shift
  if "$@" >/dev/null 2>&1; then pass "$d"; else fail "$d"; fi
}
C() { $IP netns exec client "$@"; }
SV() { $IP netns exec server "$@"; }
# waits up to $2 seconds for a line matching $3 in file $1
wait_line() {
  n=0
  while [ $n -lt $(($2 * 5)) ]; do
    grep -q "$3" "$1" 2>/dev/null && return 0
    sleep 0.2
    n=$((n + 1))
  done
  return 1
}
wait_gone() {  # pid seconds
  n=0
  while [ $n -lt $(($2 * 5)) ]; do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.2
    n=$((n + 1))
  done
  return 1
}
no_interface() { ! C $IP link show lanshu >/dev/null 2>&1; }
wait_no_interface() {
  n=0
  while [ $n -lt $(($1 * 5)) ]; do
    no_interface && return 0
    sleep 0.2
    n=$((n + 1))
  done
  return 1
}
states() { cut -f2 "$1" | tr '\n' '/'; }
# The service in the client namespace, as the sessions of lanshu-cli accelerate and network reach it.
# Its configuration is its own (the game dial's password: $1); its tunnel settings and remembered
# protocols live in its state folder, its log in $LANSHUD_LOG.
LANSHUD_STATE=/run/lanshud-lab/state/
LANSHUD_LOG=/tmp/lanshud.log
start_lanshud() {
  mkdir -p /tmp/lanshud-conf
  printf '[service]\ngamedialpassword=%s\n[daemon]\ngroup=0\n' "$1" >/tmp/lanshud-conf/service.ini
  chmod 600 /tmp/lanshud-conf/service.ini
  : >$LANSHUD_LOG
  C /opt/lanshu/lanshud --config /tmp/lanshud-conf/ --socket /run/lanshud-lab/lanshud.sock --state $LANSHUD_STATE \
    </dev/null >>$LANSHUD_LOG 2>&1 &
  LANSHUD=$!
  export LANSHU_SOCKET=/run/lanshud-lab/lanshud.sock
  n=0
  while [ $n -lt 50 ]; do
    [ -S $LANSHU_SOCKET ] && return 0
    sleep 0.2
    n=$((n + 1))
  done
  return 1
}
stop_lanshud() {
  # $LANSHUD is the `ip netns exec` that started it: the service is found by its name.
  pid=$(pidof lanshud)
  [ -n "$pid" ] && kill -TERM $pid 2>/dev/null
  [ -n "$pid" ] && wait_gone $pid 30
  wait_gone $LANSHUD 10
}

# ---- two namespaces joined by a veth pair ----
$IP netns add server
$IP netns add client
$IP link add veth-c type veth peer name veth-s
$IP link set veth-c netns client
$IP link set veth-s netns server
C $IP link set lo up
C $IP addr add 10.99.0.1/24 dev veth-c
C $IP link set veth-c up
SV $IP link set lo up
SV $IP addr add $SERVER/24 dev veth-s
SV $IP link set veth-s up
SV $IP link add lab0 type dummy
SV $IP addr add 10.77.0.1/24 dev lab0
SV $IP link set lab0 up
check "the namespaces reach each other" C ping -c 1 -W 5 $SERVER

printf 's3cret pass' >/lab/pw
printf 'wrong pass' >/lab/badpw
printf 'lab-psk-key' >/lab/psk
chmod 600 /lab/pw /lab/badpw /lab/psk
cat >/etc/ppp/chap-secrets <<'SECRETS'
player * "s3cret pass" *
SECRETS
chmod 600 /etc/ppp/chap-secrets

# ---- PPTP ----
cat >/etc/pptpd.conf <<'CONF'
option /etc/ppp/pptpd-options
localip 10.8.0.1
remoteip 10.8.0.7-9
CONF
cat >/etc/ppp/pptpd-options <<'CONF'
name pptpd
refuse-pap
refuse-chap
refuse-mschap
require-mschap-v2
require-mppe-128
nodefaultroute
nobsdcomp
nodeflate
novj
novjccomp
lcp-echo-interval 5
lcp-echo-failure 3
CONF
start_pptpd() {
  SV /usr/sbin/pptpd -f -c /etc/pptpd.conf >/dev/null 2>&1 &
  PPTPD=$!
  n=0
  while [ $n -lt 50 ] && ! SV netstat -ltn 2>/dev/null | grep -q ':1723 '; do sleep 0.2; n=$((n + 1)); done
}
# The server side of the link: every process but the client's pppd and pptp.
server_side_pids() {
  for p in $(pidof pptpctrl) $(pidof pptpd); do echo $p; done
  for p in $(pidof pppd); do
    grep -q '^PPid:' /proc/$p/status 2>/dev/null || continue
    parent=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$p/status)
    [ "$(cat /proc/$parent/comm 2>/dev/null)" = pptpctrl ] && echo $p
  done
}
# dial OUT STRATEGY PASSWORDFILE [extra args]: lanshu-cli dial in the client namespace, in the background
dial() {
  out=$1
  strategy=$2
  pw=$3
  shift 3
  : >"$out"
  # A simple command (no shell function) in the background: $! is lanshu-cli itself, since
  # `ip netns exec` replaces itself with it, so signals sent to $DIAL reach the dial.
  $IP netns exec client $CLI dial --server $SERVER --user player --strategy "$strategy" --password-file "$pw" "$@" \
    </dev/null >"$out" 2>&1 &
  DIAL=$!
}
PPTP_STATES="正在打开端口/端口打开/正在连接设备/设备已连接上/所有设备已连接上/开始认证/认证通过/连接中请等待.../连接中请等待.../连接中请等待.../连接成功/"

# LANSHU_LAB_ONLY of the host (kernel argument lab.only=a,b) runs only the named scenarios.
ONLY=$(sed -n 's/.*lab\.only=\([a-z0-9,-]*\).*/\1/p' /proc/cmdline)
want() { [ -z "$ONLY" ] || echo ",$ONLY," | grep -q ",$1,"; }

S=pptp
if want pptp; then
start_pptpd
dial /tmp/d1 1 /lab/pw
if wait_line /tmp/d1 90 '^connected'; then
  if [ "$(states /tmp/d1)" = "$PPTP_STATES" ]; then pass "dial reports the states in order and connects"; else
    fail "dial reports the states in order and connects"
    info "states: $(states /tmp/d1)"
  fi
  if C $IP -4 -o addr show dev lanshu | grep -q 'inet 10.8.0.7 peer 10.8.0.1/32'; then
    pass "interface lanshu has the negotiated address 10.8.0.7"
  else
    fail "interface lanshu has the negotiated address 10.8.0.7"
    info "$(C $IP -4 -o addr show 2>&1 | tr '\n' ' ')"
  fi
  check "MPPE is on" grep -q 'MPPE 128-bit' /root/.local/state/lanshu/lanshu.log
  check "ping through the tunnel" C ping -c 2 -W 5 10.8.0.1
  check "tunnel-address names the tunnel's address" sh -c "$IP netns exec client $CLI tunnel-address | grep -qx 10.8.0.7"
  index=$(C cat /sys/class/net/lanshu/ifindex 2>/dev/null)
  printf 'add 10.77.0.0 mask 255.255.255.0 10.8.0.7 METRIC default IF %s' "$index" >/tmp/route-add.ini
  printf 'delete 10.77.0.0 mask 255.255.255.0 10.8.0.7 METRIC default IF %s' "$index" >/tmp/route-del.ini
  check "routes apply of a filled route file" C $CLI routes apply /tmp/route-add.ini
  check "the route goes through the tunnel" sh -c "$IP netns exec client $IP route show 10.77.0.0/24 | grep -q 'dev lanshu'"
  check "a host behind the server answers through that route" C ping -c 2 -W 5 10.77.0.1
  check "routes apply of the delete file" C $CLI routes apply /tmp/route-del.ini
  check "the route is gone" sh -c "[ -z \"\$($IP netns exec client $IP route show 10.77.0.0/24)\" ]"
  # A second dial while connected: refused with 602, nothing started, the first link stays.
  C $CLI dial --server $SERVER --user player --strategy 1 --password-file /lab/pw >/tmp/d2 2>&1
  rc=$?
  if [ $rc -ne 0 ] && grep -q '端口已经打开' /tmp/d2; then pass "a second dial while connected is refused (602)"; else
    fail "a second dial while connected is refused (602)"
    info "exit $rc: $(tr '\n' ' ' </tmp/d2)"
  fi
  sleep 2
  check "the first link stays up after the refused dial" C ping -c 2 -W 5 10.8.0.1
  check "the first dial is still connected" kill -0 $DIAL
  check "hangup" C $CLI hangup
  check "the dialling process sees the link go and ends" wait_gone $DIAL 20
  check "the dial printed the disconnection" grep -q '^idle	断开连接' /tmp/d1
  check "the interface is gone" wait_no_interface 10
else
  fail "dial reports the states in order and connects"
  info "$(tr '\n' ' ' </tmp/d1)"
  kill $DIAL 2>/dev/null
fi

for sig in INT TERM; do
  dial /tmp/d3 1 /lab/pw
  if wait_line /tmp/d3 90 '^connected'; then
    kill -$sig $DIAL
    if wait_gone $DIAL 20 && wait $DIAL; then pass "SIG$sig ends a connected dial cleanly (exit 0)"; else
      fail "SIG$sig ends a connected dial cleanly (exit 0)"
      info "$(tr '\n' ' ' </tmp/d3)"
    fi
    check "SIG$sig: the interface is gone" wait_no_interface 10
  else
    fail "SIG$sig ends a connected dial cleanly (exit 0)"
    info "$(tr '\n' ' ' </tmp/d3)"
  fi
done

dial /tmp/d4 1 /lab/badpw
wait_gone $DIAL 90
if grep -q '^failed	691|' /tmp/d4; then pass "wrong password gives 691"; else
  fail "wrong password gives 691"
  info "$(tr '\n' ' ' </tmp/d4)"
fi

kill $(server_side_pids) 2>/dev/null
sleep 1
dial /tmp/d5 1 /lab/pw
wait_gone $DIAL 90
if grep -q '^failed	800|' /tmp/d5; then pass "a server that does not listen gives 800"; else
  fail "a server that does not listen gives 800"
  info "$(tr '\n' ' ' </tmp/d5)"
fi

start_pptpd
dial /tmp/d6 1 /lab/pw
if wait_line /tmp/d6 90 '^connected'; then
  kill -9 $(server_side_pids) 2>/dev/null
  if wait_gone $DIAL 60 && grep -q '^idle	断开连接' /tmp/d6; then pass "server killed: the lost link is reported"; else
    fail "server killed: the lost link is reported"
    info "$(tr '\n' ' ' </tmp/d6)"
    kill $DIAL 2>/dev/null
  fi
else
  fail "server killed: the lost link is reported"
  info "$(tr '\n' ' ' </tmp/d6)"
fi
wait_no_interface 10

start_pptpd
dial /tmp/d7 1 /lab/pw
if wait_line /tmp/d7 90 '^connected'; then
  # The server goes quiet without closing anything: only the client's LCP echoes can tell.
  kill -STOP $(server_side_pids) 2>/dev/null
  if wait_gone $DIAL 90 && grep -q '^idle	断开连接' /tmp/d7; then
    pass "link cut silently: the lost link is reported after the echo failures"
  else
    fail "link cut silently: the lost link is reported after the echo failures"
    info "$(tr '\n' ' ' </tmp/d7)"
    kill $DIAL 2>/dev/null
  fi
  kill -9 $(server_side_pids) 2>/dev/null
  kill -CONT $(server_side_pids) 2>/dev/null
else
  fail "link cut silently: the lost link is reported after the echo failures"
fi
wait_no_interface 10
kill -9 $(server_side_pids) 2>/dev/null
fi

. /lab/l2tp.sh
. /lab/accelerate.sh
. /lab/network.sh
