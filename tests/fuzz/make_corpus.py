#!/usr/bin/env python3
"""Writes the seed corpora: the dongle's own replies for fuzz_framing, valid images for fuzz_image.

Run from anywhere; rewrites corpus_framing/ and corpus_image/ beside this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
BOOT_GUARD = b"ORBL"   # as link/orinprotocol.h


def control(item, payload=b"", length=None):
    """A type-0 reply: header word, item code, payload."""
    total = 4 + len(payload) if length is None else length
    return struct.pack("<HH", total & 0x1FFF, item) + payload


def ack(result):
    return struct.pack("<HB", (3 << 13) | 3, result)


def points(n):
    return struct.pack("<H", n)


def levels(n, base):
    return bytes(((base - (i % 40)) & 0xFF) for i in range(n))


serial = control(0x0002, b"ORN-000123\0")
serial_open = control(0x0002, b"ORN-000123")
boot_rev = control(0x0004, b"\x00" + struct.pack("<H", 102))
app_rev = control(0x0004, b"\x01" + struct.pack("<H", 215))
status = {code: control(0x0005, bytes([code])) for code in (0, 3, 14, 15)}
item9 = control(0x0009, b"\x01\x02")
switch = control(0x011A, b"\x03")
boot_params = control(0x0302, b"\x00" + struct.pack("<III", 0x3C000, 1024, 0))
calibration = control(0x0400, struct.pack("<h", -5))
scan800 = control(0x0404, levels(800, -60))
scan500 = control(0x0404, levels(500, -70))
device_info = serial + boot_rev + app_rev + boot_params + item9 + switch + calibration

framing = {
    "serial": points(0) + serial,
    "serial_no_zero": points(0) + serial_open,
    "revisions": points(0) + boot_rev + app_rev,
    "status_running": points(0) + status[0],
    "status_other": points(0) + status[3],
    "status_boot_idle": points(0) + status[14],
    "status_programming": points(0) + status[15],
    "switch": points(0) + switch,
    "boot_params": points(0) + boot_params,
    "calibration": points(0) + calibration,
    "item9": points(0) + item9,
    "scan_800": points(800) + scan800,
    "scan_500": points(500) + scan500,
    "scan_800_for_500": points(500) + scan800,
    "scan_short": points(800) + scan500,
    "ack_accepted": points(0) + ack(0),
    "ack_refused": points(0) + ack(1),
    "header_only": points(0) + struct.pack("<H", 2) + status[0],
    "length_one": points(0) + struct.pack("<H", 1) + b"\x00" + status[14],
    "length_zero": points(800) + control(0x0404, levels(8190, -50), length=0),
    "device_info": points(0) + device_info,
    "sweep": points(800) + scan800 + scan800 + status[0],
    "update": points(0) + status[14] + ack(0) + ack(0) + status[15] + ack(0) + status[0],
    "everything": points(500) + device_info + scan500 + status[14] + ack(0) + ack(2) + scan500,
}


def image(size):
    data = bytearray((i * 7) & 0xFF for i in range(size))
    data[80:84] = BOOT_GUARD
    return bytes(data)


def boot(max_image, block):
    return struct.pack("<II", max_image, block)


images = {
    "image_1000_block_256": boot(0x3C000, 256) + image(1000),
    "image_1024_block_256": boot(0x3C000, 256) + image(1024),
    "image_3_blocks": boot(0x3C000, 512) + image(1500),
    "image_largest_block": boot(0x3C000, 8185) + image(9000),
    "image_at_max": boot(1200, 64) + image(1200),
    "image_small_blocks": boot(0x3C000, 1) + image(1003),
}


def write(folder, files):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    for old in os.listdir(path):
        os.remove(os.path.join(path, old))
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


write("corpus_framing", framing)
write("corpus_image", images)
