#!/usr/bin/env python3
"""Writes the seeds of the normalization utility's fuzz targets (run from this folder).

replies/:   reply lines as the simulated camera and older cameras send them.
histogram/: search-area histograms of the calibration standard (its black square and the white
            around it, as the photometric camera renders them at a settled offset, exposure and
            gain), of the dark image with the light off, and of an over-exposed one; each 256
            little-endian 32-bit counts and the dark mean before, a double.
run/:       run headers (hardware, option, light, mask, order, log, search limit) and the reply and
            image bytes that follow: plain replies, refusals (0xFF) and a close (0xFE).
"""
import math
import os
import struct

REPLIES = {
    "entering": [
        "CONTRASTCAL 75 10500 250", "!CONTRASTCAL OK", "XLIGHTCHANNELS 10", "!XLIGHTCHANNELS OK",
        "!CONTROL OK", "!OFFLINE OK", "TIMEOUT READ 1000", "!TIMEOUT OK", "TRIG C", "!TRIG OK",
        "VERIFY AIM", "!VERIFY OK", "TARGET OFF", "!TARGET OK", "!VERIFY OK", "!TIMEOUT OK", "!TRIG OK",
        "!TARGET OK", "PHOTOEX AUTO 10500 250 100 20000 0 1000", "!PHOTOEX OK",
    ],
    "older_camera": ["INVALID COMMAND", "!CONTRASTCAL ERROR", "XLIGHTCHANNELS 0", "!XLIGHTCHANNELS OK"],
    "left_over": [
        "TRIG U", "!TRIG OK", "TIMEOUT READ 50", "!TIMEOUT OK", "VERIFY ISO15415", "TARGET on",
        "PHOTOEX MANUAL 5810 340 30 10030 150 410", "!VT ACK", "ACK OK", "XLIGHTCHANNELS 2",
    ],
}

def histogram(levels):
    """levels: (centre, spread, pixels) parts; a rounded normal spread of each."""
    h = [0.0] * 256
    for centre, spread, pixels in levels:
        weights = [math.exp(-((i - centre) / spread) ** 2 / 2) if spread else float(i == centre) for i in range(256)]
        total = sum(weights)
        for i in range(256):
            h[i] += pixels * weights[i] / total
    return [int(round(v)) for v in h]

HISTOGRAMS = {
    # 240 x 240 area: a 120 x 120 black square at 5, the white standard at 200.
    "settled": (histogram([(5, 1.2, 14400), (200, 6, 43200)]), 5.0),
    "light_off": (histogram([(0, 0, 50000), (1, 0, 7600)]), 0.0),
    "over_exposed": (histogram([(40, 8, 14400), (255, 0, 43200)]), 38.5),
}

def header(hardware_index, option, light, mask, order, log, limit):
    return bytes([hardware_index, option + 1, light + 1]) + struct.pack("<h", mask) + \
        bytes(o + 1 for o in order) + bytes([log, limit - 1])

RUNS = {
    "own_light": header(0, 0, 0, 1023, range(10), 1, 24),
    "ten_lights": header(2, 2, 0, 1023, range(10), 1, 24) + bytes([0x80] * 64),
    "refused_and_closed": header(1, 1, 0, 1023, range(10), 0, 10) + bytes([0x80] * 40 + [0xFF] + [0x80] * 40 + [0xFE]),
    "order_twice": header(2, 2, 3, 0x22, [5, 1, 5, 0, 0, 0, 0, 0, 0, 0], 0, 5),
}

def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

for name, lines in REPLIES.items():
    write("replies", name, ("\n".join(lines) + "\n").encode())
for name, (counts, dark) in HISTOGRAMS.items():
    write("histogram", name, struct.pack("<256I", *counts) + struct.pack("<d", dark))
for name, data in RUNS.items():
    write("run", name, data)
