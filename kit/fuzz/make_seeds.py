#!/usr/bin/env python3
"""Writes the seeds of the image view facade's fuzz target (seeds/imageviewfacade/).

A call is: member pick, dispatch id byte, flags, shape (argument count, named-argument mode,
missing array), the arguments last first, then the byte of a second name (see
platform/com/fuzz/dispparams_fuzzing.h). Members in table order: BorderStyle get/put, Enabled
get/put, BackColor get/put, Font get/put by reference, Refresh."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
METHOD, GET, PUT, PUTREF = 1, 2, 4, 8
NAMED_PUT = 0x08


def long_(v):
    return bytes([3]) + struct.pack('>i', v)


def call(member, flags, args, shape_bits=0):
    out = bytes([member, 0, flags, len(args) | shape_bits])
    for a in reversed(args):
        out += a
    return out + bytes([0])


FONT = bytes([8])
seeds = {
    'put_and_get': call(5, PUT, [long_(0xFF)], NAMED_PUT) + call(4, GET, []) +
    call(1, PUT, [long_(1)], NAMED_PUT) + call(3, PUT, [bytes([5, 1])], NAMED_PUT) + call(8, METHOD, []),
    'font_by_reference': call(7, PUTREF, [FONT], NAMED_PUT) + call(6, GET, []),
    'null_references': call(5, PUT, [bytes([0x80 | 7, 0])], NAMED_PUT) + call(7, PUTREF, [bytes([0x83, 0])], NAMED_PUT),
    'bad_shapes': call(5, PUT, [long_(1)], 0x80 | NAMED_PUT) + call(1, PUT, [long_(1)], 0x18) +
    call(5, PUT, [bytes([0x84, 4]) + b'\x7f\xf0\x00\x00\x00\x00\x00\x00'], NAMED_PUT),
}
folder = os.path.join(HERE, 'seeds', 'imageviewfacade')
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)
