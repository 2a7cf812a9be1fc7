# L2TP scenarios of the lab (sourced by scenarios.sh): without IPsec (the IPsec repair's setting),
# then L2TP/IPsec with a pre-shared key (strategy 3) through the kernel's own IPsec.
mkdir -p /etc/xl2tpd /root/.config/lanshu /root/.local/state/lanshu
cat >/etc/xl2tpd/lns.conf <<'CONF'
[global]
listen-addr = 10.99.0.2
[lns default]
ip range = 10.8.1.7-10.8.1.9
local ip = 10.8.1.1
require chap = yes
refuse pap = yes
require authentication = yes
name = l2tpd
pppoptfile = /etc/ppp/lns-options
length bit = yes
CONF
cat >/etc/ppp/lns-options <<'CONF'
name l2tpd
refuse-pap
refuse-chap
refuse-mschap
require-mschap-v2
nodefaultroute
nobsdcomp
nodeflate
lcp-echo-interval 5
lcp-echo-failure 3
CONF
SV /usr/sbin/xl2tpd -D -c /etc/xl2tpd/lns.conf -C /run/xl2tpd/lns-control -p /run/xl2tpd/lns.pid </dev/null >/dev/null 2>&1 &
LNS=$!
L2TP_STATES_END="连接成功/"

# l2tp_link NAME OUTFILE: the checks of a connected L2TP link, then its hang-up
l2tp_link() {
  if C $IP -4 -o addr show dev lanshu | grep -q 'inet 10.8.1.7 peer 10.8.1.1/32'; then
    pass "$1: interface lanshu has the negotiated address 10.8.1.7"
  else
    fail "$1: interface lanshu has the negotiated address 10.8.1.7"
    info "$(C $IP -4 -o addr show 2>&1 | tr '\n' ' ')"
  fi
  check "$1: ping through the tunnel" C ping -c 2 -W 5 10.8.1.1
  check "$1: tunnel-address names the tunnel's address" sh -c "$IP netns exec client $CLI tunnel-address | grep -qx 10.8.1.7"
  C $CLI dial --server $SERVER --user player --strategy 3 --password-file /lab/pw --key-file /lab/psk </dev/null >/tmp/l2 2>&1
  if grep -q '端口已经打开' /tmp/l2; then pass "$1: a second dial while connected is refused (602)"; else
    fail "$1: a second dial while connected is refused (602)"
    info "$(tr '\n' ' ' </tmp/l2)"
  fi
  check "$1: the first link stays up" C ping -c 1 -W 5 10.8.1.1
  check "$1: hangup" C $CLI hangup
  check "$1: the dialling process sees the link go and ends" wait_gone $DIAL 30
  check "$1: the interface is gone" wait_no_interface 10
}

S=l2tp-without-ipsec
if want l2tp; then
printf '[l2tp]\nlegacyciphers=0\nipsec=0\n' >/root/.config/lanshu/tunnel.ini
: >/root/.local/state/lanshu/lanshu.log
dial /tmp/l1 3 /lab/pw --key-file /lab/psk
if wait_line /tmp/l1 90 '^connected'; then
  pass "dial connects"
  check "the log warns that the link is unencrypted" grep -q 'without IPsec.*unencrypted' /root/.local/state/lanshu/lanshu.log
  check "no IKE step: no SA in the kernel" sh -c "[ -z \"\$($IP netns exec client $IP xfrm state)\" ]"
  l2tp_link "without IPsec" /tmp/l1
else
  fail "dial connects"
  info "$(tr '\n' ' ' </tmp/l1)"
  kill $DIAL 2>/dev/null
fi

fi

