#!/usr/bin/env bash
# Makes the JPEG decoder tests' real inputs: baseline JFIF files written by cjpeg
# (libjpeg-turbo) and ImageMagick at several qualities, 4:2:0 and 4:4:4, odd sizes, each with
# djpeg's reading of it (box upsampling, as this decoder does) beside it as NAME.ppm; and the
# files the decoder must refuse.
# Usage: MakeJpegs.sh CONVERT OUTPUT_DIR
set -euo pipefail
convert="$1"
out="$2"
mkdir -p "$out"
cd "$out"

picture() {  # picture NAME WIDTHxHEIGHT: a detailed, always identical source picture
  "$convert" -seed 7 -size "$2" plasma:fractal -blur 0x0.6 \( -size "$2" gradient:red-blue \) \
    -compose blend -define compose:args=70,30 -composite -depth 8 "PPM:$1.src.ppm"
}

accepted() {  # accepted NAME ENCODER ARGS...: a file the decoder takes, with djpeg's pixels
  local name="$1" source="$2"
  shift 2
  case "$1" in
    cjpeg) shift; cjpeg "$@" "$source" > "$name.jpg" ;;
    magick) shift; "$convert" "$source" "$@" "JPEG:$name.jpg" ;;
  esac
  djpeg -nosmooth -ppm "$name.jpg" > "$name.ppm"
}

picture big 257x131
picture tiny 17x9
picture one 1x1
picture tall 31x47
picture block 16x16

for quality in 30 75 95 100; do
  accepted "cjpeg-q$quality-420" big.src.ppm cjpeg -quality "$quality" -sample 2x2
  accepted "cjpeg-q$quality-444" big.src.ppm cjpeg -quality "$quality" -sample 1x1
done
accepted cjpeg-optimized-420 big.src.ppm cjpeg -quality 80 -optimize -sample 2x2
for size in tiny one tall block; do
  accepted "cjpeg-$size-420" "$size.src.ppm" cjpeg -quality 75 -sample 2x2
  accepted "cjpeg-$size-444" "$size.src.ppm" cjpeg -quality 75 -sample 1x1
done
for quality in 50 85 97; do
  accepted "magick-q$quality-420" big.src.ppm magick -quality "$quality" -sampling-factor 2x2
  accepted "magick-q$quality-444" big.src.ppm magick -quality "$quality" -sampling-factor 1x1
done
accepted magick-tall-420 tall.src.ppm magick -quality 90 -sampling-factor 2x2

# Refused: progressive, restart intervals, other sampling, other component counts, arithmetic
# coding, three quantization tables.
cjpeg -progressive big.src.ppm > refused-progressive.jpg
cjpeg -restart 1 big.src.ppm > refused-restart.jpg
cjpeg -grayscale big.src.ppm > refused-grayscale.jpg
cjpeg -sample 2x1 big.src.ppm > refused-422.jpg
cjpeg -sample 1x2 big.src.ppm > refused-440.jpg
cjpeg -sample 4x1 big.src.ppm > refused-411.jpg
cjpeg -arithmetic big.src.ppm > refused-arithmetic.jpg
for table in 8 12 16; do printf '%s ' $(yes "$table" | head -64); echo; done > three-tables.txt
cjpeg -qtables three-tables.txt -qslots 0,1,2 big.src.ppm > refused-three-quant-tables.jpg
"$convert" big.src.ppm -colorspace CMYK JPEG:refused-cmyk.jpg
rm -f ./*.src.ppm three-tables.txt
