#!/usr/bin/env python3
"""A phone on a virtual USB cable: libusb on the host side (through the usbfs
node umockdev emulates) and umtprd, a real MTP responder, on the device side
(through the FunctionFS endpoint files umockdev also emulates).

Run under umockdev-wrapper (or with libumockdev-preload in LD_PRELOAD):

  mtp_cable.py --storage DIR [--storage DIR2 ...] -- mtp-detect [-- cmd ...]
      runs the commands in the emulated environment, then unplugs;
  mtp_cable.py --storage DIR --control SOCK --ready-fd N --timeout S
      serves until told to quit on SOCK, or for S seconds at most. When the
      phone is plugged in it writes "ready ROOT NODE" on fd N, ROOT being the
      testbed (UMOCKDEV_DIR) and NODE its /dev/bus/usb node.
      SOCK takes one command a line and answers "ok [NODE]" or "error TEXT":
        unplug  URBs fail with ENODEV, the node and sysfs device go, with a
                "remove" uevent; the responder is switched off.
        plug    the responder starts again on the same folders and the phone
                comes back with the next device number, as on real USB.
        node    the current node ("" while unplugged).
        quit    unplugs and ends.
  mtp_cable.py --hold NODE
      opens NODE and claims its interface, as a desktop file manager holding
      the phone does; prints "held" and waits until stdin closes.

The cable builds the USB device from the descriptors umtprd writes to ep0,
answers standard control requests, forwards MTP class requests, packetises
bulk data (512-byte packets; short and zero-length packets end transfers) and
completes URBs on reap. Like Linux, a second claim of the interface fails with
EBUSY. An MTP cancel is carried out here, as a device's USB stack would: the
transaction under way ends without data or response, and the next one works
(umtprd 1.3.10 cannot interrupt a blocked endpoint under umockdev, and drops
the session for a cancel with nothing running). CABLE_DEBUG=1 logs traffic.
"""
import argparse
import collections
import errno
import os
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

# usbdevfs ioctls (x86_64 / any 64-bit LE arch)
USBDEVFS_CONTROL = 0xc0185500
USBDEVFS_SETINTERFACE = 0x80085504
USBDEVFS_SETCONFIGURATION = 0x80045505
USBDEVFS_GETDRIVER = 0x41045508
USBDEVFS_SUBMITURB = 0x8038550a
USBDEVFS_DISCARDURB = 0x550b
USBDEVFS_REAPURB = 0x4008550c
USBDEVFS_REAPURBNDELAY = 0x4008550d
USBDEVFS_CLAIMINTERFACE = 0x8004550f
USBDEVFS_RELEASEINTERFACE = 0x80045510
USBDEVFS_CONNECTINFO = 0x40085511
USBDEVFS_IOCTL = 0xc0105512
USBDEVFS_RESET = 0x5514
USBDEVFS_CLEAR_HALT = 0x80045515
USBDEVFS_GET_CAPABILITIES = 0x8004551a
USBDEVFS_DISCONNECT_CLAIM = 0x8108551b
USBDEVFS_GET_SPEED = 0x551f
# capabilities: ZERO_PACKET | BULK_CONTINUATION | NO_PACKET_SIZE_LIM
CAPS = 0x01 | 0x02 | 0x04
URB_TYPE_INTERRUPT, URB_TYPE_CONTROL, URB_TYPE_BULK = 1, 2, 3
URB_ZERO_PACKET = 0x40
URB_FMT = '<BBxxiI4xQiiiiiIQ'          # struct usbdevfs_urb, 56 bytes
URB_SIZE = struct.calcsize(URB_FMT)
MAXP = 512                              # high-speed bulk max packet size

# FunctionFS event types
FFS_BIND, FFS_UNBIND, FFS_ENABLE, FFS_DISABLE, FFS_SETUP = 0, 1, 2, 3, 4
# MTP class requests
MTP_REQ_CANCEL = 0x64
# PTP container types
CONTAINER_DATA = 2

BUS = 1                                 # --bus; tests running side by side differ
FFSDIR = '/dev/ffs-mtp'


def syspath():
    return '/devices/pci0000:00/0000:00:14.0/usb%d/%d-1' % (BUS, BUS)

# A Google Pixel in MTP mode: in libmtp's device table as "Nexus/Pixel (MTP)",
# so libmtp applies the flags it keeps for Android phones.
PHONE = {'vid': 0x18d1, 'pid': 0x4ee1, 'bcd': 0x0440, 'manufacturer': 'Google',
         'product': 'Pixel 7', 'serial': '28131FDH2000AX', 'firmware': 'TQ3A.230901.001'}
STORAGE_NAMES = ['Internal shared storage', 'SD card']

VERBOSE = bool(os.environ.get('CABLE_DEBUG'))


