#!/usr/bin/env python3
"""Stand-in phones behind a stand-in usbmuxd, for libimobiledevice's client.

  phone_rig.py CONFIG.json

CONFIG holds "socket" (the usbmuxd socket to serve; point the client at it
with USBMUXD_SOCKET_ADDRESS=UNIX:<socket>), "state" (a folder for keys and the
host's pairing records), "seconds" (the rig ends itself after this, whatever
happens) and "phones", each with:
  udid, folder (the AFC root), DeviceName, DeviceClass, ProductType,
  ProductVersion, BuildVersion, SerialNumber    what the phone says
  paired     the host already holds a pairing record the phone trusts
  trust      what the phone's "Trust this computer?" prompt answers to a
             Pair: "accept", "pending" (PairingDialogResponsePending) or
             "deny" (UserDeniedPairing)
  forgot     the host holds a record the phone no longer trusts (InvalidHostID)
  locked     PasswordProtected for Pair and for StartSession
  public     false: nothing is shown before a session but the version
  total, free   storage in bytes (FSTotalBytes / FSFreeBytes); writes past
             "free" fail with AFC_E_NO_SPACE_LEFT
  rate       bytes per second of the link (0: as fast as it goes)
  hostile    {folder: {name: size}}: names the folder lists that no Linux
             folder can hold (control characters, "..", over 255 bytes)
  attached   false: not plugged in at the start
  network    listed as found over Wi-Fi ("Network"), not on USB
  unplug_after_infos  the phone is unplugged when a listing asked for the
             information of this many entries more
  cut_read_at  the next read's answer is cut after this many bytes of data and
             the phone unplugged (as a cable pulled mid-packet)

When it serves, it prints "ready" on stdout. It then reads one command a line
on stdin and answers "ok" or "error TEXT":
  unplug UDID          the phone goes: its connections are cut, listeners get
                       Detached
  plug UDID            it comes back with a new device number (Attached)
  set UDID KEY JSON    changes a setting above (locked, trust, free, rate, ...)
  name UDID            prints the phone's DeviceName (it may have been renamed)
  quit                 ends the rig
It ends too when stdin closes. RIG_DEBUG=1 logs the traffic on stderr.
"""
import json
import os
import plistlib
import socket
import ssl
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import usbmux  # noqa: E402

