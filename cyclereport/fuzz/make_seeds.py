#!/usr/bin/env python3
"""Writes the seed reports of the fuzz targets: one report per file, in the stream form (with
image), the buffer form (without) and the file form, for a spread of revisions and both byte
orders. Run from this folder; the outputs are kept in seeds/."""
import os
import struct

# revision -> (record size, block size); the legacy form uses the tag bytes 00 00 79 79.
FORMS = {
    'legacy684': (684, 0), 'legacy676': (676, 0),
    103000000: (696, 532), 103100000: (696, 532), 103500000: (696, 656), 103800000: (696, 660),
    103900000: (696, 660), 104000000: (696, 664), 104100000: (704, 672), 104200000: (720, 676),
    104300000: (720, 696), 104600000: (720, 696),
}


def report(rev, big, vtype, text, fmt, width, height, with_image=True):
    size, block = FORMS[rev]
    o = '>' if big else '<'
    rec = bytearray(720)
    for off in range(0, 720, 4):
        struct.pack_into(o + 'I', rec, off, 0x10000000 + off * 0x10101)
    for off, val in ((304, len(text)), (320, len(fmt)), (608, width), (612, height),
                     (684, 1 if vtype else 0), (688, vtype), (308, 0), (312, 0), (324, 0), (328, 0),
                     (616, 0), (692, 0)):
        struct.pack_into(o + 'i', rec, off, val)
    rec[336:592] = b'no symbol found'.ljust(256, b'\0')
    rec[620:684] = b'seed.bmp'.ljust(64, b'\0')
    if isinstance(rev, str):
        out = bytearray(b'\x00\x00\x79\x79') + struct.pack('<I', size)
        out += rec[0:308] + rec[312:324] + rec[328:684] if size == 676 else rec[:684]
    else:
        out = bytearray(struct.pack(o + 'II', rev + 2 if big else rev, size)) + rec[:size]
        if vtype:
            out += bytes((i * 37 + 11) & 0xFF for i in range(block))
    out += text + fmt
    if len(out) % 2:
        out += b'\0'
    if with_image and width > 0 and height > 0:
        out += bytes((x * 3 + y * 5) & 0xFF for y in range(height) for x in range(width))
    return bytes(out)


CASES = [
    ('current_ansi_le', 104600000, False, 2, b'HELLO', b'', 8, 4),
    ('current_isoaim_be', 104600000, True, 6, b'ABC', b'<ABC>', 6, 3),
    ('r1043_dpm_be', 104300000, True, 4, b'', b'x', 0, 480),
    ('r1042_iaqg_le', 104200000, False, 3, b'data', b'', 4, 4),
    ('r1041_iso_be', 104100000, True, 5, b'odd', b'even', 2, 2),
    ('r1040_aim_be', 104000000, True, 1, b'1', b'', 3, 3),
    ('r1039_aim_le', 103900000, False, 1, b'', b'', 0, 0),
    ('r1038_ansi_le', 103800000, False, 2, b'abcdef', b'g', 5, 1),
    ('r1035_iso_le', 103500000, False, 5, b'z', b'', 1, 1),
    ('r1031_le', 103100000, False, 0, b'LEGACYISH', b'', 2, 3),
    ('r1030_aim_le', 103000000, False, 1, b'12', b'34', 4, 2),
    ('legacy684', 'legacy684', False, 0, b'old', b'', 3, 1),
    ('legacy676', 'legacy676', False, 0, b'short form', b'f', 2, 2),
]


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rev, big, vtype, text, fmt, w, h in CASES:
        stream = report(rev, big, vtype, text, fmt, w, h)
        write(os.path.join(here, 'seeds', 'reportrecv'), name, stream)
        write(os.path.join(here, 'seeds', 'buffertoreport'), name,
              report(rev, big, vtype, text, fmt, w, h, with_image=False))
    # Two reports back to back, as a link carries them.
    write(os.path.join(here, 'seeds', 'reportrecv'), 'two_reports',
          report(104600000, False, 2, b'A', b'', 2, 2) + report(104300000, True, 6, b'BB', b'', 3, 1))
    # Report files hold the current form, little-endian, with the image.
    for name, vtype, text, w, h in (('file_image', 2, b'file', 8, 8), ('file_noimage', 0, b'', 0, 480),
                                     ('file_block', 6, b'txt', 1, 1)):
        write(os.path.join(here, 'seeds', 'filetoreport'), name,
              report(104600000, False, vtype, text, b'', w, h))


if __name__ == '__main__':
    main()
