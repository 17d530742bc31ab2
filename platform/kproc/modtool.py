#!/usr/bin/python3
# /sbin/insmod and /sbin/rmmod of a simulated box: the run goes to the
# box's kernel process (platform/kproc), which loads or unloads the module,
# logs the argument vector and environment and answers as the real tool.
# The box's folder is written in below when the tool is put into a box.
import os
import socket
import struct
import sys

BOX = "%BOX%"
HEADER = struct.Struct("<IiqQQQQII")
TOOL, REPLY, MAX_DATA = 10, 100, 32768


def socket_name(box):
    name = "pelmo-kernel:"
    if len(box.encode()) <= 90:
        return name + box
    h = 1469598103934665603
    for ch in box.encode():
        h = ((h ^ ch) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return name + "%016x" % h


def main():
    prog = os.path.basename(sys.argv[0])
    words = [os.getcwd(), str(len(sys.argv))] + [prog] + sys.argv[1:]
    # The environment as the tool was started with it: Python's own start
    # may add to os.environ (LC_CTYPE in the C locale).
    with open("/proc/self/environ", "rb") as f:
        env = [w.decode("utf-8", "surrogateescape") for w in f.read().split(b"\0") if w]
    words += [str(len(env))] + env
    data = "\0".join(words).encode("utf-8", "surrogateescape")
    if len(data) > MAX_DATA:
        sys.stderr.write("%s: argument list too long\n" % prog)
        return 1
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        s.connect("\0" + socket_name(BOX))
    except OSError as e:
        sys.stderr.write("%s: the box's kernel is not running (%s)\n" % (prog, e.strerror))
        return 1
    s.send(HEADER.pack(TOOL, -1, 0, 0, 0, 0, 0, len(data), 0) + data)
    reply = s.recv(HEADER.size + MAX_DATA + 4096)
    if len(reply) < HEADER.size:
        sys.stderr.write("%s: the box's kernel went away\n" % prog)
        return 1
    fields = HEADER.unpack(reply[:HEADER.size])
    sys.stderr.write(reply[HEADER.size:].decode("utf-8", "replace"))
    return fields[2]


sys.exit(main())