def log(*a):
    if VERBOSE:
        print('[cable]', *a, file=sys.stderr, flush=True)


def interface_path(num):
    return syspath() + '/%d-1:1.%d' % (BUS, num)


def node_path(devnum):
    return '/dev/bus/usb/%03d/%03d' % (BUS, devnum)


class Urb:
    __slots__ = ('addr', 'type', 'ep', 'flags', 'buflen', 'data', 'got',
                 'status', 'client')

    def __init__(self, client, addr, typ, ep, flags, buflen):
        self.client = client
        self.addr, self.type, self.ep, self.flags = addr, typ, ep, flags
        self.buflen = buflen
        self.data = b''          # OUT payload (or control setup+data)
        self.got = bytearray()   # IN payload
        self.status = 0


class Seg:
    """A chunk on a bulk pipe: data, read position, ends with a short packet?"""
    __slots__ = ('data', 'pos', 'short', 'owner')

    def __init__(self, data, owner):
        self.data, self.pos, self.owner = data, 0, owner
        self.short = (len(data) % MAXP != 0) or len(data) == 0


class Cable:
    def __init__(self, testbed, conf_path, conf, umtprd, logf):
        import gi
        gi.require_version('UMockdev', '1.0')
        from gi.repository import GLib, UMockdev
        self.GLib = GLib
        self.tb = testbed
        self.conf_path, self.conf = conf_path, conf
        self.umtprd, self.logf = umtprd, logf
        self.ctx = None                # the testbed worker's main context
        self.daemon = None
        self.devnum = 1
        self.node = None               # current usbfs node, None when unplugged
        self.plugged = threading.Event()
        # Every client stays referenced: umockdev frees a client whose answer
        # is still queued when the last reference goes, and closing its
        # socket then kills the client process (ECONNRESET in the preload).
        self.clients = set()
        self.dead_urbs = collections.deque()   # given back by a pulled device
        self.handler = UMockdev.IoctlBase()
        self.handler.connect('handle-ioctl', self.on_ioctl)
        self.handler.connect('handle-read', self.on_read)
        self.handler.connect('handle-write', self.on_write)
        self.reset_device()
        self.reset_host()

    def reset_device(self):
        """umtprd's side: everything it had in flight goes with it."""
        self.ffs_desc = None
        self.ffs_strings = []
        self.interfaces = []           # (number, class, subclass, protocol)
        self.ep0_events = collections.deque()
        self.ep0_reader = None
        self.ctrl_pending = None       # host control-IN URB waiting for ep0 write
        self.out_segs = collections.deque()   # host -> device (bulk OUT)
        self.out_reader = None         # [client, maxlen, bytearray]
        self.in_segs = collections.deque()    # device -> host (bulk IN)
        self.int_segs = collections.deque()   # device -> host (interrupt IN)
        self.in_ep, self.out_ep, self.int_ep = 0x81, 0x02, 0x83
        # host -> device container stream, to know when an upload is under way
        self.out_left = 0
        self.out_is_data = False
        self.discard_in = False        # a cancelled transaction's remains
        self.cut_read = False          # end umtprd's read of a cancelled upload

    def reset_host(self):
        self.in_urbs = collections.deque()
        self.int_urbs = collections.deque()
        self.done = collections.deque()
        self.reapers = {}              # client -> GLib.Source
        self.last_reap_gave = set()
        self.read_pos = {}
        self.claims = {}               # interface -> client
        self.descriptors = b''
        self.strings = {}

    # ------------------------------------------------------------ plumbing
    def remember(self, client):
        self.clients.add(client)
        if self.ctx is None:
            self.ctx = self.GLib.MainContext.get_thread_default()

    def on_ioctl(self, handler, client):
        self.remember(client)
        try:
            dev = client.get_devnode()
            if dev.startswith('/dev/bus/usb/'):
                if dev != self.node:
                    self.dead_ioctl(client)
                    return True
                return self.usb_ioctl(client)
            client.complete(-1, errno.ENOTTY)   # e.g. GADGETFS_CLEAR_HALT
            return True
        except Exception:  # never let an exception kill the worker
            import traceback
            traceback.print_exc()
            client.complete(-1, errno.EIO)
            return True

    def on_read(self, handler, client):
        self.remember(client)
        dev = client.get_devnode()
        n = len(client.get_arg().retrieve())
        if dev.startswith('/dev/bus/usb/'):   # libusb reading descriptors
            if dev != self.node:
                client.complete(-1, errno.ENODEV)
                return True
            pos = self.read_pos.get(client, 0)
            chunk = self.descriptors[pos:pos + n]
            self.read_pos[client] = pos + len(chunk)
            if chunk:
                client.get_arg().update(0, chunk)
            client.complete(len(chunk), 0)
        elif dev.endswith('/ep0'):
            if n == 0:
                client.complete(0, 0)
            else:
                self.ep0_reader = (client, n)
                self.pump_ep0()
        elif dev.endswith('/ep2'):      # umtprd reads bulk OUT
            log('dev read ep2 max', n)
            if self.cut_read:
                self.cut_read = False
                client.complete(0, 0)
                return True
            # umtprd is back for the next command: a cancelled transaction is over
            self.discard_in = False
            self.out_reader = [client, n, bytearray()]
            self.pump_out()
        else:
            client.complete(-1, errno.EINVAL)
        return True

    def on_write(self, handler, client):
        self.remember(client)
        dev = client.get_devnode()
        data = bytes(client.get_arg().retrieve())
        if dev.endswith('/ep0'):
            self.ep0_write(client, data)
        elif dev.endswith('/ep1'):      # umtprd writes bulk IN
            log('dev->host write', len(data), data[:16].hex())
            if self.discard_in or self.node is None:
                client.complete(len(data), 0)
                return True
            self.in_segs.append(Seg(data, client))
            self.pump_in()
        elif dev.endswith('/ep3'):      # interrupt IN (events)
            log('ep3 event', data.hex())
            if len(self.int_segs) < 64:
                self.int_segs.append(Seg(data, None))
            client.complete(len(data), 0)
            self.pump_int()
        else:
            client.complete(-1, errno.EINVAL)
        return True

    # ------------------------------------------------------------ ep0 / FFS
    def ep0_write(self, client, data):
        magic = struct.unpack_from('<I', data)[0] if len(data) >= 4 else None
        if self.ffs_desc is None and magic in (1, 3):
            self.ffs_desc = data
            client.complete(len(data), 0)
        elif not self.ffs_strings and magic == 2:
            self.parse_ffs_strings(data)
            client.complete(len(data), 0)
            self.build_device()
            self.ep0_events.append(self.event(FFS_BIND))
            self.ep0_events.append(self.event(FFS_ENABLE))
            self.pump_ep0()
            self.attach_device()
        else:                          # data stage of a control-IN request
            client.complete(len(data), 0)
            urb = self.ctrl_pending
            if urb is not None:
                self.ctrl_pending = None
                urb.got = bytearray(data[:urb.buflen - 8])
                self.finish(urb)

    @staticmethod
    def event(typ, setup=b'\0' * 8):
        return setup + bytes([typ, 0, 0, 0])

    def pump_ep0(self):
        if self.ep0_reader and self.ep0_events:
            client, n = self.ep0_reader
            ev = self.ep0_events.popleft()[:n]
            self.ep0_reader = None
            client.get_arg().update(0, ev)
            client.complete(len(ev), 0)

    def parse_ffs_strings(self, data):
        _, length, str_count, lang_count = struct.unpack_from('<IIII', data)
        pos = 16
        for _ in range(lang_count):
            pos += 2  # language code
            for _ in range(str_count):
                end = data.index(b'\0', pos)
                self.ffs_strings.append(data[pos:end].decode())
                pos = end + 1

    def build_device(self):
        d = self.ffs_desc
        magic, length, flags = struct.unpack_from('<III', d)
        pos = 12
        counts = []
        for bit in (1, 2, 4):              # FS, HS, SS
            if flags & bit:
                counts.append(struct.unpack_from('<I', d, pos)[0])
                pos += 4
            else:
                counts.append(0)
        descs = []
        for cnt in counts:
            lst = []
            for _ in range(cnt):
                ln = d[pos]
                lst.append(bytearray(d[pos:pos + ln]))
                pos += ln
            descs.append(lst)
        hs = descs[1] or descs[0]
        # FunctionFS numbers strings from 1; map them after the device strings
        body = b''
        nintf = 0
        self.interfaces = []
        for desc in hs:
            if desc[1] == 4:               # interface
                nintf += 1
                if desc[3] == 0:           # its first alternate setting names it
                    self.interfaces.append((desc[2], desc[5], desc[6], desc[7]))
                if desc[8]:
                    desc[8] += 4
            elif desc[1] == 5:             # endpoint
                ep, attr = desc[2], desc[3] & 3
                if attr == 2 and ep & 0x80:
                    self.in_ep = ep
                elif attr == 2:
                    self.out_ep = ep
                elif attr == 3:
                    self.int_ep = ep
            body += bytes(desc)
        c = self.conf
        cfg = struct.pack('<BBHBBBBB', 9, 2, 9 + len(body), nintf, 1, 4, 0xC0, 1) + body
        dev = struct.pack('<BBHBBBBHHHBBBB', 18, 1, 0x0200, 0, 0, 0, 64,
                          c['vid'], c['pid'], c['bcd'], 1, 2, 3, 1)
        self.descriptors = dev + cfg
        self.strings = {1: c['manufacturer'], 2: c['product'], 3: c['serial'],
                        4: 'Conf 1'}
        for i, s in enumerate(self.ffs_strings):
            self.strings[5 + i] = s
        log('descriptors', self.descriptors.hex())

    # ------------------------------------------------------------ plug / unplug
    def start_daemon(self):
        self.daemon = subprocess.Popen([self.umtprd, '-conf', self.conf_path],
                                       stdout=self.logf, stderr=subprocess.STDOUT,
                                       preexec_fn=die_with_parent)

    def stop_daemon(self):
        if self.daemon is None:
            return
        self.daemon.kill()
        self.daemon.wait()
        self.daemon = None

    def attach_device(self):
        """umtprd is up: the phone appears on the bus with the next number."""
        self.devnum += 1
        node = node_path(self.devnum)
        c = self.conf
        minor = (BUS - 1) * 128 + self.devnum - 1
        rec = '\n'.join([
            'P: ' + syspath(),
            'N: bus/usb/%03d/%03d' % (BUS, self.devnum),
            'E: DEVNAME=' + node,
            'E: DEVTYPE=usb_device',
            'E: DRIVER=usb',
            'E: SUBSYSTEM=usb',
            'E: BUSNUM=%03d' % BUS,
            'E: DEVNUM=%03d' % self.devnum,
            'E: MAJOR=189',
            'E: MINOR=%d' % minor,
            'E: PRODUCT=%x/%x/%x' % (c['vid'], c['pid'], c['bcd']),
            'A: busnum=%d' % BUS,
            'A: devnum=%d' % self.devnum,
            'A: speed=480',
            'A: bConfigurationValue=1',
            'A: bNumConfigurations=1',
            'A: bDeviceClass=00',
            'A: idVendor=%04x' % c['vid'],
            'A: idProduct=%04x' % c['pid'],
            'A: manufacturer=' + c['manufacturer'] + '\\n',
            'A: product=' + c['product'] + '\\n',
            'A: serial=' + c['serial'] + '\\n',
            'A: dev=189:%d' % minor,
            'H: descriptors=' + self.descriptors.hex().upper(),
            ''])
        self.tb.attach_ioctl(node, self.handler)
        self.node = node
        self.tb.add_from_string(rec)
        # Its interfaces beside it, as Linux lists them once it is configured:
        # what looks at the bus before opening anything reads their classes.
        for num, cls, sub, proto in self.interfaces:
            self.tb.add_from_string('\n'.join([
                'P: ' + interface_path(num),
                'E: DEVTYPE=usb_interface',
                'E: DRIVER=usbfs',
                'E: SUBSYSTEM=usb',
                'E: INTERFACE=%d/%d/%d' % (cls, sub, proto),
                'A: bInterfaceNumber=%02x\\n' % num,
                'A: bAlternateSetting=00\\n',
                'A: bInterfaceClass=%02x\\n' % cls,
                'A: bInterfaceSubClass=%02x\\n' % sub,
                'A: bInterfaceProtocol=%02x\\n' % proto,
                '']))
        self.plugged.set()

    def unplug(self):
        if self.node is None:
            return
        old = self.node
        self.node = None
        self.plugged.clear()
        # As Linux does on a pulled cable, every URB in flight is given back
        # with ESHUTDOWN; then the node answers ENODEV to everything.
        dead = [u for u in self.done]
        for u in list(self.in_urbs) + list(self.int_urbs) + [self.ctrl_pending] + \
                [s.owner for s in self.out_segs if isinstance(s.owner, Urb)]:
            if u is not None:
                u.status = -errno.ESHUTDOWN
                u.got = bytearray()
                dead.append(u)
        self.dead_urbs.extend(dead)
        for client, src in list(self.reapers.items()):
            src.destroy()
            self.dead_ioctl(client)
        self.reset_host()
        self.tb.uevent('/sys' + syspath(), 'remove')
        for num, _, _, _ in self.interfaces:
            self.tb.remove_device('/sys' + interface_path(num))
        self.tb.remove_device('/sys' + syspath())
        self.stop_daemon()
        self.reset_device()
        log('unplugged', old)

    def dead_ioctl(self, client):
        """A request on the node of a device that is gone."""
        if client.get_request() in (USBDEVFS_REAPURB, USBDEVFS_REAPURBNDELAY):
            for urb in self.dead_urbs:
                if urb.client is client:
                    self.dead_urbs.remove(urb)
                    self.deliver(client, urb)
                    return
        client.complete(-1, errno.ENODEV)

    def plug(self):
        if self.node is None and self.daemon is None:
            self.start_daemon()

    def on_worker(self, fn):
        """Runs fn on the testbed's worker thread and waits for it."""
        if self.ctx is None:
            fn()
            return
        done = threading.Event()

        def call(*_):
            try:
                fn()
            finally:
                done.set()
            return False
        src = self.GLib.idle_source_new()
        src.set_callback(call)
        src.attach(self.ctx)
        done.wait(10)

    # ------------------------------------------------------------ usbdevfs
    def usb_ioctl(self, client):
        req = client.get_request()
        arg = client.get_arg()
        if req == USBDEVFS_SUBMITURB:
            ud = arg.resolve(0, URB_SIZE)
            f = struct.unpack(URB_FMT, bytes(ud.retrieve()))
            urb = Urb(client, ud.client_addr, f[0], f[1], f[3], f[5])
            if (urb.type == URB_TYPE_CONTROL or not urb.ep & 0x80) and urb.buflen:
                urb.data = bytes(ud.resolve(16, urb.buflen).retrieve())
            client.complete(0, 0)
            self.submit(urb)
        elif req in (USBDEVFS_REAPURBNDELAY, USBDEVFS_REAPURB):
            self.reap(client, req == USBDEVFS_REAPURB)
        elif req == USBDEVFS_DISCARDURB:
            addr = struct.unpack('<Q', bytes(arg.retrieve()))[0]
            self.discard(client, addr)
        elif req == USBDEVFS_GET_CAPABILITIES:
            arg.resolve(0, 4).update(0, struct.pack('<I', CAPS))
            client.complete(0, 0)
        elif req == USBDEVFS_GET_SPEED:
            client.complete(3, 0)          # USB_SPEED_HIGH
        elif req == USBDEVFS_CONNECTINFO:
            arg.resolve(0, 8).update(0, struct.pack('<IB3x', self.devnum, 0))
            client.complete(0, 0)
        elif req in (USBDEVFS_GETDRIVER, USBDEVFS_IOCTL):
            client.complete(-1, errno.ENODATA)   # no kernel driver bound
        elif req == USBDEVFS_CLAIMINTERFACE:
            iface = struct.unpack('<I', bytes(arg.resolve(0, 4).retrieve()))[0]
            holder = self.claims.get(iface)
            if holder is not None and holder is not client and holder.get_connected():
                log('interface %d busy' % iface)
                client.complete(-1, errno.EBUSY)
            else:
                self.claims[iface] = client
                client.complete(0, 0)
        elif req == USBDEVFS_RELEASEINTERFACE:
            iface = struct.unpack('<I', bytes(arg.resolve(0, 4).retrieve()))[0]
            if self.claims.get(iface) is client:
                del self.claims[iface]
            client.complete(0, 0)
        elif req in (USBDEVFS_SETINTERFACE, USBDEVFS_SETCONFIGURATION,
                     USBDEVFS_CLEAR_HALT, USBDEVFS_RESET,
                     USBDEVFS_DISCONNECT_CLAIM):
            client.complete(0, 0)
        else:
            log('unhandled usbdevfs ioctl 0x%x' % req)
            client.complete(-1, errno.ENOTTY)
        return True

    def discard(self, client, addr):
        for q in (self.in_urbs, self.int_urbs):
            for u in list(q):
                if u.addr == addr and u.client is client:
                    q.remove(u)
                    u.status = -errno.ENOENT
                    client.complete(0, 0)
                    self.finish(u)
                    return
        for s in list(self.out_segs):
            if isinstance(s.owner, Urb) and s.owner.addr == addr and s.owner.client is client:
                self.out_segs.remove(s)
                s.owner.status = -errno.ENOENT
                client.complete(0, 0)
                self.finish(s.owner)
                return
        u = self.ctrl_pending
        if u and u.addr == addr and u.client is client:
            self.ctrl_pending = None
            u.status = -errno.ENOENT
            client.complete(0, 0)
            self.finish(u)
            return
        client.complete(-1, errno.EINVAL)

    def submit(self, urb):
        if urb.type == URB_TYPE_CONTROL:
            self.control(urb)
        elif urb.ep & 0x80:
            (self.int_urbs if urb.ep == self.int_ep else self.in_urbs).append(urb)
            self.pump_int() if urb.ep == self.int_ep else self.pump_in()
        else:
            log('host->dev urb', len(urb.data), urb.data[:16].hex())
            self.track_out(urb.data)
            self.out_segs.append(Seg(urb.data, urb))
            if urb.flags & URB_ZERO_PACKET and urb.data and len(urb.data) % MAXP == 0:
                self.out_segs[-1].short = False
                self.out_segs.append(Seg(b'', None))
            self.pump_out()

    def track_out(self, data):
        """Follows the containers the host sends, to know an upload's data phase."""
        pos = 0
        while pos < len(data):
            if self.out_left == 0:
                if len(data) - pos < 6:
                    return
                length, typ = struct.unpack_from('<IH', data, pos)
                self.out_left = length if length != 0xffffffff else 1 << 62
                self.out_is_data = typ == CONTAINER_DATA
                if self.out_left == 0:
                    return
            take = min(self.out_left, len(data) - pos)
            pos += take
            self.out_left -= take

    def finish(self, urb):
        client = urb.client
        src = self.reapers.pop(client, None)
        if src is not None:
            src.destroy()
            self.deliver(client, urb)
        else:
            self.done.append(urb)

    def outstanding(self, client):
        return (any(u.client is client for u in self.in_urbs) or
                any(u.client is client for u in self.int_urbs) or
                (self.ctrl_pending is not None and self.ctrl_pending.client is client) or
                any(isinstance(s.owner, Urb) and s.owner.client is client
                    for s in self.out_segs))

    def reap(self, client, blocking):
        for urb in self.done:
            if urb.client is client:
                self.done.remove(urb)
                self.deliver(client, urb)
                return
        gave = client in self.last_reap_gave
        if not blocking and (gave or not self.outstanding(client)):
            self.last_reap_gave.discard(client)
            client.complete(-1, errno.EAGAIN)
            return
        # park the reaper instead of letting libusb busy-poll
        src = self.GLib.timeout_source_new(1000 if blocking else 200)

        def timeout(*_):
            if self.reapers.get(client) is src:
                del self.reapers[client]
                client.complete(-1, errno.EAGAIN)
            return False
        src.set_callback(timeout)
        src.attach(self.ctx)
        old = self.reapers.pop(client, None)
        if old is not None:
            old.destroy()
        self.reapers[client] = src

    def deliver(self, client, urb):
        self.last_reap_gave.add(client)
        arg = client.get_arg()
        pd = arg.resolve(0, 8)
        pd.update(0, struct.pack('<Q', urb.addr))
        ud = pd.resolve(0, URB_SIZE)
        if urb.type == URB_TYPE_CONTROL and not urb.data[0] & 0x80:
            actual = struct.unpack_from('<H', urb.data, 6)[0] if urb.status == 0 else 0
        elif urb.ep & 0x80 or urb.type == URB_TYPE_CONTROL:
            actual = len(urb.got)
            off = 8 if urb.type == URB_TYPE_CONTROL else 0
            if actual:
                ud.resolve(16, off + actual).update(off, bytes(urb.got))
        else:
            actual = len(urb.data) if urb.status == 0 else 0
        ud.update(4, struct.pack('<i', urb.status))
        ud.update(28, struct.pack('<i', actual))
        client.complete(0, 0)

    # ------------------------------------------------------------ control
    def control(self, urb):
        rt, rq, val, idx, ln = struct.unpack_from('<BBHHH', urb.data)
        log('control %02x %02x %04x %04x %d' % (rt, rq, val, idx, ln))
        typ = rt & 0x60
        reply = None
        if typ == 0x00:                       # standard: handled by "the kernel"
            if rq == 6:
                dt, di = val >> 8, val & 0xff
                if dt == 1:
                    reply = self.descriptors[:18]
                elif dt == 2:
                    reply = self.descriptors[18:]
                elif dt == 3 and di == 0:
                    reply = b'\x04\x03\x09\x04'
                elif dt == 3 and di in self.strings:
                    s = self.strings[di].encode('utf-16-le')
                    reply = bytes([2 + len(s), 3]) + s
            elif rq == 0:
                reply = b'\0\0'
            elif rq == 8:
                reply = b'\x01'
            elif rq in (1, 3, 9, 11):
                reply = b''
        elif typ == 0x20 and (rt & 0x1f) == 1 and rq == MTP_REQ_CANCEL:
            self.cancel()
            reply = b''
        elif typ == 0x20 and (rt & 0x1f) == 1:  # class request to the interface
            self.ep0_events.append(self.event(FFS_SETUP, urb.data[:8]))
            self.pump_ep0()
            if rt & 0x80 and ln:
                self.ctrl_pending = urb        # wait for umtprd's ep0 write
                return
            reply = b''
        if reply is None:
            urb.status = -errno.EPIPE          # stall
        elif rt & 0x80:
            urb.got = bytearray(reply[:ln])
        self.finish(urb)

    def cancel(self):
        """The host gave up the transaction under way."""
        if self.out_is_data and self.out_left:
            # an upload: umtprd waits for the rest of the data; end its read
            log('cancel: upload cut with %d bytes to go' % self.out_left)
            self.out_left = 0
            self.discard_in = True
            if self.out_reader:
                client, n, buf = self.out_reader
                self.out_reader = None
                if buf:
                    client.get_arg().update(0, bytes(buf))
                client.complete(len(buf), 0)
            else:
                self.cut_read = True
        elif self.out_reader is None:
            # a download (or an answer) under way: what umtprd still writes is dropped
            log('cancel: dropping the rest of the transaction')
            self.discard_in = True
            while self.in_segs:
                seg = self.in_segs.popleft()
                if seg.owner is not None:
                    seg.owner.complete(len(seg.data), 0)
        else:
            log('cancel: nothing under way')

    # ------------------------------------------------------------ bulk pipes
    def pump_in(self):
        self._pump_to_host(self.in_urbs, self.in_segs)

    def pump_int(self):
        self._pump_to_host(self.int_urbs, self.int_segs)

    def _pump_to_host(self, urbs, segs):
        while urbs and segs:
            urb, seg = urbs[0], segs[0]
            take = min(urb.buflen - len(urb.got), len(seg.data) - seg.pos)
            urb.got += seg.data[seg.pos:seg.pos + take]
            seg.pos += take
            ended = False
            if seg.pos == len(seg.data):
                segs.popleft()
                if seg.owner is not None:
                    seg.owner.complete(len(seg.data), 0)
                ended = seg.short
            if ended or len(urb.got) == urb.buflen:
                urbs.popleft()
                self.finish(urb)

    def pump_out(self):
        while self.out_reader and self.out_segs:
            client, n, buf = self.out_reader
            seg = self.out_segs[0]
            take = min(n - len(buf), len(seg.data) - seg.pos)
            buf += seg.data[seg.pos:seg.pos + take]
            seg.pos += take
            ended = False
            if seg.pos == len(seg.data):
                self.out_segs.popleft()
                if isinstance(seg.owner, Urb):
                    self.finish(seg.owner)
                ended = seg.short
            if ended or len(buf) == n:
                self.out_reader = None
                if buf:
                    client.get_arg().update(0, bytes(buf))
                client.complete(len(buf), 0)


