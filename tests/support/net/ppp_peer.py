#!/usr/bin/env python3
"""A user-space PPPoE access concentrator and PPP peer for the board's tests.

The kernel of the test machines has no PPP, so pppd cannot run: this peer speaks PPPoE discovery,
LCP, PAP or CHAP-MD5 and IPCP itself on a raw socket, answers DNS queries that arrive over the
session (scapy builds the replies), and misbehaves on purpose when a mode asks for it:

  normal           a well-behaved peer
  zero-option      its first LCP Configure-Request carries an option of length 0
  oversize-cookie  its PADO carries a 1000-byte AC-Cookie (the PADR must echo it whole)
  reject-loop      every LCP Configure-Request of the client is Configure-Rejected
  padt-lcp         a PADT as soon as LCP is open
  padt-ipcp        a PADT as soon as IPCP is open
  chap-other       asks for CHAP with another algorithm first (the client must Nak with MD5)
  silent-ipcp      never answers IPCP

Each event is one line in the log (the test reads it); "ready" once the socket is bound.
"""
import argparse
import hashlib
import os
import select
import socket
import struct
import sys
import time

from scapy.layers.dns import DNS, DNSRR
from scapy.layers.inet import IP, UDP

ETH_P_ALL = 0x0003
DISC, SESS = 0x8863, 0x8864
PADI, PADO, PADR, PADS, PADT = 0x09, 0x07, 0x19, 0x65, 0xA7
LCP, PAP, CHAP, IPCP, IPV4 = 0xC021, 0xC023, 0xC223, 0x8021, 0x0021