DEBUG = os.environ.get("RIG_DEBUG") == "1"
SERVICE_PORT_BASE = 49152


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_key_and_cert(folder, name):
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".crt")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
            "-days", "3650", "-keyout", key, "-out", cert)
    return key, cert


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Phone:
    def __init__(self, rig, settings, index):
        self.rig = rig
        self.udid = settings["udid"]
        # usbmuxd gives a 24-digit UDID without its dash; the client adds it.
        self.mux_serial = self.udid.replace("-", "") if len(self.udid) == 25 else self.udid
        self.folder = settings["folder"]
        os.makedirs(self.folder, exist_ok=True)
        self.values = {
            "DeviceName": settings.get("DeviceName", "iPhone"),
            "DeviceClass": settings.get("DeviceClass", "iPhone"),
            "ProductType": settings.get("ProductType", "iPhone14,5"),
            "ProductVersion": settings.get("ProductVersion", "16.6"),
            "BuildVersion": settings.get("BuildVersion", "20G75"),
            "SerialNumber": settings.get("SerialNumber", "F2LXQ0AAAAAA"),
            "UniqueDeviceID": self.udid,
            "ProductName": "iPhone OS",
            "HardwareModel": settings.get("HardwareModel", "D63AP"),
            "WiFiAddress": "a4:c3:f0:00:00:%02x" % index,
            "DevicePublicKey": rig.device_public_key,
        }
        self.product_id = settings.get("ProductID", 0x12A8)
        self.location_id = 0x01100000 + index
        self.trust_answer = settings.get("trust", "accept")
        self.locked = bool(settings.get("locked", False))
        self.public = bool(settings.get("public", True))
        self.total = int(settings.get("total", 64 * 1000 ** 3))
        self.free = int(settings.get("free", 40 * 1000 ** 3))
        self.rate = int(settings.get("rate", 0))
        self.hostile = settings.get("hostile", {})
        self.unplug_after_infos = settings.get("unplug_after_infos")  # entries of a listing
        self.cut_read_at = settings.get("cut_read_at")  # bytes of a read's answer sent before unplug
        self.escrow_bag = os.urandom(32)
        self.trusted = set()
        self.services = {}
        self.sockets = set()
        self.lock = threading.Lock()
        self.device_id = rig.next_device_id()
        self.attached = bool(settings.get("attached", True))
        self.network = bool(settings.get("network", False))
        if settings.get("paired") or settings.get("forgot"):
            host = rig.pair_host(self)
            if settings.get("paired"):
                self.trusted.add(host)

    def domain(self, name):
        if not name:
            return dict(self.values)
        if name == "com.apple.disk_usage":
            total, free = self.space()
            return {"TotalDiskCapacity": total, "TotalDataCapacity": total,
                    "TotalDataAvailable": free, "FSTotalBytes": total, "FSFreeBytes": free}
        return None

    # Trust -----------------------------------------------------------------
    def pairing_refusal(self):
        if self.locked:
            return "PasswordProtected"
        return {"pending": "PairingDialogResponsePending",
                "deny": "UserDeniedPairing"}.get(self.trust_answer)

    def trust(self, host):
        with self.lock:
            self.trusted.add(host)

    def untrust(self, host):
        with self.lock:
            self.trusted.discard(host)

    def trusts(self, host):
        with self.lock:
            return host in self.trusted

    # Storage ---------------------------------------------------------------
    def space(self):
        with self.lock:
            return self.total, self.free

    def claim(self, size):
        with self.lock:
            if size > self.free:
                return False
            self.free -= size
            return True

    def release(self, size):
        with self.lock:
            self.free = min(self.total, self.free + size)

    # The link --------------------------------------------------------------
    def pace(self, size=0):
        if self.rate > 0 and size > 0:
            time.sleep(size / self.rate)

    # Services and connections ------------------------------------------------
    def open_service(self, name):
        with self.lock:
            port = SERVICE_PORT_BASE + len(self.services) + 1
            while port in self.services:
                port += 1
            self.services[port] = name
            return port

    def take_service(self, port):
        with self.lock:
            return self.services.pop(port, None)

    def add_socket(self, sock):
        with self.lock:
            self.sockets.add(sock)

    def remove_socket(self, sock):
        with self.lock:
            self.sockets.discard(sock)

    def cut(self):
        with self.lock:
            sockets = list(self.sockets)
            self.services.clear()
        for sock in sockets:
            try:
                # A thread blocked on the socket wakes only for shutdown().
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Rig:
    def __init__(self, config):
        self.config = config
        self.state = config["state"]
        os.makedirs(self.state, exist_ok=True)
        self.records_folder = os.path.join(self.state, "lockdown")
        os.makedirs(self.records_folder, exist_ok=True)
        self.buid = "8A1C5E1E-0000-4000-8000-00000000B01D"
        self.lock = threading.Lock()
        self.device_ids = 0
        self.open_sockets = set()
        key, cert = make_key_and_cert(self.state, "device")
        self.device_public_key = subprocess.run(
            ["openssl", "rsa", "-in", key, "-RSAPublicKey_out"], check=True,
            capture_output=True).stdout
        # The client signs its certificates with SHA-1 and checks none of ours.
        self.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls_context.set_ciphers("DEFAULT:@SECLEVEL=0")
        self.tls_context.load_cert_chain(cert, key)
        self.tls_context.verify_mode = ssl.CERT_NONE
        self.host_keys = None
        self.phones = [Phone(self, settings, i) for i, settings in enumerate(config.get("phones", []))]
        self.mux = usbmux.Mux(self)

    def log(self, text):
        if DEBUG:
            print("rig: " + text, file=sys.stderr, flush=True)

    def next_device_id(self):
        with self.lock:
            self.device_ids += 1
            return self.device_ids

    # Pairing records, as usbmuxd keeps them for the host -----------------------
    def record_path(self, record_id):
        safe = "".join(c for c in record_id if c.isalnum() or c == "-")
        return os.path.join(self.records_folder, safe + ".plist") if safe else None

    def read_pair_record(self, record_id):
        path = self.record_path(record_id)
        if path and os.path.exists(path):
            return read(path)
        return None

    def save_pair_record(self, record_id, data):
        path = self.record_path(record_id)
        if path:
            with open(path, "wb") as f:
                f.write(data)

    def delete_pair_record(self, record_id):
        path = self.record_path(record_id)
        if path and os.path.exists(path):
            os.unlink(path)

    def pair_host(self, phone):
        """Writes the record a host keeps after pairing with `phone`; its HostID."""
        if self.host_keys is None:
            root_key, root_cert = make_key_and_cert(self.state, "root")
            host_key, host_cert = make_key_and_cert(self.state, "host")
            self.host_keys = (read(root_key), read(root_cert), read(host_key), read(host_cert))
        root_key, root_cert, host_key, host_cert = self.host_keys
        host = "5C1D8A52-0000-4A4A-9F00-%012X" % phone.location_id
        record = {
            "DeviceCertificate": read(os.path.join(self.state, "device.crt")),
            "HostCertificate": host_cert, "HostPrivateKey": host_key,
            "RootCertificate": root_cert, "RootPrivateKey": root_key,
            "HostID": host, "SystemBUID": self.buid,
            "EscrowBag": phone.escrow_bag, "WiFiMACAddress": phone.values["WiFiAddress"],
        }
        self.save_pair_record(phone.udid, plistlib.dumps(record, fmt=plistlib.FMT_XML))
        return host

    # Phones ----------------------------------------------------------------
    def attached_phones(self):
        return [p for p in self.phones if p.attached]

    def phone_by_device_id(self, device_id):
        for phone in self.phones:
            if phone.attached and phone.device_id == device_id:
                return phone
        return None

    def phone(self, udid):
        for phone in self.phones:
            if phone.udid == udid:
                return phone
        raise KeyError("no phone " + udid)

    def track(self, sock):
        with self.lock:
            self.open_sockets.add(sock)

    def untrack(self, sock):
        with self.lock:
            self.open_sockets.discard(sock)

    def unplug(self, phone):
        if not phone.attached:
            return
        phone.attached = False
        phone.cut()
        self.mux.announce_detached(phone.device_id)

    def plug(self, phone):
        if phone.attached:
            return
        phone.device_id = self.next_device_id()
        phone.attached = True
        self.mux.announce_attached(phone)

    # Commands ----------------------------------------------------------------
    def command(self, line):
        words = line.split(None, 3)
        if not words:
            return "error empty"
        verb = words[0]
        if verb == "unplug":
            self.unplug(self.phone(words[1]))
        elif verb == "plug":
            self.plug(self.phone(words[1]))
        elif verb == "name":
            return "ok " + self.phone(words[1]).values["DeviceName"]
        elif verb == "set":
            phone = self.phone(words[1])
            key, value = words[2], json.loads(words[3])
            setting = {"trust": "trust_answer"}.get(key, key)
            if not hasattr(phone, setting):
                return "error no setting " + key
            setattr(phone, setting, value)
        else:
            return "error unknown command " + verb
        return "ok"


def serve(rig, listener):
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=rig.mux.serve, args=(sock,), daemon=True).start()


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    rig = Rig(config)
    path = config["socket"]
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(64)
    threading.Thread(target=serve, args=(rig, listener), daemon=True).start()
    # Whatever the test does, the rig does not outlive its time.
    deadline = threading.Timer(float(config.get("seconds", 110)), lambda: os._exit(3))
    deadline.daemon = True
    deadline.start()
    print("ready", flush=True)
    try:
        for line in sys.stdin:
            line = line.strip()
            if line == "quit":
                break
            try:
                answer = rig.command(line)
            except (KeyError, IndexError, ValueError) as error:
                answer = "error %s" % (error,)
            print(answer, flush=True)
    finally:
        listener.close()
        if os.path.exists(path):
            os.unlink(path)
        for phone in rig.phones:
            phone.cut()
    os._exit(0)


if __name__ == "__main__":
    main()
