# -*- coding: utf-8 -*-
'''A phone's OBEX side for tests: obexd's client API over a folder.

Loaded by python3-dbusmock as a template on the test's private session bus.
It loads dbusmock's own bluez5-obex template, then replaces its
Client1.CreateSession (which only knows PBAP) with one that opens "ftp" and
"opp" sessions whose FileTransfer1 and ObjectPush1 work on a folder standing
for the phone's storage, with Transfer1 objects that move the bytes in steps,
report Transferred and Status as obexd does, and can be cancelled.

org.bluez.obex.Rig on /org/bluez/obex steers the phone from a test:
  SetRoot(s folder)               the phone's storage
  SetFailure(s method, s name, s message)
                                  every later call of `method` (a FileTransfer1
                                  or ObjectPush1 method, "CreateSession", or
                                  "Transfer" for a transfer that fails midway)
                                  fails with that D-Bus error; name "" clears
  SetPace(u bytes, u ms)          a transfer moves `bytes` every `ms`
  SetCreateDelay(u ms)            CreateSession answers after `ms`
  AddListed(s type, s name)       every listing also shows this entry ("file"
                                  or "folder"), whatever its name: a phone
                                  may report names no folder can hold
  Vanish()                        the phone goes out of range: running
                                  transfers end in "error", sessions go
  u SessionCount()
'''

import os
import time

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject

BUS_NAME = 'org.bluez.obex'
MAIN_OBJ = '/'
SYSTEM_BUS = False
IS_OBJECT_MANAGER = True

CLIENT_IFACE = 'org.bluez.obex.Client1'
SESSION_IFACE = 'org.bluez.obex.Session1'
FTP_IFACE = 'org.bluez.obex.FileTransfer1'
OPP_IFACE = 'org.bluez.obex.ObjectPush1'
TRANSFER_IFACE = 'org.bluez.obex.Transfer1'
RIG_IFACE = 'org.bluez.obex.Rig'
FAILED = 'org.bluez.obex.Error.Failed'
INVALID = 'org.bluez.obex.Error.InvalidArguments'
TARGETS = {
    'ftp': '00001106-0000-1000-8000-00805f9b34fb',
    'opp': '00001105-0000-1000-8000-00805f9b34fb',
}


class Phone:
    '''What the tests steer, shared by every session.'''

    def __init__(self, root):
        self.root = root
        self.failures = {}
        self.pace = (4096, 20)
        self.create_delay_ms = 0
        self.sessions = {}   # path -> Session
        self.transfers = {}  # path -> Transfer
        self.next_session = 0
        self.listed = []     # (type, name) shown in every listing


class Session:
    def __init__(self, path, target):
        self.path = path
        self.target = target
        self.cwd = []
        self.next_transfer = 0


PHONE = Phone('')


def fail(name, message=''):
    raise dbus.exceptions.DBusException(message, name=name)


def check_failure(method):
    failure = PHONE.failures.get(method)
    if failure:
        fail(*failure)


def manager():
    return mockobject.objects['/']


def session_of(obj):
    session = PHONE.sessions.get(obj.path)
    if session is None:
        fail(FAILED, 'Session disconnected')
    return session


def plain(name):
    '''A name the phone accepts inside its current folder.'''
    if not name or name in ('.', '..') or '/' in name or '\0' in name:
        fail(FAILED, 'Forbidden')
    return name


def folder_of(session):
    return os.path.join(PHONE.root, *session.cwd)


def remote(session, name):
    return os.path.join(folder_of(session), plain(name))


# Client1

def create_session(self, destination, args):
    check_failure('CreateSession')
    if PHONE.create_delay_ms:
        time.sleep(PHONE.create_delay_ms / 1000.0)
    target = str(args.get('Target', '')).lower()
    if target not in TARGETS:
        fail(INVALID, 'Invalid target')
    if not PHONE.root or not os.path.isdir(PHONE.root):
        fail(FAILED, 'Unable to find service record')
    path = f'/org/bluez/obex/client/session{PHONE.next_session}'
    PHONE.next_session += 1
    props = {
        'Source': dbus.String(str(args.get('Source', '00:00:00:00:00:00'))),
        'Destination': dbus.String(destination),
        'Channel': dbus.Byte(9),
        'Target': dbus.String(TARGETS[target]),
        'Root': dbus.String(''),
    }
    self.AddObject(path, SESSION_IFACE, props, [])
    session_obj = mockobject.objects[path]
    if target == 'ftp':
        session_obj.AddMethods(FTP_IFACE, [
            ('ChangeFolder', 's', '', change_folder),
            ('CreateFolder', 's', '', create_folder),
            ('ListFolder', '', 'aa{sv}', list_folder),
            ('GetFile', 'ss', 'oa{sv}', get_file),
            ('PutFile', 'ss', 'oa{sv}', put_file),
            ('CopyFile', 'ss', '', copy_file),
            ('MoveFile', 'ss', '', move_file),
            ('Delete', 's', '', delete),
        ])
        session_obj.props[FTP_IFACE] = {}
    else:
        session_obj.AddMethods(OPP_IFACE, [
            ('SendFile', 's', 'oa{sv}', send_file),
        ])
        session_obj.props[OPP_IFACE] = {}
    PHONE.sessions[path] = Session(path, target)
    manager().EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                         [dbus.ObjectPath(path), {SESSION_IFACE: props}])
    return dbus.ObjectPath(path)