CONF = """loop_on_disconnect 0
{storages}manufacturer "{manufacturer}"
product "{product}"
serial "{serial}"
firmware_version "{firmware}"
interface "MTP"
usb_vendor_id  {vid:#06x}
usb_product_id {pid:#06x}
usb_class 0x6
usb_subclass 0x1
usb_protocol 0x1
usb_dev_version {bcd:#06x}
usb_functionfs_mode 0x1
usb_dev_path   "{ffs}/ep0"
usb_epin_path  "{ffs}/ep1"
usb_epout_path "{ffs}/ep2"
usb_epint_path "{ffs}/ep3"
usb_max_packet_size 0x200
"""


def die_with_parent(sig=signal.SIGKILL):
    import ctypes
    ctypes.CDLL(None).prctl(1, sig)   # PR_SET_PDEATHSIG


def write_conf(storages, phone):
    lines = ''
    for i, folder in enumerate(storages):
        name = STORAGE_NAMES[i] if i < len(STORAGE_NAMES) else 'Storage %d' % (i + 1)
        lines += 'storage "%s" "%s" "rw"\n' % (os.path.abspath(folder), name)
    fd, path = tempfile.mkstemp(suffix='.conf', prefix='mtp-cable-')
    os.write(fd, CONF.format(storages=lines, ffs=FFSDIR, **phone).encode())
    os.close(fd)
    return path


