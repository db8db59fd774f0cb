#!/usr/bin/env bash
# Makes the logo decoders' real inputs: baseline JPEGs written by cjpeg (libjpeg-turbo) and
# ImageMagick, with djpeg's box-upsampled reading of each beside it as NAME.ppm, and BMPs
# written by ImageMagick at every depth the decoder reads, with ImageMagick's own pixels as
# NAME.ppm; and the files the decoders refuse.
# Usage: MakeLogoImages.sh CONVERT OUTPUT_DIR
set -euo pipefail
convert="$1"
out="$2"
mkdir -p "$out"
cd "$out"

picture() {  # picture NAME WIDTHxHEIGHT: a detailed, always identical source picture
  "$convert" -seed 11 -size "$2" plasma:fractal -blur 0x0.6 \( -size "$2" gradient:yellow-navy \) \
    -compose blend -define compose:args=60,40 -composite -depth 8 "PPM:$1.src.ppm"
}

jpeg() {  # jpeg NAME SOURCE ENCODER ARGS...: a file the decoder takes, with djpeg's pixels
  local name="$1" source="$2"
  shift 2
  case "$1" in
    cjpeg) shift; cjpeg "$@" "$source" > "$name.jpg" ;;
    magick) shift; "$convert" "$source" "$@" "JPEG:$name.jpg" ;;
  esac
  djpeg -nosmooth -ppm "$name.jpg" > "$name.ppm"
}

bmp() {  # bmp NAME SOURCE FORMAT ARGS...: a BMP and ImageMagick's reading of it
  local name="$1" source="$2" format="$3"
  shift 3
  "$convert" "$source" "$@" "$format:$name.bmp"
  "$convert" "$name.bmp" -depth 8 "PPM:$name.ppm"
}

picture logo 100x75
picture wide 257x131
picture small 10x7
picture small4 11x7
picture odd 33x17

for quality in 40 90; do
  jpeg "cjpeg-q$quality-420" wide.src.ppm cjpeg -quality "$quality" -sample 2x2
  jpeg "cjpeg-q$quality-444" wide.src.ppm cjpeg -quality "$quality" -sample 1x1
done
jpeg cjpeg-logo-420 logo.src.ppm cjpeg -quality 85 -sample 2x2
jpeg cjpeg-logo-444 logo.src.ppm cjpeg -quality 85 -sample 1x1
jpeg cjpeg-odd-420 odd.src.ppm cjpeg -quality 75 -sample 2x2
jpeg cjpeg-optimized-420 wide.src.ppm cjpeg -quality 80 -optimize -sample 2x2
jpeg cjpeg-restart4-420 wide.src.ppm cjpeg -quality 80 -restart 4B -sample 2x2
jpeg cjpeg-restart1-444 wide.src.ppm cjpeg -quality 80 -restart 1 -sample 1x1
jpeg magick-q92-420 wide.src.ppm magick -quality 92 -sampling-factor 2x2
jpeg magick-q70-444 logo.src.ppm magick -quality 70 -sampling-factor 1x1

bmp bmp24 logo.src.ppm BMP3 -type TrueColor
bmp bmp24-v5 odd.src.ppm BMP -type TrueColor
bmp bmp32 odd.src.ppm BMP3 -alpha set -channel A -evaluate set 100% +channel -define bmp3:alpha=true
bmp bmp8 logo.src.ppm BMP3 -colors 200 -type Palette -compress None
bmp bmp8-v5 odd.src.ppm BMP -colors 60 -type Palette -compress None
bmp bmp4-odd small4.src.ppm BMP3 -colors 16 -depth 4 -type Palette -compress None
bmp bmp1-w10 small.src.ppm BMP3 -colors 2 -monochrome -type Bilevel -compress None

# Refused: progressive, other sampling, other component counts, arithmetic coding, 12-bit
# precision is not written by cjpeg here; three quantisation tables; RLE-compressed BMP.
cjpeg -progressive wide.src.ppm > refused-progressive.jpg
cjpeg -grayscale wide.src.ppm > refused-grayscale.jpg
cjpeg -sample 2x1 wide.src.ppm > refused-422.jpg
cjpeg -sample 1x2 wide.src.ppm > refused-440.jpg
cjpeg -arithmetic wide.src.ppm > refused-arithmetic.jpg
for table in 8 12 16; do printf '%s ' $(yes "$table" | head -64); echo; done > three-tables.txt
cjpeg -qtables three-tables.txt -qslots 0,1,2 wide.src.ppm > refused-three-quant-tables.jpg
"$convert" wide.src.ppm -colorspace CMYK JPEG:refused-cmyk.jpg
"$convert" logo.src.ppm -colors 200 -type Palette -compress RLE BMP3:refused-rle8.bmp
"$convert" odd.src.ppm -alpha set BMP:refused-bitfields32.bmp
rm -f ./*.src.ppm three-tables.txt
