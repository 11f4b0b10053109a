#!/usr/bin/env python3
"""Writes the seeds of the settings store's dispatch fuzz target (seeds/dispatch/).

A call is: member pick, dispatch id byte, flags, shape (argument count, named-argument mode,
missing array), the arguments last first, then the byte of a second name (see
platform/com/fuzz/dispparams_fuzzing.h)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
METHOD, PUT = 1, 4
CREATE, FLUSH, QUERY_APP, SET_APP, MRU = 1, 2, 4, 5, 0


def text(s, byref=False):
    body = bytes([len(s)]) + s.encode('latin-1')
    return (bytes([0x82, 1]) if byref else bytes([6])) + body


def call(member, flags, args, shape_bits=0):
    out = bytes([member, 0, flags, len(args) | shape_bits])
    for a in reversed(args):
        out += a
    return out + bytes([0])


seeds = {
    'create_set_query': call(CREATE, METHOD, [text('App')]) +
    call(SET_APP, METHOD, [text('Key'), text('Value'), text('Section')]) +
    call(QUERY_APP, METHOD, [text('Key'), text('Default')]) + call(FLUSH, METHOD, []),
    'by_reference': call(CREATE, METHOD, [text('App', True)]) +
    call(SET_APP, METHOD, [text('K', True), text('V'), bytes([0x87, 1])]),
    'missing_array': call(CREATE, METHOD, [text('App')], 0x80) + call(MRU, METHOD | 2, []),
    'named_write': call(CREATE, PUT, [text('App')], 0x08) + call(SET_APP, METHOD, [bytes([11]), bytes([0x85])]),
}
folder = os.path.join(HERE, 'seeds', 'dispatch')
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)