def load_conf(path):
    c = {'vid': 0x1d6b, 'pid': 0x0100, 'bcd': 0x0100, 'manufacturer': 'umtprd',
         'product': 'umtprd', 'serial': '0'}
    keys = {'usb_vendor_id': 'vid', 'usb_product_id': 'pid',
            'usb_dev_version': 'bcd', 'manufacturer': 'manufacturer',
            'product': 'product', 'serial': 'serial'}
    for line in open(path):
        w = shlex.split(line, comments=True)
        if len(w) >= 2 and w[0] in keys:
            k = keys[w[0]]
            c[k] = int(w[1], 0) if k in ('vid', 'pid', 'bcd') else w[1]
    return c


def hold(node):
    """Claims the phone's interface and keeps it, as a file manager does."""
    import ctypes
    import fcntl
    ctypes.CDLL(None).prctl(15, b'mtp-holder')   # PR_SET_NAME
    fd = os.open(node, os.O_RDWR)
    fcntl.ioctl(fd, USBDEVFS_CLAIMINTERFACE, struct.pack('<I', 0))
    print('held', flush=True)
    sys.stdin.read()
    os.close(fd)


def split_commands(words):
    cmds, cur = [], []
    for w in words:
        if w == '--':
            if cur:
                cmds.append(cur)
            cur = []
        else:
            cur.append(w)
    if cur:
        cmds.append(cur)
    return cmds


