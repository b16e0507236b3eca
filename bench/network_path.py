"""A network path with a round trip for bench/run --network: the service in a
network namespace of its own, reached from the bench's namespace through two
TUN devices joined by bench/delay_line.c, which holds every packet for half
the round trip each way. Loopback-range addresses only (127.0.1.1 on the
bench's side, 127.0.2.1 on the service's); nothing leaves the namespaces.

Also the test certificate authority: a CA and a certificate for the
service's address made with openssl, and the CA put into the engine's
certificate database (NSS, under HOME/.pki/nssdb) of a test HOME.
"""
import os
import shutil
import socket
import subprocess
import time

NEAR_DEVICE, FAR_DEVICE = "tvrnear", "tvrfar"
NEAR_ADDRESS, FAR_ADDRESS = "127.0.1.1", "127.0.2.1"


def _sysctl(name, value, netns=None):
    # Routing loopback-range addresses over a device other than "lo" needs
    # route_localnet; the reverse-path filter would drop them as martians.
    _run(["sh", "-c", "echo %s > /proc/sys/net/ipv4/conf/%s" % (value, name)], netns)


def _run(cmd, netns=None):
    if netns:
        cmd = ["nsenter", "--net=" + netns] + cmd
    subprocess.run(cmd, check=True)


class NetworkPath:
    """The far namespace, the delay line and the routes between them."""

    def __init__(self, delay_line, one_way_ms):
        # A process that holds the far namespace for as long as the path lives.
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
        self.netns = "/proc/%d/ns/net" % self.holder.pid
        deadline = time.monotonic() + 5
        while os.readlink(self.netns) == os.readlink("/proc/self/ns/net"):
            if time.monotonic() > deadline:
                raise RuntimeError("the far network namespace did not come")
            time.sleep(0.01)
        self.line = subprocess.Popen([delay_line, NEAR_DEVICE, FAR_DEVICE, self.netns, str(one_way_ms)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.line.stdout.readline().strip() != "ready":
            raise RuntimeError("the delay line did not start")
        self.one_way_ms = one_way_ms
        for side, device, own, other in ((None, NEAR_DEVICE, NEAR_ADDRESS, FAR_ADDRESS),
                                         (self.netns, FAR_DEVICE, FAR_ADDRESS, NEAR_ADDRESS)):
            _run(["ip", "link", "set", "lo", "up"], side)
            for conf in ("all", "default", device):
                _sysctl(conf + "/route_localnet", 1, side)
                _sysctl(conf + "/rp_filter", 0, side)
            # The kernel routes all of 127.0.0.0/8 to "lo": keep only
            # 127.0.0.1 (and the addresses given to devices) local, so the
            # other side's address goes out through the TUN device.
            _run(["ip", "route", "del", "local", "127.0.0.0/8", "dev", "lo", "table", "local"], side)
            _run(["ip", "route", "replace", "local", "127.0.0.1", "dev", "lo", "table", "local"], side)
            _run(["ip", "addr", "add", own + "/32", "dev", device], side)
            _run(["ip", "link", "set", device, "up"], side)
            _run(["ip", "route", "add", other + "/32", "dev", device, "src", own], side)

    def set_one_way(self, ms):
        self.line.stdin.write("%g\n" % ms)
        self.line.stdin.flush()
        self.one_way_ms = ms

    def spawn(self, cmd, **kw):
        """Starts `cmd` in the far namespace."""
        return subprocess.Popen(["nsenter", "--net=" + self.netns] + cmd, **kw)

    @staticmethod
    def connect_ms(port, tries=5):
        """The median time of a TCP connect to the far side, in ms: one round
        trip (SYN out, SYN-ACK back)."""
        times = []
        for _ in range(tries):
            s = socket.socket()
            t = time.perf_counter()
            s.connect((FAR_ADDRESS, port))
            times.append((time.perf_counter() - t) * 1000)
            s.close()
            time.sleep(0.05)
        return sorted(times)[len(times) // 2]

    def close(self):
        for p in (self.line, self.holder):
            if p.poll() is None:
                if p is self.line:
                    p.stdin.close()  # the delay line ends with its input
                    try:
                        p.wait(timeout=5)
                        continue
                    except subprocess.TimeoutExpired:
                        pass
                p.terminate()
                p.wait()


def make_certificates(folder, address=FAR_ADDRESS):
    """A test CA and a certificate for `address` signed by it, in `folder`:
    (ca.pem, server.pem, server.key)."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in
                                  ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", ca_key, "-out", ca, "-days", "30", "-subj", "/CN=Tovrelunka bench CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", "/CN=" + address], **quiet)
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n" % address)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "30", "-extfile", ext], **quiet)
    return ca, cert, key


def make_nssdb(folder, ca):
    """An NSS certificate database in `folder` that trusts `ca` for servers;
    copied into each test HOME as .pki/nssdb."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["certutil", "-d", "sql:" + folder, "-N", "--empty-password"], check=True)
    subprocess.run(["certutil", "-d", "sql:" + folder, "-A", "-n", "tovrelunka-bench-ca", "-t", "C,,",
                    "-i", ca], check=True)


def trust_in_home(nssdb, home):
    shutil.copytree(nssdb, os.path.join(home, ".pki", "nssdb"))