# The server's strongSwan: L2TP/IPsec (IKEv1, PSK, transport mode) and IKEv2 (certificate of a lab
# authority, EAP-MSCHAPv2, addresses from a pool). It gets a /run of its own: charon's control
# socket and pid file have fixed paths, and the client's charon (started by lanshu-cli) uses those.
start_server_charon() {
  [ -n "${SERVER_CHARON:-}" ] && return 0
  SERVER_CHARON=1
  cat >/lab/server-swanctl/strongswan.conf <<'CONF'
charon {
  install_dns = no
  plugins {
    include /etc/strongswan.d/charon/*.conf
    resolve { load = no }
    kernel-libipsec { load = no }
  }
}
CONF
  cat >/lab/server-swanctl/swanctl.conf <<'CONF'
connections {
  l2tp {
    version = 1
    local_addrs = 10.99.0.2
    proposals = aes256-sha256-modp2048
    local { auth = psk }
    remote { auth = psk }
    children {
      l2tp {
        mode = transport
        local_ts = dynamic[udp/1701]
        remote_ts = dynamic[udp]
        esp_proposals = aes256-sha256
      }
    }
  }
  legacy {
    version = 1
    local_addrs = 10.99.0.3
    proposals = 3des-sha1-modp1024
    local { auth = psk }
    remote { auth = psk }
    children {
      legacy {
        mode = transport
        local_ts = dynamic[udp/1701]
        remote_ts = dynamic[udp]
        esp_proposals = 3des-sha1
      }
    }
  }
  ikev2 {
    version = 2
    local_addrs = 10.99.0.2
    pools = lab-pool
    send_certreq = no
    local {
      auth = pubkey
      certs = server.pem
      id = 10.99.0.2
    }
    remote {
      auth = eap-mschapv2
      eap_id = %any
    }
    children {
      ikev2 {
        local_ts = 10.77.0.0/24
      }
    }
  }
}
pools {
  lab-pool { addrs = 10.8.2.7/32 }
}
secrets {
  ike-lab { secret = "lab-psk-key" }
  eap-player {
    id = player
    secret = "s3cret pass"
  }
  eap-netplayer {
    id = netplayer
    secret = "lab-psk-key"
  }
}
CONF
  SV $IP route add 10.8.2.0/24 via 10.99.0.1  # the pool's addresses are behind the client's link
  SV sh -c 'mount -t tmpfs server-run /run &&
    STRONGSWAN_CONF=/lab/server-swanctl/strongswan.conf /usr/lib/ipsec/charon >/tmp/server-charon.log 2>&1 &
    n=0; while [ $n -lt 100 ] && [ ! -S /run/charon.vici ]; do sleep 0.1; n=$((n+1)); done
    /usr/sbin/swanctl --load-all --noprompt --file /lab/server-swanctl/swanctl.conf' >/tmp/server-swanctl.log 2>&1
  if grep -q "loaded connection 'l2tp'" /tmp/server-swanctl.log && grep -q "loaded connection 'ikev2'" /tmp/server-swanctl.log; then
    pass "the server's IKE daemon loads its connections"
  else
    fail "the server's IKE daemon loads its connections"
    sed 's/^/INFO server: /' /tmp/server-swanctl.log /tmp/server-charon.log | tail -n 20
  fi
}

S=l2tp-ipsec-psk
if want l2tp-ipsec; then
rm -f /root/.config/lanshu/tunnel.ini
start_server_charon
: >/root/.local/state/lanshu/lanshu.log
dial /tmp/l3 3 /lab/pw --key-file /lab/psk
if wait_line /tmp/l3 120 '^connected'; then
  pass "dial connects"
  check "ESP in transport mode in the kernel" sh -c "$IP netns exec client $IP xfrm state | grep -q 'mode transport'"
  check "charon runs ESP in the kernel, not in user space" sh -c "! grep -q 'ESP in user space' /root/.local/state/lanshu/lanshu.log && ! $IP netns exec client $IP link show ipsec0"
  l2tp_link "L2TP/IPsec" /tmp/l3
  check "the IPsec SA is gone after the hang-up" sh -c "[ -z \"\$($IP netns exec client $IP xfrm state)\" ]"
else
  fail "dial connects"
  info "$(tr '\n' ' ' </tmp/l3)"
  tail -n 30 /root/.local/state/lanshu/lanshu.log | sed 's/^/INFO log: /'
  kill $DIAL 2>/dev/null
fi

fi

# A server that knows only 3DES, SHA-1 and MODP-1024: 789 until the repair's first setting allows them.
S=l2tp-legacy-ciphers
if want l2tp-legacy; then
rm -f /root/.config/lanshu/tunnel.ini
start_server_charon
SV $IP addr add 10.99.0.3/24 dev veth-s
sed -e 's/^listen-addr = .*/listen-addr = 10.99.0.3/' -e 's/10\.8\.1\./10.8.3./g' /etc/xl2tpd/lns.conf >/etc/xl2tpd/lns-legacy.conf
SV /usr/sbin/xl2tpd -D -c /etc/xl2tpd/lns-legacy.conf -C /run/xl2tpd/legacy-control -p /run/xl2tpd/legacy.pid </dev/null >/dev/null 2>&1 &
LEGACY_LNS=$!
$IP netns exec client $CLI dial --server 10.99.0.3 --user player --strategy 3 --password-file /lab/pw --key-file /lab/psk \
  </dev/null >/tmp/g1 2>&1
if grep -q '^failed	789|' /tmp/g1; then pass "without the setting: 789 (no proposal chosen)"; else
  fail "without the setting: 789 (no proposal chosen)"
  info "$(tr '\n' ' ' </tmp/g1)"
fi
printf '[l2tp]\nlegacyciphers=1\nipsec=1\n' >/root/.config/lanshu/tunnel.ini
$IP netns exec client $CLI dial --server 10.99.0.3 --user player --strategy 3 --password-file /lab/pw --key-file /lab/psk \
  </dev/null >/tmp/g2 2>&1 &
DIAL=$!
if wait_line /tmp/g2 120 '^connected'; then
  pass "with legacyciphers=1 the dial connects"
  check "3DES in the kernel's SA" sh -c "$IP netns exec client $IP xfrm state | grep -q 'des3_ede'"
  check "ping through the tunnel" C ping -c 2 -W 5 10.8.3.1
  check "hangup" C $CLI hangup
  check "the dialling process sees the link go and ends" wait_gone $DIAL 30
else
  fail "with legacyciphers=1 the dial connects"
  info "$(tr '\n' ' ' </tmp/g2)"
  kill $DIAL 2>/dev/null
fi
rm -f /root/.config/lanshu/tunnel.ini
kill $LEGACY_LNS 2>/dev/null
fi

S=ikev2-eap
if want ikev2; then
start_server_charon
dial /tmp/k1 7 /lab/badpw
wait_gone $DIAL 120
if grep -q '^failed	691|' /tmp/k1; then pass "a wrong EAP password gives 691"; else
  fail "a wrong EAP password gives 691"
  info "$(tr '\n' ' ' </tmp/k1)"
fi
: >/root/.local/state/lanshu/lanshu.log
dial /tmp/k2 7 /lab/pw
if wait_line /tmp/k2 120 '^connected'; then
  pass "dial connects (server checked against the lab authority)"
  check "ESP in tunnel mode in the kernel" sh -c "$IP netns exec client $IP xfrm state | grep -q 'mode tunnel'"
  check "the XFRM interface lanshu is up with the SAs' interface id" \
    sh -c "$IP netns exec client $IP -d link show lanshu | grep -q 'xfrm.*if_id 0x6c73' && $IP netns exec client $IP xfrm state | grep -q 'if_id 0x6c73'"
  check "the policies carry the interface id (route-based)" \
    sh -c "$IP netns exec client $IP xfrm policy | grep -q 'if_id 0x6c73'"
  check "the virtual address from the server's pool is on lanshu" \
    sh -c "$IP netns exec client $IP -4 -o addr show dev lanshu | grep -q 'inet 10.8.2.7/32'"
  check "tunnel-address names the virtual address" sh -c "$IP netns exec client $CLI tunnel-address | grep -qx 10.8.2.7"
  check "the server's block is routed into lanshu" \
    sh -c "$IP netns exec client $IP route show 10.77.0.0/24 | grep -q 'dev lanshu'"
  check "a host behind the server answers through the tunnel" C ping -c 2 -W 5 10.77.0.1
  C $CLI dial --server $SERVER --user player --strategy 7 --password-file /lab/pw </dev/null >/tmp/k3 2>&1
  if grep -q '端口已经打开' /tmp/k3; then pass "a second dial while connected is refused (602)"; else
    fail "a second dial while connected is refused (602)"
    info "$(tr '\n' ' ' </tmp/k3)"
  fi
  check "the first link stays up" C ping -c 1 -W 5 10.77.0.1
  check "hangup" C $CLI hangup
  check "the dialling process sees the link go and ends" wait_gone $DIAL 30
  check "the dial printed the disconnection" grep -q '^idle	断开连接' /tmp/k2
  check "the interface is gone" wait_no_interface 10
  check "the IPsec SA is gone after the hang-up" sh -c "[ -z \"\$($IP netns exec client $IP xfrm state)\" ]"
  # charon's own IKE sockets keep their "socket" policies while it runs; a link's are "dir" ones.
  if ! C $IP xfrm policy | grep -q ' dir '; then pass "no IPsec policy of the link is left after the hang-up"; else
    fail "no IPsec policy of the link is left after the hang-up"
    info "$(C $IP xfrm policy | tr '\n' ' ')"
  fi
  # A lost link: the interface goes under the dial, which notices, ends the SA and says so.
  dial /tmp/k4 7 /lab/pw
  if wait_line /tmp/k4 120 '^connected'; then
    C $IP link del lanshu
    if wait_gone $DIAL 30 && grep -q '^idle	断开连接' /tmp/k4; then pass "the interface removed: the lost link is reported"; else
      fail "the interface removed: the lost link is reported"
      info "$(tr '\n' ' ' </tmp/k4)"
      kill $DIAL 2>/dev/null
    fi
    check "the lost link leaves no SA" sh -c "[ -z \"\$($IP netns exec client $IP xfrm state)\" ]"
  else
    fail "the interface removed: the lost link is reported"
    info "$(tr '\n' ' ' </tmp/k4)"
    kill $DIAL 2>/dev/null
  fi
else
  fail "dial connects (server checked against the lab authority)"
  info "$(tr '\n' ' ' </tmp/k2)"
  tail -n 30 /root/.local/state/lanshu/lanshu.log | sed 's/^/INFO log: /'
  kill $DIAL 2>/dev/null
fi
fi
kill $LNS 2>/dev/null
