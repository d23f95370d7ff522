"""The phone's AFC service over a folder, as libimobiledevice 1.3.0 talks to it.

A packet is a 40-byte header of uint64 little-endian (magic CFA6LPAA, entire
length, this length = header plus fixed parameters, packet number, operation)
followed by its parameters and, up to the entire length, its payload. Answers
echo the packet number. Paths are relative to the folder; none leaves it.
"""
import errno
import os
import shutil
import stat
import struct

MAGIC = b"CFA6LPAA"
HEADER = struct.Struct("<8sQQQQ")

OP_STATUS = 0x01
OP_DATA = 0x02
OP_READ_DIR = 0x03
OP_TRUNCATE = 0x07
OP_REMOVE_PATH = 0x08
OP_MAKE_DIR = 0x09
OP_GET_FILE_INFO = 0x0A
OP_GET_DEVINFO = 0x0B
OP_FILE_OPEN = 0x0D
OP_FILE_OPEN_RES = 0x0E
OP_FILE_READ = 0x0F
OP_FILE_WRITE = 0x10
OP_FILE_SEEK = 0x11
OP_FILE_TELL = 0x12
OP_FILE_TELL_RES = 0x13
OP_FILE_CLOSE = 0x14
OP_FILE_SET_SIZE = 0x15
OP_RENAME_PATH = 0x18
OP_SET_FILE_MOD_TIME = 0x1E
OP_REMOVE_PATH_AND_CONTENTS = 0x22

# AFC's status codes (libimobiledevice's afc_error_t)
SUCCESS = 0
UNKNOWN_ERROR = 1
OP_HEADER_INVALID = 2
NO_RESOURCES = 3
READ_ERROR = 4
WRITE_ERROR = 5
UNKNOWN_PACKET_TYPE = 6
INVALID_ARG = 7
OBJECT_NOT_FOUND = 8
OBJECT_IS_DIR = 9
PERM_DENIED = 10
OBJECT_EXISTS = 16
NO_SPACE_LEFT = 18
IO_ERROR = 20

ERRNO_STATUS = {
    errno.ENOENT: OBJECT_NOT_FOUND,
    errno.ENOTDIR: OBJECT_NOT_FOUND,
    errno.EISDIR: OBJECT_IS_DIR,
    errno.EACCES: PERM_DENIED,
    errno.EPERM: PERM_DENIED,
    errno.EEXIST: OBJECT_EXISTS,
    errno.ENOSPC: NO_SPACE_LEFT,
    errno.EINVAL: INVALID_ARG,
    errno.ENAMETOOLONG: INVALID_ARG,
    errno.ENOTEMPTY: UNKNOWN_ERROR,  # what the phone answers for a full folder
    errno.EMFILE: NO_RESOURCES,
}

OPEN_MODES = {1: "rb", 2: "r+b", 3: "wb", 4: "w+b", 5: "ab", 6: "a+b"}
MAX_HANDLES = 64  # the phone's file slots for one connection


