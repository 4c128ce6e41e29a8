#!/usr/bin/env bash
# Writes pictures in the layouts Windows programs write, made by ImageMagick
# from its built-in "rose:" picture, and beside each its pixels as ImageMagick
# itself decodes them (NAME.rgba: 8-bit red, green, blue, alpha, top row
# first), for the decoders' comparison test.
#   make-reference-pictures.sh FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
size='37x23!'
convert rose: -resize "$size" BMP3:rgb24.bmp
convert rose: -resize "$size" -colors 200 -type Palette BMP3:palette8.bmp
convert rose: -resize "$size" -colors 16 -type Palette BMP3:palette4.bmp
convert rose: -resize "$size" -monochrome BMP3:mono1.bmp
convert rose: -resize "$size" -colors 200 -type Palette -compress RLE BMP3:rle8.bmp
convert rose: -resize "$size" -define bmp:subtype=RGB565 BMP:rgb565.bmp
convert rose: -resize "$size" -alpha set -channel A -fx 'i/w' +channel BMP:argb32.bmp
convert rose: -resize '32x32!' -alpha set -channel A -fx 'j/h' +channel ICO:icon32.ico
convert rose: -resize "$size" -quality 92 photo.jpg
convert rose: -resize "$size" -colorspace Gray -quality 92 gray.jpg
for picture in *.bmp *.ico *.jpg; do
  convert "$picture" -depth 8 "rgba:$picture.rgba"
done