class Peer:
    def __init__(self, args):
        self.args = args
        self.log = open(args.log, "a", buffering=1)
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.bind((args.ifname, 0))
        self.mac = self.sock.getsockname()[4]
        self.reset()
        self.event("ready")

    def reset(self):
        self.client = None
        self.session = 0
        self.cookie = os.urandom(1000 if self.args.mode == "oversize-cookie" else 16)
        self.ident = 0
        self.lcp_ours_acked = self.lcp_theirs_acked = False
        self.lcp_open = False
        self.lcp_sent = 0
        self.lcp_last = 0.0
        self.zero_sent = False
        self.chap_alg = 0x80 if self.args.mode == "chap-other" else 5
        self.challenge = None
        self.challenge_sent = 0
        self.challenge_last = 0.0
        self.authed = False
        self.ipcp_ours_acked = self.ipcp_theirs_acked = False
        self.ipcp_started = False
        self.ipcp_open = False
        self.ipcp_sent = 0
        self.ipcp_last = 0.0
        self.rejects = 0

    def event(self, text):
        self.log.write(text + "\n")

    # Frames.
    def send(self, ethertype, code, session, payload, dest=None):
        dest = dest or self.client
        frame = dest + self.mac + struct.pack("!HBBHH", ethertype, 0x11, code, session, len(payload)) + payload
        self.sock.send(frame)

    def ppp(self, protocol, code, ident, data=b""):
        self.send(SESS, 0, self.session, struct.pack("!HBBH", protocol, code, ident, len(data) + 4) + data)

    def next_id(self):
        self.ident = (self.ident + 1) & 0xFF
        return self.ident

    # Discovery.
    @staticmethod
    def tags(payload):
        out = []
        offset = 0
        while offset + 4 <= len(payload):
            kind, length = struct.unpack("!HH", payload[offset:offset + 4])
            out.append((kind, payload[offset + 4:offset + 4 + length]))
            offset += 4 + length
        return out

    @staticmethod
    def tag(kind, value):
        return struct.pack("!HH", kind, len(value)) + value

    def discovery(self, src, code, session, payload):
        tags = self.tags(payload)
        names = [v for k, v in tags if k == 0x0101]
        uniq = [v for k, v in tags if k == 0x0103]
        if code == PADI:
            self.event("PADI service=%s" % (names[0].decode(errors="replace") if names else "-"))
            if self.args.mode == "silent-discovery":
                return
            reply = self.tag(0x0101, names[0] if names else b"") + self.tag(0x0102, b"scapy-ac")
            reply += b"".join(self.tag(0x0103, u) for u in uniq) + self.tag(0x0104, self.cookie)
            self.send(DISC, PADO, 0, reply, dest=src)
        elif code == PADR:
            cookies = [v for k, v in tags if k == 0x0104]
            ok = bool(cookies) and cookies[0] == self.cookie
            self.event("PADR cookie %s len=%d" % ("ok" if ok else "bad", len(cookies[0]) if cookies else 0))
            if not ok:
                return
            self.reset()
            self.client = src
            self.session = 0x2A5F
            reply = self.tag(0x0101, names[0] if names else b"") + b"".join(self.tag(0x0103, u) for u in uniq)
            self.send(DISC, PADS, self.session, reply)
            self.event("PADS session=%04x" % self.session)
            self.send_lcp_request()
        elif code == PADT:
            self.event("PADT from client")
            self.reset()

    def padt(self):
        self.send(DISC, PADT, self.session, b"")
        self.event("sent PADT")
        self.reset()

    # LCP.
    def send_lcp_request(self):
        options = b"\x01\x04\x05\xd4"
        if self.args.auth == "pap":
            options += b"\x03\x04\xc0\x23"
        elif self.args.auth == "chap":
            options += b"\x03\x05\xc2\x23" + bytes([self.chap_alg])
        options += b"\x05\x06" + os.urandom(4)
        if self.args.mode == "zero-option" and not self.zero_sent:
            options = b"\x10\x00" + options
            self.zero_sent = True
            self.event("sent zero-length option")
        self.lcp_id = self.next_id()
        self.lcp_sent += 1
        self.lcp_last = time.monotonic()
        self.ppp(LCP, 1, self.lcp_id, options)

    def lcp(self, code, ident, data):
        if code == 1:
            if self.args.mode == "reject-loop":
                self.rejects += 1
                self.event("LCP reject %d" % self.rejects)
                self.ppp(LCP, 4, ident, data if data else b"\x11\x02")
                return
            self.ppp(LCP, 2, ident, data)
            self.lcp_theirs_acked = True
            self.event("LCP client request acked len=%d" % (len(data) + 4))
        elif code == 2 and ident == self.lcp_id:
            self.lcp_ours_acked = True
        elif code == 3:
            if b"\x03\x05\xc2\x23\x05" in data:
                self.event("LCP Nak CHAP MD5")
                self.chap_alg = 5
            else:
                self.event("LCP Nak other")
            self.send_lcp_request()
        elif code == 4:
            self.event("LCP reject from client")
        elif code == 5:
            self.ppp(LCP, 6, ident, data)
            self.event("LCP terminate request")
        elif code == 7:
            self.event("LCP code reject")
        elif code == 9:
            self.ppp(LCP, 10, ident, b"\0\0\0\0" + data[4:])
        if not self.lcp_open and self.lcp_ours_acked and self.lcp_theirs_acked:
            self.lcp_open = True
            self.event("LCP opened")
            if self.args.mode == "padt-lcp":
                self.padt()
                return
            if self.args.auth == "chap":
                self.send_challenge()
            elif self.args.auth == "none":
                self.start_ipcp()

    # Authentication.
    def send_challenge(self):
        self.challenge = os.urandom(self.args.challenge_size)
        self.challenge_id = 7
        self.challenge_sent += 1
        self.challenge_last = time.monotonic()
        self.ppp(CHAP, 1, self.challenge_id, bytes([len(self.challenge)]) + self.challenge + b"scapy-ac")

    def pap(self, code, ident, data):
        if code != 1 or len(data) < 1:
            return
        user = data[1:1 + data[0]]
        rest = data[1 + data[0]:]
        password = rest[1:1 + rest[0]] if rest else b""
        if user == self.args.user.encode() and password == self.args.password.encode():
            self.event("PAP ok len=%d" % (len(data) + 4))
            self.ppp(PAP, 2, ident, b"\x00")
            self.authed = True
            self.start_ipcp()
        else:
            self.event("PAP refused")
            self.ppp(PAP, 3, ident, b"\x00")

    def chap(self, code, ident, data):
        if code != 2 or self.challenge is None or len(data) < 17:
            return
        value = data[1:1 + data[0]]
        name = data[1 + data[0]:]
        expected = hashlib.md5(bytes([ident]) + self.args.password.encode() + self.challenge).digest()
        if ident == self.challenge_id and value == expected and name == self.args.user.encode():
            self.event("CHAP ok len=%d" % (len(data) + 4))
            self.ppp(CHAP, 3, ident, b"welcome")
            if not self.authed:
                self.authed = True
                self.start_ipcp()
        else:
            self.event("CHAP refused")
            self.ppp(CHAP, 4, ident, b"denied")

    # IPCP.
    def start_ipcp(self):
        if self.args.mode == "silent-ipcp":
            return
        self.ipcp_started = True
        self.send_ipcp_request()

    def send_ipcp_request(self):
        self.ipcp_id = self.next_id()
        self.ipcp_sent += 1
        self.ipcp_last = time.monotonic()
        self.ppp(IPCP, 1, self.ipcp_id, b"\x03\x06" + socket.inet_aton(self.args.local))

    def ipcp(self, code, ident, data):
        if not self.ipcp_started:
            return
        if code == 1:
            wanted = {3: self.args.remote, 129: self.args.dns, 131: self.args.dns2}
            nak = b""
            offset = 0
            seen = []
            while offset + 2 <= len(data):
                kind, length = data[offset], data[offset + 1]
                if length < 2:
                    break
                value = data[offset + 2:offset + length]
                seen.append("%d=%s" % (kind, socket.inet_ntoa(value) if length == 6 else value.hex()))
                if kind in wanted and value != socket.inet_aton(wanted[kind]):
                    nak += bytes([kind, 6]) + socket.inet_aton(wanted[kind])
                offset += length
            self.event("IPCP client request len=%d %s" % (len(data) + 4, " ".join(seen)))
            if nak:
                self.ppp(IPCP, 3, ident, nak)
            else:
                self.ppp(IPCP, 2, ident, data)
                self.ipcp_theirs_acked = True
        elif code == 2 and ident == self.ipcp_id:
            self.ipcp_ours_acked = True
        elif code == 5:
            self.ppp(IPCP, 6, ident, data)
        if not self.ipcp_open and self.ipcp_ours_acked and self.ipcp_theirs_acked:
            self.ipcp_open = True
            self.event("IPCP opened")
            if self.args.mode == "padt-ipcp":
                self.padt()

    # IPv4 over the session: DNS queries are answered.
    def ipv4(self, packet):
        try:
            ip = IP(packet)
        except Exception:  # noqa: BLE001 - anything unreadable is dropped
            return
        if not ip.haslayer(UDP) or ip[UDP].dport != 53 or not ip.haslayer(DNS):
            self.event("IPv4 other")
            return
        query = ip[DNS]
        name = query.qd.qname.decode().rstrip(".") if query.qd is not None else ""
        self.event("DNS query %s" % name)
        answer = self.args.host.get(name)
        reply = DNS(id=query.id, qr=1, aa=1, rd=query.rd, ra=1, qd=query.qd,
                    rcode=0 if answer else 3,
                    an=DNSRR(rrname=query.qd.qname, type="A", ttl=60, rdata=answer) if answer else None)
        out = IP(src=ip.dst, dst=ip.src) / UDP(sport=53, dport=ip[UDP].sport) / reply
        payload = bytes(out)
        self.send(SESS, 0, self.session, struct.pack("!H", IPV4) + payload)

    def session_frame(self, src, session, payload):
        if src != self.client or session != self.session or len(payload) < 2:
            return
        protocol = struct.unpack("!H", payload[:2])[0]
        if protocol == IPV4:
            self.ipv4(payload[2:])
            return
        if len(payload) < 6:
            return
        code, ident, length = struct.unpack("!BBH", payload[2:6])
        data = payload[6:2 + length]
        if protocol == LCP:
            self.lcp(code, ident, data)
        elif protocol == PAP:
            self.pap(code, ident, data)
        elif protocol == CHAP:
            self.chap(code, ident, data)
        elif protocol == IPCP:
            self.ipcp(code, ident, data)
        else:
            self.event("protocol %04x" % protocol)

    def retransmit(self):
        now = time.monotonic()
        if self.client is None:
            return
        if not self.lcp_ours_acked and self.lcp_sent and self.lcp_sent < 10 and now - self.lcp_last > 1.0:
            self.send_lcp_request()
        if self.lcp_open and self.args.auth == "chap" and not self.authed and self.challenge_sent < 5 and \
                now - self.challenge_last > 1.0:
            self.send_challenge()
        if self.ipcp_started and not self.ipcp_ours_acked and self.ipcp_sent < 10 and now - self.ipcp_last > 1.0:
            self.send_ipcp_request()

    def run(self):
        while True:
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if ready:
                frame = self.sock.recv(65536)
                if len(frame) >= 20 and frame[6:12] != self.mac:
                    ethertype, _, code, session, length = struct.unpack("!HBBHH", frame[12:20])
                    payload = frame[20:20 + length]
                    if ethertype == DISC:
                        self.discovery(frame[6:12], code, session, payload)
                    elif ethertype == SESS:
                        self.session_frame(frame[6:12], session, payload)
            self.retransmit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ifname", default="peer0")
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", default="normal")
    parser.add_argument("--auth", choices=["pap", "chap", "none"], default="pap")
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="pass")
    parser.add_argument("--challenge-size", type=int, default=16)
    parser.add_argument("--local", default="10.77.0.1")
    parser.add_argument("--remote", default="10.77.0.2")
    parser.add_argument("--dns", default="10.77.0.1")
    parser.add_argument("--dns2", default="10.77.0.3")
    parser.add_argument("--host", action="append", default=[], help="name=address answered over DNS")
    args = parser.parse_args()
    args.host = dict(item.split("=", 1) for item in args.host)
    Peer(args).run()


if __name__ == "__main__":
    sys.exit(main())
