#!/usr/bin/python3
# Writes the seeds of the fuzz targets: transfers as a camera sends them (raw streams and wrapped
# payloads, among them serial records built from the record reader's own seeds) and block code
# streams. Run from anywhere; rewrites seeds/.
import os, struct, glob
here = os.path.dirname(os.path.abspath(__file__))
src = os.path.dirname(os.path.dirname(here))

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc

def packet(block, data):
    data = data.ljust(128, b'\0')
    c = crc16(data)
    return bytes([1, block & 255, 255 - (block & 255)]) + data + bytes([c >> 8, c & 255])

def raw_transfer(payload, code, extra=b''):
    out = b'some line\r\nXMODEM: %d %d\r\n' % (code, len(payload))
    for i in range(0, max(len(payload), 1), 128):
        out += packet(i // 128 + 1, payload[i:i + 128])
    return out + extra + b'\x04'

def put(kind, name, data):
    d = os.path.join(here, 'seeds', kind)
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), 'wb').write(data)

# raw streams: a clean one, one with a bad CRC and a repeat, a cancel
p = bytes(range(256)) * 2
put('xmodem', 'raw_clean', b'\0' + raw_transfer(p, 0))
bad = bytearray(raw_transfer(p, 0))
bad[bad.index(b'\x01\x02\xfd') + 50] ^= 1
put('xmodem', 'raw_badcrc', b'\0' + bytes(bad) + packet(2, p[128:256]))
put('xmodem', 'raw_cancel', b'\0' + b'XMODEM: 0 300\r\n' + packet(1, p[:128]) + b'\x18\x18')
# wrapped payloads: serial records from the buffer-form seeds, without and with an image
for f in sorted(glob.glob(os.path.join(src, 'cyclereport', 'fuzz', 'seeds', 'buffertoreport', '*'))):
    rec = open(f, 'rb').read()
    name = os.path.basename(f)
    put('xmodem', 'rec_' + name, b'\1\0' + rec + struct.pack('<I', 0))
    put('xmodem', 'rec_img_' + name, b'\1\xff' + rec + struct.pack('<I', 64) + bytes(range(64)))
    put('xmodem', 'rec_block_' + name, b'\1\x05' + rec + struct.pack('<I', 9) + b'\x05\x55\xaa\x0f\xf0\x33\xcc\x81\x18')

# block code: width and height (little-endian 16-bit each) and a stream
def bc(name, w, h, stream):
    put('blockcode', name, struct.pack('<HH', w - 1, h - 1) + stream)
bc('flat16x8', 16, 8, b'\0')
bc('level200', 8, 8, bytes([200, 0x50]))
bc('noise', 37, 21, bytes((i * 73 + 11) & 255 for i in range(300)))
bc('edge660x494', 660, 494, bytes((i * 29) & 255 for i in range(2000)))

# reply pairing: a stream of choices (tamsyn/fuzz/fuzz_replypairing.cpp): an operation byte (low
# three bits: 0-3 send a command of word number byte/8, 4-5 let time pass, 6 end the link (14:
# the link takes nothing in for 10 s + 80 ms times the next byte), 7 one step), a send's wait, reply
# shape and camera delay; every step of time reads two more bytes.
def rp(name, ops):
    put('replypairing', name, bytes(ops))
step = [3, 3] * 40
rp('in_time', [0, 9, 0x05, 10] + step + [8, 9, 0x02, 20] + step + [24, 3, 0x01, 5] + step)
rp('slower_than_the_wait', ([0, 9, 0x04, 60] + step + [8, 9, 0x01, 60] + step) * 3)
rp('dropped_then_more', [0, 1, 0xF8, 0] + step * 3 + [8, 1, 0x06, 5] + step + [4, 255] + step)
rp('own_lines_between', [0, 19, 0x03, 150] + [0, 3, 16, 1] * 60 + [16, 5, 0x02, 30] + [0, 3] * 80)
# a refusal at 2 s that the link takes in only 10.64 s later, then two more commands of its word
quiet = [1, 0] * 51
rp('held_past_the_wait', [16, 9, 0x04, 199] + quiet + [14, 8] + [16, 9, 0x00, 10] + step + [16, 9, 0x00, 10] + step)
# another word goes while a dropped command is owed; a stray byte before a status line
rp('other_word_after_a_drop', [16, 9, 0xF8, 0] + quiet + [0, 9, 0x00, 10] + step + [16, 9, 0x01, 10] + step)
rp('link_ends', [0, 9, 0x01, 90, 3, 3, 3, 3, 6, 8, 9, 0x00, 10] + step)
# The main window's save (operation 30: a listing's kind, lines, gap, pause place and length,
# delay, status delay; the send's byte; the steps of its wait), its load (38), the information
# request byte (46 and its answer's delay). A step of time that takes in up to three lines, no
# line of the camera's own, no forgetting: 1, 3, 1.
tick = [1, 3, 1]
# a listing of 64 lines 100 ms apart that pauses 12 s after its 19th: the save gives up on it;
# 2.5 s later, while its tail comes, a second save, and a third at once
listing = [30, 0, 63, 10, 19, 120, 0, 0]
rp('paused_then_tail_three_saves', listing + [0] + tick * 51 + [22, 50] + listing + listing)
# the answer to the request byte on its way in as a command goes out that the camera refuses
# 100 ms later; then another command of its word
trig_refused = [16, 19, 0x04, 2, 10, 0, 1]
rp('request_byte_answer_in_flight', [46, 0] + [7, 1, 0, 1] + trig_refused + tick * 101 + trig_refused + tick * 101)
# a command goes out while the answer to the request byte is on its way in; the link ends before
# that line is taken in; a line of the camera's own on the next link still reaches the queue
rp('link_ends_with_a_line_in_flight', [46, 0] + [7, 1, 0, 1] + [16, 0, 0x00, 2, 0, 0, 1] + [1, 1, 0, 1] +
   [1, 0, 1] * 5 + [1] + [6] + [7, 0, 4, 3, 1] + [7, 1, 3, 1])
