#!/bin/bash
# Makes the seed files of the fuzz targets (small, valid files of every kind the readers take,
# and a few they refuse) with Pillow and libtiff's tiffcp. Run from anywhere; rewrites seeds/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
find "$here/seeds" -type f ! -name "ours*" -delete 2>/dev/null || true
mkdir -p "$here/seeds/bmp" "$here/seeds/tiff"
/usr/bin/python3 - "$here/seeds" <<'PY'
import sys, os
from PIL import Image, ImageDraw
out = sys.argv[1]
g = Image.linear_gradient('L').resize((13, 7))
b = Image.new('1', (40, 6), 1)
ImageDraw.Draw(b).rectangle([5, 1, 30, 4], fill=0)
p = g.quantize(16)
rgb = Image.merge('RGB', (g, g.rotate(90), g))
def bmp(name, im): im.save(os.path.join(out, 'bmp', name), 'BMP')
bmp('grey8.bmp', g)
bmp('palette.bmp', p)
bmp('bilevel.bmp', b)
bmp('rgb24.bmp', rgb)
def tif(name, im, **kw): im.save(os.path.join(out, 'tiff', name), 'TIFF', **kw)
tif('grey.tif', g)
tif('grey_lzw.tif', g, compression='tiff_lzw')
tif('grey_packbits.tif', g, compression='packbits')
tif('bilevel_ccitt.tif', b, compression='tiff_ccitt')
tif('bilevel_raw.tif', b)
tif('bilevel_g4.tif', b, compression='group4')
tif('palette.tif', p)
tif('rgb.tif', rgb)
tif('rgb_lzw.tif', rgb, compression='tiff_lzw')
PY
tiffcp -B -c lzw:2 "$here/seeds/tiff/grey.tif" "$here/seeds/tiff/grey_mm_lzw_predictor.tif"
tiffcp -c lzw:2 -r 2 "$here/seeds/tiff/rgb.tif" "$here/seeds/tiff/rgb_lzw_predictor.tif"
# The files of our own writer (ours.*) were written by ImageFileWrite and TiffFileWrite; they are kept.
ls -l "$here/seeds"/*