def serve(cable, path, ready_fd, deadline):
    """Takes commands on a unix socket until quit or the deadline."""
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(path)
    srv.listen(4)
    if ready_fd is not None:
        os.write(ready_fd, ('ready %s %s\n' % (cable.tb.get_root_dir(), cable.node)).encode())
        os.close(ready_fd)
    conns = {}
    try:
        while time.monotonic() < deadline:
            r, _, _ = select.select([srv] + list(conns), [], [],
                                    max(0.0, min(1.0, deadline - time.monotonic())))
            for s in r:
                if s is srv:
                    c, _ = srv.accept()
                    conns[c] = b''
                    continue
                data = s.recv(4096)
                if not data:
                    del conns[s]
                    s.close()
                    continue
                conns[s] += data
                while b'\n' in conns[s]:
                    line, conns[s] = conns[s].split(b'\n', 1)
                    cmd = line.decode().strip()
                    reply = command(cable, cmd)
                    s.sendall((reply + '\n').encode())
                    if cmd == 'quit':
                        return 0
        print('[cable] time limit reached', file=sys.stderr, flush=True)
        return 124
    finally:
        srv.close()
        os.unlink(path)


def command(cable, cmd):
    if cmd == 'unplug':
        cable.on_worker(cable.unplug)
        return 'ok'
    if cmd == 'plug':
        cable.on_worker(cable.plug)
        if not cable.plugged.wait(10):
            return 'error the responder did not come back'
        return 'ok ' + cable.node
    if cmd == 'node':
        return 'ok ' + (cable.node or '')
    if cmd == 'quit':
        return 'ok'
    return 'error unknown command ' + cmd


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--conf', help='umtprd config file (FunctionFS paths must be '
                    'the /dev/ffs-mtp/ep0..3 used here)')
    ap.add_argument('--storage', action='append', default=[],
                    help='folder to serve as a storage (repeat for several)')
    ap.add_argument('--umtprd', default='umtprd')
    ap.add_argument('--log', default=os.devnull, help='umtprd output file')
    ap.add_argument('--timeout', type=float, default=120,
                    help='seconds allowed per command, or for the whole rig; '
                    '0 for no limit (a tester at the window)')
    ap.add_argument('--control', help='unix socket taking commands')
    ap.add_argument('--ready-fd', type=int, help='where to say "ready ROOT NODE"')
    ap.add_argument('--hold', metavar='NODE', help='claim NODE and keep it')
    ap.add_argument('--bus', type=int, default=1, help='USB bus number (1-127)')
    ap.add_argument('cmds', nargs=argparse.REMAINDER,
                    help='-- cmd ... [-- cmd ...]; run in the mock environment')
    a = ap.parse_args()
    global BUS
    BUS = a.bus
    if 'umockdev-preload' not in os.environ.get('LD_PRELOAD', ''):
        sys.exit('run me under umockdev-wrapper')
    if a.hold:
        hold(a.hold)
        return
    own_conf = not a.conf
    if own_conf:
        if not a.storage:
            sys.exit('need --conf or --storage')
        a.conf = write_conf(a.storage, PHONE)
    import gi
    gi.require_version('UMockdev', '1.0')
    from gi.repository import UMockdev
    tb = UMockdev.Testbed.new()
    root = tb.get_root_dir()
    logf = open(a.log, 'w')
    cable = Cable(tb, a.conf, load_conf(a.conf), a.umtprd, logf)

    os.makedirs(root + FFSDIR, exist_ok=True)
    for i in range(4):
        node = '%s/ep%d' % (FFSDIR, i)
        open(root + node, 'wb').close()
        tb.attach_ioctl(node, cable.handler)

    rc = 0
    cable.plug()
    if not cable.plugged.wait(10):
        print('[cable] umtprd did not write FunctionFS descriptors', file=sys.stderr)
        rc = 1
    elif a.control:
        # A test that dies takes its rig along.
        die_with_parent(signal.SIGTERM)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            rc = serve(cable, a.control, a.ready_fd,
                       time.monotonic() + a.timeout if a.timeout > 0 else float('inf'))
        except SystemExit as e:
            rc = e.code
    else:
        for cmd in split_commands(a.cmds):
            try:
                rc = subprocess.call(cmd, timeout=a.timeout if a.timeout > 0 else None,
                                     preexec_fn=die_with_parent)
            except subprocess.TimeoutExpired:
                print('[cable] timeout: %s' % ' '.join(cmd), file=sys.stderr)
                rc = 124
            except KeyboardInterrupt:
                # Ctrl+C reached the command too; the phone is unplugged and
                # the responder stopped below, as after any command.
                rc = 130
            if rc:
                break
    cable.on_worker(cable.unplug)
    cable.stop_daemon()
    shutil.rmtree(root, ignore_errors=True)
    if own_conf:
        os.unlink(a.conf)
    os._exit(rc)   # skip GLib/umockdev teardown of the worker thread


if __name__ == '__main__':
    main()
