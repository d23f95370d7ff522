"""The phone's lockdownd (port 62078), as libimobiledevice 1.3.0 talks to it.

Frames are a 4-byte big-endian length and a plist; every answer echoes
`Request`, and success is the absence of `Error`. StartSession answers in the
clear and then the phone is the TLS server on the same socket until
StopSession, whose answer is the last TLS record: the client goes on in the
clear after it, so TLS runs over memory buffers and nothing (no close_notify)
is sent for its end.
"""
import plistlib
import ssl
import struct
import uuid

# What a phone answers before a session: enough for a desktop to name it.
PUBLIC_KEYS = {
    "DeviceName", "DeviceClass", "ProductType", "ProductVersion", "BuildVersion",
    "UniqueDeviceID", "DevicePublicKey", "WiFiAddress", "HardwareModel", "ProductName",
}
TLS_ALERT = 0x15


class Closed(Exception):
    pass


class Channel:
    """A socket that carries TLS for a while and the clear before and after."""

    def __init__(self, sock):
        self.sock = sock
        self.raw = bytearray()  # clear bytes received and not yet used
        self.tls = None
        self.incoming = None
        self.outgoing = None

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise Closed()
        return chunk

    def _flush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def recv_exact(self, size):
        if self.tls is None:
            while True:
                self._skip_alerts()
                if len(self.raw) >= size:
                    break
                self.raw += self._fill()
            data = bytes(self.raw[:size])
            del self.raw[:size]
            return data
        data = bytearray()
        while len(data) < size:
            try:
                data += self.tls.read(size - len(data))
            except ssl.SSLWantReadError:
                self._flush()
                self.incoming.write(self._fill())
            except ssl.SSLZeroReturnError:
                raise Closed()
        return bytes(data)

    def _skip_alerts(self):
        # The client's close_notify for the session that just ended arrives in
        # the clear stream; it is no frame of ours.
        while len(self.raw) >= 5 and self.raw[0] == TLS_ALERT and self.raw[1] == 3:
            length = struct.unpack(">H", bytes(self.raw[3:5]))[0]
            if len(self.raw) < 5 + length:
                self.raw += self._fill()
                continue
            del self.raw[:5 + length]

    def send(self, data):
        if self.tls is None:
            self.sock.sendall(data)
        else:
            self.tls.write(data)
            self._flush()

    def start_tls(self, context):
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        if self.raw:
            self.incoming.write(bytes(self.raw))
            self.raw.clear()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        while True:
            try:
                self.tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                self._flush()
                self.incoming.write(self._fill())
        self._flush()

    def stop_tls(self):
        self._flush()
        left = self.incoming.read()
        self.tls = None
        self.raw += left


class Lockdown:
    def __init__(self, rig, phone, sock):
        self.rig = rig
        self.phone = phone
        self.channel = Channel(sock)
        self.session = None

    def serve(self):
        try:
            while True:
                head = self.channel.recv_exact(4)
                (length,) = struct.unpack(">I", head)
                request = plistlib.loads(self.channel.recv_exact(length))
                verb = request.get("Request", "")
                self.rig.log("lockdown %s: %s %s" % (self.phone.udid, verb, request.get("Key", "")))
                self.phone.pace()
                handler = getattr(self, "do_" + verb, None)
                answer = {"Request": verb}
                if handler is None:
                    answer["Error"] = "InvalidRequest"
                    self.reply(answer)
                    continue
                after = handler(request, answer)
                self.reply(answer)
                if after:
                    after()
        except (Closed, OSError, ssl.SSLError, plistlib.InvalidFileException, ValueError) as error:
            self.rig.log("lockdown %s ended: %r" % (self.phone.udid, error))

    def reply(self, answer):
        body = plistlib.dumps(answer, fmt=plistlib.FMT_XML)
        self.channel.send(struct.pack(">I", len(body)) + body)

    # Requests -------------------------------------------------------------
    def do_QueryType(self, request, answer):
        answer["Type"] = "com.apple.mobile.lockdown"

    def do_GetValue(self, request, answer):
        domain = request.get("Domain")
        key = request.get("Key")
        if domain:
            answer["Domain"] = domain
        if key:
            answer["Key"] = key
        values = self.phone.domain(domain)
        if values is None:
            answer["Error"] = "MissingValue"
            return
        if self.session is None:
            # A phone that shows nothing before a session (the rig's "public":
            # false) still gives its version: the client's TLS depends on it.
            shown = PUBLIC_KEYS if self.phone.public else {"ProductVersion"}
            if domain or (key is not None and key not in shown):
                answer["Error"] = "MissingValue" if self.phone.public else "PasswordProtected"
                return
            values = {k: v for k, v in values.items() if k in shown}
        if key is None:
            answer["Value"] = values
        elif key in values:
            answer["Value"] = values[key]
        else:
            answer["Error"] = "MissingValue"

    def do_SetValue(self, request, answer):
        if self.session is None:
            answer["Error"] = "InvalidHostID"
            return
        if request.get("Domain") or request.get("Key") != "DeviceName":
            answer["Error"] = "MissingValue"
            return
        self.phone.values["DeviceName"] = str(request.get("Value", ""))

    def do_Pair(self, request, answer):
        record = request.get("PairRecord") or {}
        host = record.get("HostID")
        refusal = self.phone.pairing_refusal()
        if refusal:
            answer["Error"] = refusal
            return
        if not host:
            answer["Error"] = "InvalidPairRecord"
            return
        self.phone.trust(host)
        answer["EscrowBag"] = self.phone.escrow_bag

    def do_ValidatePair(self, request, answer):
        host = (request.get("PairRecord") or {}).get("HostID")
        if not self.phone.trusts(host):
            answer["Error"] = "InvalidHostID"

    def do_Unpair(self, request, answer):
        self.phone.untrust((request.get("PairRecord") or {}).get("HostID"))

    def do_StartSession(self, request, answer):
        if self.phone.locked:
            answer["Error"] = "PasswordProtected"
            return
        if not self.phone.trusts(request.get("HostID")):
            answer["Error"] = "InvalidHostID"
            return
        self.session = str(uuid.uuid4()).upper()
        answer["SessionID"] = self.session
        answer["EnableSessionSSL"] = True
        return lambda: self.channel.start_tls(self.rig.tls_context)

    def do_StopSession(self, request, answer):
        if self.session is None:
            answer["Error"] = "NoRunningSession"
            return
        self.session = None
        return self.channel.stop_tls

    def do_StartService(self, request, answer):
        service = request.get("Service", "")
        answer["Service"] = service
        if self.session is None:
            answer["Error"] = "SessionInactive"
            return
        if self.phone.locked:
            answer["Error"] = "PasswordProtected"
            return
        if service != "com.apple.afc":
            answer["Error"] = "InvalidService"
            return
        answer["Port"] = self.phone.open_service(service)

    def do_Goodbye(self, request, answer):
        return self._close

    def _close(self):
        raise Closed()
