"""The host's side of usbmuxd, as libusbmuxd 2.0.2 talks to it.

Every message is a 16-byte header of four host-order uint32 (total length,
version 1, message 8 = plist, tag) and an XML plist; libusbmuxd reads the
header with one recv, so header and payload leave in one write. Once a
Connect is answered with Result 0 the same socket is a raw stream to the
phone's port, which lockdown.py or afc.py then serve in this thread.
"""
import plistlib
import socket
import struct
import threading

import afc
import lockdown

HEADER = struct.Struct("<IIII")
VERSION_PLIST = 1
MESSAGE_PLIST = 8
LOCKDOWN_PORT = 62078

# usbmuxd's result numbers
RESULT_OK = 0
RESULT_BADDEV = 2
RESULT_CONNREFUSED = 3


def swap16(value):
    return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF)


def frame(tag, message):
    payload = plistlib.dumps(message, fmt=plistlib.FMT_XML)
    return HEADER.pack(HEADER.size + len(payload), VERSION_PLIST, MESSAGE_PLIST, tag) + payload


def recv_exact(sock, size):
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


class Listener:
    """A client that sent Listen: it gets Attached and Detached as they happen."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def send(self, message):
        with self.lock:
            try:
                self.sock.sendall(frame(0, message))
            except OSError:
                pass


class Mux:
    def __init__(self, rig):
        self.rig = rig
        self.listeners = []
        self.lock = threading.Lock()

    # Events -------------------------------------------------------------
    def attached_message(self, phone):
        if phone.network:
            # A phone usbmuxd found over Wi-Fi: its address as a sockaddr.
            properties = {
                "ConnectionType": "Network",
                "DeviceID": phone.device_id,
                "EscapedFullServiceName": phone.mux_serial + "@fe80::1._apple-mobdev2._tcp",
                "InterfaceIndex": 2,
                "NetworkAddress": bytes([16, 2, 0xF2, 0x7E, 192, 168, 1, 23]) + bytes(8),
                "SerialNumber": phone.mux_serial,
            }
        else:
            properties = {
                "ConnectionType": "USB",
                "DeviceID": phone.device_id,
                "LocationID": phone.location_id,
                "ProductID": phone.product_id,
                "SerialNumber": phone.mux_serial,
                "ConnectionSpeed": 480000000,
            }
        return {"MessageType": "Attached", "DeviceID": phone.device_id, "Properties": properties}

    def broadcast(self, message):
        with self.lock:
            listeners = list(self.listeners)
        for listener in listeners:
            listener.send(message)

    def announce_attached(self, phone):
        self.broadcast(self.attached_message(phone))

    def announce_detached(self, device_id):
        self.broadcast({"MessageType": "Detached", "DeviceID": device_id})

    # One client connection ----------------------------------------------
    def serve(self, sock):
        self.rig.track(sock)
        try:
            self._serve(sock)
        except (OSError, ValueError, plistlib.InvalidFileException) as error:
            self.rig.log("mux client ended: %r" % (error,))
        finally:
            self.rig.untrack(sock)
            try:
                sock.close()
            except OSError:
                pass

    def _serve(self, sock):
        while True:
            head = recv_exact(sock, HEADER.size)
            if head is None:
                return
            length, version, message, tag = HEADER.unpack(head)
            body = recv_exact(sock, length - HEADER.size) if length > HEADER.size else b""
            if body is None:
                return
            if version != VERSION_PLIST or message != MESSAGE_PLIST:
                # Never answer "bad version": the client would fall back to the
                # old binary protocol, which this stand-in does not speak.
                self.rig.log("mux: unexpected binary message %d" % message)
                return
            request = plistlib.loads(body)
            kind = request.get("MessageType")
            self.rig.log("mux: %s" % kind)
            if kind == "ListDevices":
                devices = [self.attached_message(p) for p in self.rig.attached_phones()]
                sock.sendall(frame(tag, {"DeviceList": devices}))
            elif kind == "Listen":
                self._listen(sock, tag)
                return
            elif kind == "Connect":
                if self._connect(sock, tag, request):
                    return
            elif kind == "ReadBUID":
                sock.sendall(frame(tag, {"BUID": self.rig.buid}))
            elif kind == "ReadPairRecord":
                record = self.rig.read_pair_record(request.get("PairRecordID", ""))
                if record is None:
                    sock.sendall(frame(tag, result(RESULT_BADDEV)))
                else:
                    sock.sendall(frame(tag, {"PairRecordData": record}))
            elif kind == "SavePairRecord":
                self.rig.save_pair_record(request.get("PairRecordID", ""),
                                          request.get("PairRecordData", b""))
                sock.sendall(frame(tag, result(RESULT_OK)))
            elif kind == "DeletePairRecord":
                self.rig.delete_pair_record(request.get("PairRecordID", ""))
                sock.sendall(frame(tag, result(RESULT_OK)))
            else:
                sock.sendall(frame(tag, result(RESULT_BADDEV)))

    def _listen(self, sock, tag):
        listener = Listener(sock)
        with listener.lock:
            sock.sendall(frame(tag, result(RESULT_OK)))
            with self.lock:
                self.listeners.append(listener)
                for phone in self.rig.attached_phones():
                    sock.sendall(frame(0, self.attached_message(phone)))
        try:
            while sock.recv(4096):
                pass
        finally:
            with self.lock:
                self.listeners.remove(listener)

    def _connect(self, sock, tag, request):
        """Answers a Connect; True when the socket now belongs to a service."""
        phone = self.rig.phone_by_device_id(request.get("DeviceID"))
        if phone is None:
            sock.sendall(frame(tag, result(RESULT_BADDEV)))
            return False
        port = swap16(int(request.get("PortNumber", 0)))
        if port == LOCKDOWN_PORT:
            serve = lockdown.Lockdown(self.rig, phone, sock).serve
        else:
            service = phone.take_service(port)
            if service is None:
                sock.sendall(frame(tag, result(RESULT_CONNREFUSED)))
                return False
            serve = afc.Afc(self.rig, phone, sock).serve
        # Known to the phone before the client hears it is connected, so that
        # an unplug right after cuts it too.
        phone.add_socket(sock)
        try:
            sock.sendall(frame(tag, result(RESULT_OK)))
            serve()
        finally:
            phone.remove_socket(sock)
        return True


def result(number):
    return {"MessageType": "Result", "Number": number}