class Status(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def status_of(error):
    return ERRNO_STATUS.get(error.errno, UNKNOWN_ERROR)


def cstrings(data):
    return [part.decode("utf-8", "surrogateescape") for part in data.split(b"\0")[:-1]]


def pairs(mapping):
    out = bytearray()
    for key, value in mapping.items():
        out += key.encode() + b"\0" + str(value).encode() + b"\0"
    return bytes(out)


def recv_exact(sock, size):
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(min(size - len(data), 1 << 20))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


class Afc:
    def __init__(self, rig, phone, sock):
        self.rig = rig
        self.phone = phone
        self.sock = sock
        self.handles = {}
        self.next_handle = 1

    # Paths ------------------------------------------------------------------
    def local(self, path):
        """The local path of an AFC path: relative to the folder, never outside."""
        root = os.path.realpath(self.phone.folder)
        parts = []
        for part in path.split("/"):
            if part in ("", "."):
                continue
            if part == "..":
                if not parts:
                    raise Status(PERM_DENIED)
                parts.pop()
                continue
            parts.append(part)
        local = os.path.join(root, *parts)
        parent = os.path.realpath(os.path.dirname(local)) if parts else root
        if parent != root and not parent.startswith(root + os.sep):
            raise Status(PERM_DENIED)
        return local

    def hostile(self, path):
        """The names the phone's folder is made to hold that no Linux folder can."""
        folder, _, name = path.strip("/").rpartition("/")
        return self.phone.hostile.get(folder, {}).get(name)

    # Serving -------------------------------------------------------------------
    def serve(self):
        try:
            while True:
                head = recv_exact(self.sock, HEADER.size)
                if head is None:
                    return
                magic, entire, this, number, operation = HEADER.unpack(head)
                if magic != MAGIC or this < HEADER.size or entire < this:
                    self.rig.log("afc: bad header")
                    return
                params = recv_exact(self.sock, this - HEADER.size)
                payload = recv_exact(self.sock, entire - this)
                if params is None or payload is None:
                    return
                self.phone.pace(len(payload))
                try:
                    kind, data = self.dispatch(operation, params, payload)
                except Status as status:
                    kind, data = OP_STATUS, struct.pack("<Q", status.code)
                except OSError as error:
                    kind, data = OP_STATUS, struct.pack("<Q", status_of(error))
                self.phone.pace(len(data) if kind == OP_DATA else 0)
                cut = self.phone.cut_read_at
                if operation == OP_FILE_READ and kind == OP_DATA and cut is not None \
                        and len(data) > cut:
                    # The cable goes in the middle of a read's answer.
                    self.phone.cut_read_at = None
                    header = HEADER.pack(MAGIC, HEADER.size + len(data), HEADER.size, number, kind)
                    self.sock.sendall(header + data[:cut])
                    self.rig.unplug(self.phone)
                    return
                self.answer(number, kind, data)
        except OSError as error:
            self.rig.log("afc %s ended: %r" % (self.phone.udid, error))
        finally:
            for handle in self.handles.values():
                handle.close()
            self.handles.clear()

    def answer(self, number, kind, data):
        # A status's code and a handle are fixed parameters; data is payload.
        fixed = len(data) if kind != OP_DATA else 0
        header = HEADER.pack(MAGIC, HEADER.size + len(data), HEADER.size + fixed, number, kind)
        self.sock.sendall(header + data)

    def dispatch(self, operation, params, payload):
        handler = OPERATIONS.get(operation)
        if handler is None:
            raise Status(UNKNOWN_PACKET_TYPE)
        self.rig.log("afc %s: op 0x%x" % (self.phone.udid, operation))
        result = handler(self, params, payload)
        if result is None:
            return OP_STATUS, struct.pack("<Q", SUCCESS)
        return result

    # Operations -------------------------------------------------------------
    def read_dir(self, params, payload):
        (path,) = cstrings(params)
        local = self.local(path)
        if not os.path.isdir(local) or os.path.islink(local):
            raise Status(OBJECT_NOT_FOUND)
        names = [".", ".."] + sorted(os.listdir(local))
        names += list(self.phone.hostile.get(path.strip("/"), {}))
        data = b"".join(n.encode("utf-8", "surrogateescape") + b"\0" for n in names)
        return OP_DATA, data

    def file_info(self, params, payload):
        (path,) = cstrings(params)
        if self.phone.unplug_after_infos is not None:
            # The cable goes in the middle of a listing, after so many entries.
            self.phone.unplug_after_infos -= 1
            if self.phone.unplug_after_infos < 0:
                self.phone.unplug_after_infos = None
                self.rig.unplug(self.phone)
                raise OSError(errno.ENODEV, "unplugged")
        fake = self.hostile(path)
        if fake is not None:
            return OP_DATA, pairs({"st_size": fake, "st_blocks": 8, "st_nlink": 1,
                                   "st_ifmt": "S_IFREG", "st_mtime": 1700000000000000000,
                                   "st_birthtime": 1700000000000000000})
        info = os.lstat(self.local(path))
        kind = ("S_IFDIR" if stat.S_ISDIR(info.st_mode) else
                "S_IFLNK" if stat.S_ISLNK(info.st_mode) else "S_IFREG")
        mapping = {"st_size": info.st_size, "st_blocks": info.st_blocks,
                   "st_nlink": info.st_nlink, "st_ifmt": kind,
                   "st_mtime": info.st_mtime_ns, "st_birthtime": info.st_mtime_ns}
        if kind == "S_IFLNK":
            mapping["LinkTarget"] = os.readlink(self.local(path))
        return OP_DATA, pairs(mapping)

    def device_info(self, params, payload):
        total, free = self.phone.space()
        return OP_DATA, pairs({"Model": self.phone.values.get("ProductType", ""),
                               "FSTotalBytes": total, "FSFreeBytes": free,
                               "FSBlockSize": 4096})

    def make_dir(self, params, payload):
        (path,) = cstrings(params)
        local = self.local(path)
        if os.path.lexists(local) and not os.path.isdir(local):
            raise Status(OBJECT_EXISTS)
        os.makedirs(local, exist_ok=True)  # the phone's MakeDir is "mkdir -p"

    def remove(self, params, payload):
        (path,) = cstrings(params)
        local = self.local(path)
        if not path.strip("/"):
            raise Status(PERM_DENIED)
        if os.path.isdir(local) and not os.path.islink(local):
            os.rmdir(local)
        else:
            size = os.lstat(local).st_size
            os.unlink(local)
            self.phone.release(size)

    def remove_all(self, params, payload):
        (path,) = cstrings(params)
        local = self.local(path)
        if not path.strip("/"):
            raise Status(PERM_DENIED)
        if os.path.isdir(local) and not os.path.islink(local):
            size = sum(os.lstat(os.path.join(d, f)).st_size
                       for d, _, files in os.walk(local) for f in files)
            shutil.rmtree(local)
        else:
            size = os.lstat(local).st_size
            os.unlink(local)
        self.phone.release(size)

    def rename(self, params, payload):
        source, target = cstrings(params)
        os.rename(self.local(source), self.local(target))

    def open(self, params, payload):
        (mode,) = struct.unpack("<Q", params[:8])
        (path,) = cstrings(params[8:])
        if mode not in OPEN_MODES:
            raise Status(INVALID_ARG)
        local = self.local(path)
        if os.path.isdir(local):
            raise Status(OBJECT_IS_DIR)
        if len(self.handles) >= MAX_HANDLES:
            raise Status(NO_RESOURCES)
        flags = os.O_NOFOLLOW | os.O_CLOEXEC
        flags |= {1: os.O_RDONLY, 2: os.O_RDWR | os.O_CREAT, 3: os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                  4: os.O_RDWR | os.O_CREAT | os.O_TRUNC, 5: os.O_WRONLY | os.O_APPEND | os.O_CREAT,
                  6: os.O_RDWR | os.O_APPEND | os.O_CREAT}[mode]
        before = os.path.getsize(local) if os.path.exists(local) else 0
        fd = os.open(local, flags, 0o644)
        handle = os.fdopen(fd, OPEN_MODES[mode], buffering=0)
        if mode in (3, 4):
            self.phone.release(before)
        number = self.next_handle
        self.next_handle += 1
        self.handles[number] = handle
        return OP_FILE_OPEN_RES, struct.pack("<Q", number)

    def handle(self, params):
        (number,) = struct.unpack("<Q", params[:8])
        handle = self.handles.get(number)
        if handle is None:
            raise Status(INVALID_ARG)
        return number, handle

    def read(self, params, payload):
        _, handle = self.handle(params)
        (size,) = struct.unpack("<Q", params[8:16])
        return OP_DATA, handle.read(size)

    def write(self, params, payload):
        _, handle = self.handle(params)
        position = handle.tell()
        end = os.fstat(handle.fileno()).st_size
        growth = max(0, position + len(payload) - end)
        if not self.phone.claim(growth):
            raise Status(NO_SPACE_LEFT)
        handle.write(payload)

    def seek(self, params, payload):
        _, handle = self.handle(params)
        whence, offset = struct.unpack("<Qq", params[8:24])
        if whence not in (0, 1, 2):
            raise Status(INVALID_ARG)
        handle.seek(offset, whence)

    def tell(self, params, payload):
        _, handle = self.handle(params)
        return OP_FILE_TELL_RES, struct.pack("<Q", handle.tell())

    def close(self, params, payload):
        number, handle = self.handle(params)
        handle.close()
        del self.handles[number]

    def set_size(self, params, payload):
        _, handle = self.handle(params)
        (size,) = struct.unpack("<Q", params[8:16])
        end = os.fstat(handle.fileno()).st_size
        if size > end and not self.phone.claim(size - end):
            raise Status(NO_SPACE_LEFT)
        os.ftruncate(handle.fileno(), size)
        if size < end:
            self.phone.release(end - size)

    def set_time(self, params, payload):
        (mtime,) = struct.unpack("<Q", params[:8])
        (path,) = cstrings(params[8:])
        os.utime(self.local(path), ns=(mtime, mtime), follow_symlinks=False)


OPERATIONS = {
    OP_READ_DIR: Afc.read_dir,
    OP_GET_FILE_INFO: Afc.file_info,
    OP_GET_DEVINFO: Afc.device_info,
    OP_MAKE_DIR: Afc.make_dir,
    OP_REMOVE_PATH: Afc.remove,
    OP_REMOVE_PATH_AND_CONTENTS: Afc.remove_all,
    OP_RENAME_PATH: Afc.rename,
    OP_FILE_OPEN: Afc.open,
    OP_FILE_READ: Afc.read,
    OP_FILE_WRITE: Afc.write,
    OP_FILE_SEEK: Afc.seek,
    OP_FILE_TELL: Afc.tell,
    OP_FILE_CLOSE: Afc.close,
    OP_FILE_SET_SIZE: Afc.set_size,
    OP_SET_FILE_MOD_TIME: Afc.set_time,
}
