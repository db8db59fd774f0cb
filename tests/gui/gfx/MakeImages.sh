#!/usr/bin/env bash
# Makes the reference images of the decoder tests with ImageMagick: every supported PNG and BMP
# variant, each with ImageMagick's own reading of it as raw 8-bit RGBA beside it (NAME.rgba).
# Usage: MakeImages.sh CONVERT OUTPUT_DIR
set -euo pipefail
convert="$1"
out="$2"
mkdir -p "$out"
cd "$out"

grad() { echo "-size 7x5 gradient:red-blue"; }
alpha_grad() { echo "-size 7x5 gradient:#ff000080-#0000ffff"; }

make() {  # make NAME.EXT ARGS... (the last argument is the output with its format prefix)
  local name="$1"
  shift
  "$convert" "$@"
  "$convert" "$name" -depth 8 "RGBA:$name.rgba"
}

# BMP: 1, 4, 8, 16, 24 and 32 bits; RLE8; core, info and V5 headers; bit fields.
make bmp1.bmp -size 7x5 pattern:checkerboard -type bilevel BMP3:bmp1.bmp
make bmp4.bmp $(grad) -colors 12 -type palette -compress None BMP3:bmp4.bmp
make bmp8.bmp hald:3 -colors 200 -type palette -compress None BMP3:bmp8.bmp
make bmp8rle.bmp hald:3 -colors 200 -type palette -compress RLE BMP3:bmp8rle.bmp
make bmp24.bmp -size 9x6 gradient:red-blue BMP3:bmp24.bmp
make bmp24core.bmp $(grad) BMP2:bmp24core.bmp
make bmp32.bmp $(alpha_grad) -define bmp3:alpha=true BMP3:bmp32.bmp
make bmp32v5.bmp $(alpha_grad) BMP:bmp32v5.bmp
make bmp24v5.bmp $(grad) BMP:bmp24v5.bmp
make bmp565.bmp $(grad) -define bmp:subtype=RGB565 BMP:bmp565.bmp
make bmp555.bmp $(grad) -define bmp:subtype=RGB555 BMP:bmp555.bmp
make bmp4444.bmp $(alpha_grad) -define bmp:subtype=ARGB4444 BMP:bmp4444.bmp
make bmp1555.bmp $(alpha_grad) -define bmp:subtype=ARGB1555 BMP:bmp1555.bmp

# PNG: gray of 1, 2, 4, 8 and 16 bits, gray with alpha, palette with and without
# transparency, RGB, RGBA, 16-bit RGB and RGBA, interlaced.
make gray1.png -size 7x5 pattern:checkerboard -define png:color-type=0 -define png:bit-depth=1 PNG:gray1.png
make gray2.png -size 7x5 gradient: -colorspace gray -posterize 4 -define png:color-type=0 -define png:bit-depth=2 PNG:gray2.png
make gray4.png -size 7x5 gradient: -colorspace gray -posterize 16 -define png:color-type=0 -define png:bit-depth=4 PNG:gray4.png
make gray8.png -size 7x5 gradient: -colorspace gray -define png:color-type=0 -define png:bit-depth=8 PNG:gray8.png
make gray16.png -size 7x5 gradient: -colorspace gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 PNG:gray16.png
make grayalpha.png -size 7x5 gradient:#00000000-#ffffffff -colorspace gray -define png:color-type=4 -define png:bit-depth=8 PNG:grayalpha.png
make palette.png hald:3 -colors 100 PNG8:palette.png
make palettetrns.png $(alpha_grad) -channel A -threshold 60% +channel PNG8:palettetrns.png
make rgb.png hald:3 PNG24:rgb.png
make rgba.png $(alpha_grad) PNG32:rgba.png
make rgb16.png -size 9x6 gradient:red-blue -depth 16 PNG48:rgb16.png
make rgba16.png $(alpha_grad) -depth 16 PNG64:rgba16.png
make interlaced.png hald:3 -alpha set -channel A -fx "i/w" +channel -interlace PNG PNG32:interlaced.png