def drop_session(path):
    for tpath, transfer in list(PHONE.transfers.items()):
        if transfer.session == path:
            transfer.finish('error')
    PHONE.sessions.pop(path, None)
    if path in mockobject.objects:
        obj = mockobject.objects[path]
        ifaces = [SESSION_IFACE] + [i for i in (FTP_IFACE, OPP_IFACE) if i in obj.props]
        manager().RemoveObject(path)
        manager().EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                             [dbus.ObjectPath(path), ifaces])


def remove_session(self, path):
    if str(path) not in PHONE.sessions:
        fail(INVALID, 'Invalid path')
    drop_session(str(path))


# FileTransfer1

def change_folder(self, folder):
    session = session_of(self)
    check_failure('ChangeFolder')
    parts = list(session.cwd)
    if folder in ('', '/') or folder.startswith('/'):
        parts = []
    for part in folder.split('/'):
        if not part:
            continue
        if part == '..':
            if not parts:
                fail(FAILED, 'Not Found')
            parts.pop()
            session.cwd = list(parts)
            continue
        if not os.path.isdir(os.path.join(PHONE.root, *parts, plain(part))):
            fail(FAILED, 'Not Found')
        parts.append(part)
        session.cwd = list(parts)
    session.cwd = parts


def create_folder(self, name):
    session = session_of(self)
    check_failure('CreateFolder')
    path = remote(session, name)
    if not os.path.isdir(path):
        try:
            os.mkdir(path)
        except FileExistsError:
            fail(FAILED, 'Forbidden')
    session.cwd.append(name)


def stamp(seconds):
    return time.strftime('%Y%m%dT%H%M%SZ', time.gmtime(seconds))


def list_folder(self):
    session = session_of(self)
    check_failure('ListFolder')
    ret = dbus.Array([], signature='a{sv}')
    folder = folder_of(session)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.lstat(path)
        entry = {
            'Type': dbus.String('folder' if os.path.isdir(path) else 'file'),
            'Name': dbus.String(name),
            'Modified': dbus.String(stamp(st.st_mtime)),
            'User-perm': dbus.String('RWD' if st.st_mode & 0o200 else 'R'),
        }
        if not os.path.isdir(path):
            entry['Size'] = dbus.UInt64(st.st_size)
        ret.append(dbus.Dictionary(entry, signature='sv'))
    for kind, name in PHONE.listed:
        ret.append(dbus.Dictionary({'Type': dbus.String(kind), 'Name': dbus.String(name),
                                    'Size': dbus.UInt64(1)}, signature='sv'))
    return ret


def copy_file(self, source, target):
    session = session_of(self)
    check_failure('CopyFile')
    src = remote(session, source)
    dst = remote(session, target)
    if not os.path.isfile(src):
        fail(FAILED, 'Not Found')
    with open(src, 'rb') as f_in, open(dst, 'wb') as f_out:
        f_out.write(f_in.read())


def move_file(self, source, target):
    session = session_of(self)
    check_failure('MoveFile')
    src = remote(session, source)
    dst = remote(session, target)
    if not os.path.lexists(src):
        fail(FAILED, 'Not Found')
    if os.path.lexists(dst):
        fail(FAILED, 'Forbidden')
    os.rename(src, dst)


def remove_tree(path):
    if os.path.isdir(path) and not os.path.islink(path):
        for name in os.listdir(path):
            remove_tree(os.path.join(path, name))
        os.rmdir(path)
    else:
        os.unlink(path)


def delete(self, name):
    session = session_of(self)
    check_failure('Delete')
    path = remote(session, name)
    if not os.path.lexists(path):
        fail(FAILED, 'Not Found')
    remove_tree(path)


# Transfers

