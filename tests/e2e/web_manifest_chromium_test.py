#!/usr/bin/env python3
"""The web set's manifest as Chromium reads it.

Makes a web set with glimmora-cli, serves it on a localhost port, opens a page that links the
manifest in headless Chromium and asks it through the DevTools protocol for the parsed manifest
(Page.getAppManifest) and for what keeps the site from being installed
(Page.getInstallabilityErrors). The manifest's own errors must be absent; errors about the site
(no service worker, a page served without a certificate) are not the manifest's.

Usage: web_manifest_chromium_test.py GLIMMORA_CLI SOURCE_PICTURE
Exit status 0 when it passes, 1 when it fails, 77 when Chromium is not installed (a failure under
GLIMMORA_REQUIRE_ALL).
"""

import base64
import functools
import http.server
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
# Installability errors that come from the manifest's own fields.
MANIFEST_ERRORS = {
    "manifest-empty",
    "start-url-not-valid",
    "manifest-missing-name-or-short-name",
    "manifest-display-not-supported",
    "manifest-missing-suitable-icon",
    "manifest-location-changed",
    "manifest-display-override-not-supported",
}
# How long Chromium may take to start, load and answer on a busy machine.
PATIENCE_SECONDS = 120


def fail(message):
    print("web_manifest_chromium_test: " + message, file=sys.stderr)
    sys.exit(1)


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class WebSocket:
    """A client for the DevTools protocol's WebSocket: text frames, masked as RFC 6455 asks."""

    def __init__(self, url):
        assert url.startswith("ws://")
        host_port, _, path = url[len("ws://"):].partition("/")
        host, _, port = host_port.partition(":")
        self.sock = socket.create_connection((host, int(port)), timeout=PATIENCE_SECONDS)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
             "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the DevTools socket closed during the handshake")
            response += chunk
        head, _, self.pending = response.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError("no WebSocket upgrade: " + head.decode(errors="replace"))
        self.next_id = 0

    def _read(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the DevTools socket closed")
            self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def send_text(self, text):
        payload = text.encode()
        header = bytearray([0x81])
        if len(payload) < 126:
            header.append(0x80 | len(payload))
        elif len(payload) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        self.sock.sendall(bytes(header) + mask +
                          bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive_text(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if second & 0x80 else None
            data = self._read(length)
            if mask:
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("the DevTools socket was closed")
            if opcode in (0x9, 0xA):  # ping, pong: not part of any message
                continue
            message += data
            if first & 0x80:
                return message.decode()

    def call(self, method, **params):
        """Sends one command and returns its result, passing over the events in between."""
        self.next_id += 1
        self.send_text(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.receive_text())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def wait_for(what, condition):
    """condition()'s first true value, asked until PATIENCE_SECONDS have passed."""
    deadline = time.monotonic() + PATIENCE_SECONDS
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.1)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    cli, source = sys.argv[1], sys.argv[2]
    chromium = find_chromium()
    if chromium is None:
        required = os.environ.get("GLIMMORA_REQUIRE_ALL", "") not in ("", "0")
        print("web_manifest_chromium_test: Chromium is not installed (Debian: chromium)",
              file=sys.stderr)
        return 1 if required else SKIP

    with tempfile.TemporaryDirectory(prefix="glimmora-manifest-") as tmp:
        site = os.path.join(tmp, "site")
        # A name longer than a short name may be: the manifest cuts it.
        made = subprocess.run(
            [cli, "export", source, "--set", "web", "--name", "Glimmora Icon Maker",
             "--out-dir", site], capture_output=True, text=True, check=False)
        if made.returncode != 0:
            fail("glimmora-cli export failed: " + made.stderr)
        with open(os.path.join(site, "web", "index.html"), "w", encoding="utf-8") as page:
            page.write('<!doctype html><html lang="en"><head><meta charset="utf-8">'
                       '<title>Glimmora</title><link rel="manifest" href="site.webmanifest">'
                       '<link rel="icon" href="favicon.ico"></head><body>Icons</body></html>')

        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        page_url = f"http://127.0.0.1:{server.server_address[1]}/web/index.html"

        profile = os.path.join(tmp, "profile")
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-port=0",
                   "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
        browser = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, start_new_session=True)
        try:
            return check_manifest(browser, profile, page_url)
        finally:
            # Chromium's helpers share its session: end them all, then collect the browser.
            try:
                os.killpg(browser.pid, signal.SIGTERM)
                browser.wait(timeout=30)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(browser.pid, signal.SIGKILL)
                browser.wait()
            server.shutdown()
            server.server_close()


def devtools_port(browser, profile):
    if browser.poll() is not None:
        fail("Chromium ended at start: " + browser.stderr.read().decode(errors="replace"))
    try:
        with open(os.path.join(profile, "DevToolsActivePort"), encoding="utf-8") as f:
            first = f.readline().strip()
            return int(first) if first.isdigit() else None
    except FileNotFoundError:
        return None


def page_target(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=30) as reply:
        targets = json.load(reply)
    pages = [t for t in targets if t.get("type") == "page"]
    return pages[0]["webSocketDebuggerUrl"] if pages else None


def check_manifest(browser, profile, page_url):
    port = wait_for("Chromium's DevTools port", lambda: devtools_port(browser, profile))
    ws = WebSocket(wait_for("a page target", lambda: page_target(port)))
    ws.call("Page.enable")
    ws.call("Page.navigate", url=page_url)

    def loaded():
        state = ws.call("Runtime.evaluate", expression="location.href + ' ' + document.readyState")
        return state["result"].get("value") == page_url + " complete"

    wait_for("the page to load", loaded)

    def manifest():
        result = ws.call("Page.getAppManifest")
        return result if result.get("data") else None

    result = wait_for("the manifest", manifest)
    problems = []
    if result.get("errors"):
        problems.append(f"manifest parse errors: {result['errors']}")
    # The manifest as Chromium parsed it ("manifest"; older versions: "parsed"), with the URLs
    # resolved against the manifest's own.
    parsed = result.get("manifest") or result.get("parsed") or {}
    base = page_url.rsplit("/", 1)[0] + "/"
    expected = {"name": "Glimmora Icon Maker", "startUrl": base, "scope": base}
    for field, value in expected.items():
        if parsed.get(field) != value:
            problems.append(f"parsed {field} is {parsed.get(field)!r}, expected {value!r}")
    if parsed.get("display") not in ("kStandalone", "Standalone", "standalone"):
        problems.append(f"parsed display is {parsed.get('display')!r}, expected standalone")
    icons = {icon.get("url") for icon in parsed.get("icons", [])}
    for name in ("icon-192.png", "icon-512.png", "icon-maskable-512.png"):
        if base + name not in icons:
            problems.append(f"parsed icons lack {name}: {sorted(icons)}")
    # The protocol's parsed form leaves out short_name and an icon's purpose: they are checked
    # in the text Chromium fetched.
    raw = json.loads(result["data"])
    if raw.get("short_name") != "Glimmora":
        problems.append(f"short_name is {raw.get('short_name')!r}, expected 'Glimmora'")
    purposes = {icon["src"]: icon.get("purpose", "any") for icon in raw.get("icons", [])}
    if purposes.get("icon-maskable-512.png") != "maskable":
        problems.append(f"the maskable icon's purpose is not maskable: {purposes}")

    errors = ws.call("Page.getInstallabilityErrors")["installabilityErrors"]
    ids = sorted(e["errorId"] for e in errors)
    bad = sorted(set(ids) & MANIFEST_ERRORS)
    if bad:
        problems.append(f"installability errors from the manifest: {bad} (all: {ids})")
    if problems:
        fail("\n  ".join(["the web manifest as Chromium reads it:"] + problems))
    print(f"web_manifest_chromium_test: manifest parsed; other installability errors: {ids}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