class Transfer:
    '''Moves bytes from `source` to `target` in steps, as Transfer1 reports.'''

    def __init__(self, session, source, target, name):
        self.session = session.path
        self.path = f'{session.path}/transfer{session.next_transfer}'
        session.next_transfer += 1
        self.source = source
        self.target = target
        self.size = os.path.getsize(source)
        self.done = 0
        self.status = 'queued'
        self.props = {
            'Status': dbus.String('queued'),
            'Session': dbus.ObjectPath(session.path),
            'Name': dbus.String(name),
            'Type': dbus.String(''),
            'Size': dbus.UInt64(self.size),
            'Filename': dbus.String(target if target.startswith('/') else source),
        }
        manager().AddObject(self.path, TRANSFER_IFACE, self.props, [
            ('Cancel', '', '', cancel_transfer),
            ('Suspend', '', '', ''),
            ('Resume', '', '', ''),
        ])
        PHONE.transfers[self.path] = self
        manager().EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                             [dbus.ObjectPath(self.path), {TRANSFER_IFACE: self.props}])
        self.out = open(target, 'wb')
        self.inp = open(source, 'rb')
        self.failure = PHONE.failures.get('Transfer')
        GLib.timeout_add(PHONE.pace[1], self.step)

    def emit(self, changed):
        obj = mockobject.objects.get(self.path)
        if obj is None:
            return
        for key, value in changed.items():
            obj.props[TRANSFER_IFACE][key] = value
        obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                       [TRANSFER_IFACE, dbus.Dictionary(changed, signature='sv'), []])

    def step(self):
        if self.status not in ('queued', 'active'):
            return False
        chunk = self.inp.read(PHONE.pace[0])
        self.out.write(chunk)
        self.out.flush()
        self.done += len(chunk)
        self.status = 'active'
        self.emit({'Status': dbus.String('active'), 'Transferred': dbus.UInt64(self.done)})
        if self.failure and self.done * 2 >= self.size:
            self.finish('error')
            return False
        if self.done >= self.size:
            self.finish('complete')
            return False
        return True

    def finish(self, status):
        if self.status in ('complete', 'error'):
            return
        self.status = status
        self.out.close()
        self.inp.close()
        self.emit({'Status': dbus.String(status)})
        PHONE.transfers.pop(self.path, None)
        if self.path in mockobject.objects:
            manager().RemoveObject(self.path)
            manager().EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                                 [dbus.ObjectPath(self.path), [TRANSFER_IFACE]])


def cancel_transfer(self):
    transfer = PHONE.transfers.get(self.path)
    if transfer is None:
        fail('org.bluez.obex.Error.NotAuthorized', 'Not Authorized')
    transfer.finish('error')


def started(transfer):
    return (dbus.ObjectPath(transfer.path), dbus.Dictionary(transfer.props, signature='sv'))


def get_file(self, target, source):
    session = session_of(self)
    check_failure('GetFile')
    if not target.startswith('/'):
        fail(INVALID, 'Invalid arguments')
    src = remote(session, source)
    if not os.path.isfile(src):
        fail(FAILED, 'Not Found')
    return started(Transfer(session, src, target, source))


def put_file(self, source, target):
    session = session_of(self)
    check_failure('PutFile')
    if not os.path.isfile(source):
        fail(INVALID, 'Invalid arguments')
    return started(Transfer(session, source, remote(session, target), target))


def send_file(self, source):
    session = session_of(self)
    check_failure('SendFile')
    if not os.path.isfile(source):
        fail(INVALID, 'Invalid arguments')
    name = os.path.basename(source)
    return started(Transfer(session, source, os.path.join(PHONE.root, plain(name)), name))


# The test's handles

def set_root(self, root):
    PHONE.root = str(root)


def set_failure(self, method, name, message):
    if name:
        PHONE.failures[str(method)] = (str(name), str(message))
    else:
        PHONE.failures.pop(str(method), None)


def set_pace(self, size, ms):
    PHONE.pace = (max(1, int(size)), max(1, int(ms)))


def set_create_delay(self, ms):
    PHONE.create_delay_ms = int(ms)


def add_listed(self, kind, name):
    PHONE.listed.append((str(kind), str(name)))


def vanish(self):
    for path in list(PHONE.sessions):
        drop_session(path)


def session_count(self):
    return dbus.UInt32(len(PHONE.sessions))


def load(mock, parameters):
    mock.AddTemplate('bluez5-obex', {})
    PHONE.root = str((parameters or {}).get('root', ''))
    obex = mockobject.objects['/org/bluez/obex']
    obex.AddMethods(CLIENT_IFACE, [
        ('CreateSession', 'sa{sv}', 'o', create_session),
        ('RemoveSession', 'o', '', remove_session),
    ])
    obex.AddMethods(RIG_IFACE, [
        ('SetRoot', 's', '', set_root),
        ('SetFailure', 'sss', '', set_failure),
        ('SetPace', 'uu', '', set_pace),
        ('SetCreateDelay', 'u', '', set_create_delay),
        ('AddListed', 'ss', '', add_listed),
        ('Vanish', '', '', vanish),
        ('SessionCount', '', 'u', session_count),
    ])
